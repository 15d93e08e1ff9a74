#include "platform/host/prefix_key.h"

namespace pc::host {

namespace {

bool is_prefix(const pc::KeyStroke& k) { return k.source_len == 1 && k.source[0] == PrefixKey::kPrefixByte; }

// The hot key a stroke after the prefix names, or 0.
uint8_t hot_scan(const pc::KeyStroke& k) {
    if (!k.no_key && (k.scan == pc::scan::page_up || k.scan == pc::scan::page_down || k.scan == pc::scan::insert))
        return k.scan;
    if (k.source_len != 1) return 0;
    switch (k.source[0]) {
    case 'u':
    case 'U': return pc::scan::page_up;
    case 'd':
    case 'D': return pc::scan::page_down;
    case 'i':
    case 'I': return pc::scan::insert;
    default: return 0;
    }
}

}  // namespace

void PrefixKey::filter(const pc::KeyStroke& k, std::vector<pc::KeyStroke>& out) {
    if (!held_) {
        if (is_prefix(k)) {
            held_ = true;
            prefix_ = k;
        } else {
            out.push_back(k);
        }
        return;
    }
    held_ = false;
    if (is_prefix(k)) {
        out.push_back(prefix_);
        return;
    }
    if (uint8_t s = hot_scan(k)) {
        // No bytes of its own: a hot key is the companion's, never the child's.
        out.push_back(pc::KeyStroke{s, pc::kModCtrl, 0});
        return;
    }
    out.push_back(prefix_);
    out.push_back(k);
}

}  // namespace pc::host
