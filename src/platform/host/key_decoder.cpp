/*
 * Collects terminal bytes in pending_ and turns them into key strokes as soon as a rule settles
 * them. feed() adds one byte at a time and runs parse_one() until it needs more; parse_one() tries
 * the exact sequences in table_, then the CSI and SS3 rules, then Alt with a key. What stays
 * incomplete has a deadline, after which expire() settles it. Both feed() and expire() hand the
 * bytes they used up to give_source().
 */
#include "platform/host/key_decoder.h"

#include <cstring>

#include "platform/host/cp437.h"
#include "platform/host/terminfo.h"

namespace pc::host {

using pc::KeyStroke;
namespace scan = pc::scan;

namespace {

constexpr uint8_t kEsc = 0x1B;

KeyStroke key(uint8_t s, uint8_t mods = 0) { return KeyStroke{s, mods, 0}; }

// A byte typed on its own: the control keys the terminal sends as bytes.
KeyStroke byte_key(uint8_t b) {
    // Terminals differ on whether Backspace sends 0x7F or 0x08, so both count. The CSI character
    // forms come here as well: ESC [ 13 ; 5 u gives Enter, to which with_mods() adds Ctrl.
    switch (b) {
    case 0x7F:
    case 0x08: return key(scan::backspace);
    case 0x0D: return key(scan::enter);
    case 0x09: return key(scan::tab);
    case kEsc: return key(scan::esc);
    default: return pc::stroke_for_char(b);
    }
}

KeyStroke with_mods(KeyStroke k, uint8_t mods) {
    k.mods = uint8_t(k.mods | mods);
    return k;
}

// xterm's modifier parameter: 1 + (1 shift, 2 alt, 4 ctrl, 8 meta).
uint8_t modifier_param(int m) {
    // 1 means no modifier and 0 an empty parameter. For 6, bits is 5, which is Shift and Ctrl; for
    // 9 it is 8, meta, which counts as Alt.
    if (m < 2) return 0;
    int bits = m - 1;
    uint8_t mods = 0;
    if (bits & 1) mods |= pc::kModShift;
    if (bits & (2 | 8)) mods |= pc::kModAlt;
    if (bits & 4) mods |= pc::kModCtrl;
    return mods;
}

// ESC [ n ~ (vt220, xterm, rxvt): the editing and function keys.
uint8_t tilde_key(int n) {
    // Home and End have two numbers each because terminals differ; 16 and 22 are gaps in the
    // numbering. A result of 0 tells decode_csi() that there is no key.
    switch (n) {
    case 1:
    case 7: return scan::home;
    case 2: return scan::insert;
    case 3: return scan::del;
    case 4:
    case 8: return scan::end;
    case 5: return scan::page_up;
    case 6: return scan::page_down;
    case 11: return scan::function_key(1);
    case 12: return scan::function_key(2);
    case 13: return scan::function_key(3);
    case 14: return scan::function_key(4);
    case 15: return scan::function_key(5);
    case 17: return scan::function_key(6);
    case 18: return scan::function_key(7);
    case 19: return scan::function_key(8);
    case 20: return scan::function_key(9);
    case 21: return scan::function_key(10);
    case 23: return scan::function_key(11);
    case 24: return scan::function_key(12);
    default: return 0;
    }
}

// The final letters shared by CSI and SS3 forms.
uint8_t letter_key(uint8_t f) {
    switch (f) {
    case 'A': return scan::up;
    case 'B': return scan::down;
    case 'C': return scan::right;
    case 'D': return scan::left;
    case 'H': return scan::home;
    case 'F': return scan::end;
    case 'E':
    case 'G': return scan::centre;
    case 'P': return scan::function_key(1);
    case 'Q': return scan::function_key(2);
    case 'R': return scan::function_key(3);
    case 'S': return scan::function_key(4);
    default: return 0;
    }
}

// rxvt marks a modified arrow by a lower-case letter; the caller adds the modifier, Shift after
// ESC [ and Ctrl after ESC O.
uint8_t rxvt_arrow(uint8_t f) {
    switch (f) {
    case 'a': return scan::up;
    case 'b': return scan::down;
    case 'c': return scan::right;
    case 'd': return scan::left;
    default: return 0;
    }
}

// Numbers beyond the fourth are dropped. An empty one is stored as 0 so that the modifier keeps
// its place: ESC [ ; 5 A has v[1] = 5.
struct Params {
    int v[4] = {0, 0, 0, 0};
    int n = 0;
    bool report = false;  // a private marker: the terminal answers a query, no key
};

bool decode_csi(const Params& p, uint8_t final, KeyStroke& out) {
    if (p.report) return false;
    const uint8_t mods = p.n >= 2 ? modifier_param(p.v[1]) : 0;
    switch (final) {
    case '~':
        if (p.v[0] == 27 && p.n >= 3) {  // xterm modifyOtherKeys: 27 ; mods ; character
            if (p.v[2] <= 0 || p.v[2] >= 0x80) return false;
            out = with_mods(byte_key(uint8_t(p.v[2])), mods);
            return true;
        }
        [[fallthrough]];
    case '^':
    case '$':
    case '@': {
        // rxvt puts the modifier in the final byte in place of '~': ESC [ 3 ^ is Ctrl-Delete and
        // ESC [ 3 $ is Shift-Delete, so the number is looked up the same way for all four.
        uint8_t s = tilde_key(p.v[0]);
        if (!s) return false;
        uint8_t extra = final == '^'   ? pc::kModCtrl
                        : final == '$' ? pc::kModShift
                        : final == '@' ? uint8_t(pc::kModCtrl | pc::kModShift)
                                       : 0;
        out = key(s, uint8_t(mods | extra));
        return true;
    }
    case 'Z': out = key(scan::tab, pc::kModShift); return true;
    case 'u':  // CSI character ; mods u
        if (p.v[0] <= 0 || p.v[0] >= 0x80) return false;
        out = with_mods(byte_key(uint8_t(p.v[0])), mods);
        return true;
    default: break;
    }
    if (uint8_t s = letter_key(final)) {
        out = key(s, mods);
        return true;
    }
    // Only without parameters: ESC [ a is Shift-Up, while ESC [ 1 c is no key.
    if (uint8_t s = rxvt_arrow(final); s && p.n == 0) {
        out = key(s, pc::kModShift);
        return true;
    }
    return false;
}

bool decode_ss3(const Params& p, uint8_t final, KeyStroke& out) {
    if (p.report) return false;
    // The modifier is the last number, so ESC O 5 P and ESC O 1 ; 5 P both give Ctrl-F1.
    const uint8_t mods = p.n >= 1 ? modifier_param(p.v[p.n - 1]) : 0;
    if (uint8_t s = letter_key(final)) {
        out = key(s, mods);
        return true;
    }
    if (uint8_t s = rxvt_arrow(final)) {
        out = key(s, pc::kModCtrl);
        return true;
    }
    if (final == 'M') {
        out = key(scan::enter, mods);
        return true;
    }
    // The keypad in application mode.
    static const char kKeypad[] = "j*k+l,m-n.o/p0q1r2s3t4u5v6w7x8y9X=";
    for (const char* q = kKeypad; *q; q += 2)
        if (uint8_t(q[0]) == final) {
            out = with_mods(pc::stroke_for_char(uint8_t(q[1])), mods);
            return true;
        }
    return false;
}

// Parameters and final byte of ESC [ ... or ESC O ...; returns the index of
// the final byte, or 0 when the sequence is not complete yet.
size_t scan_sequence(const uint8_t* p, size_t len, Params& params) {
    // Index 2 is the first byte after the introducer, so 0 can never be the index of a final byte.
    // current is -1 until a digit comes, so ESC [ A ends with no parameters at all, not with a 0.
    size_t i = 2;
    int current = -1;
    for (; i < len; ++i) {
        uint8_t b = p[i];
        if (b >= '0' && b <= '9') {
            if (current < 0) current = 0;
            // Stops growing at six digits: 99999 can still become 999999, but further digits are
            // then ignored, so the int cannot overflow.
            if (current < 100000) current = current * 10 + (b - '0');
        } else if (b == ';' || b == ':') {
            if (params.n < 4) params.v[params.n++] = current < 0 ? 0 : current;
            current = -1;
        } else if (b >= 0x3C && b <= 0x3F) {
            params.report = true;  // <, =, >, ?
        } else if (b == '$' || (b >= 0x40 && b <= 0x7E)) {
            // A '$' ends the sequence too, for rxvt's Shift keys; other bytes from 0x20 to 0x2F
            // are passed over.
            if (current >= 0 && params.n < 4) params.v[params.n++] = current;
            return i;
        } else if (b < 0x20 || b > 0x7E) {
            return i;  // broken sequence: ends here
        }
    }
    return 0;
}

}  // namespace

void KeyDecoder::add(const std::string& sequence, KeyStroke k) {
    // parse_one() looks in the table only when at least two bytes wait and the first is ESC, and
    // it can compare no more than pending_ holds, so other sequences could never match. An empty
    // string is turned away here too.
    if (sequence.size() < 2 || sequence.size() > sizeof pending_ || uint8_t(sequence[0]) != kEsc) return;
    for (auto& e : table_)
        if (e.first == sequence) {
            e.second = k;
            return;
        }
    table_.emplace_back(sequence, k);
}

void KeyDecoder::add_terminfo() {
    struct Cap {
        const char* name;
        KeyStroke k;
    };
    const uint8_t c = pc::kModCtrl;
    // clang-format off
    const Cap caps[] = {
        {"kf1", key(scan::function_key(1))},   {"kf2", key(scan::function_key(2))},
        {"kf3", key(scan::function_key(3))},   {"kf4", key(scan::function_key(4))},
        {"kf5", key(scan::function_key(5))},   {"kf6", key(scan::function_key(6))},
        {"kf7", key(scan::function_key(7))},   {"kf8", key(scan::function_key(8))},
        {"kf9", key(scan::function_key(9))},   {"kf10", key(scan::function_key(10))},
        {"kf11", key(scan::function_key(11))}, {"kf12", key(scan::function_key(12))},
        {"kcuu1", key(scan::up)},              {"kcud1", key(scan::down)},
        {"kcuf1", key(scan::right)},           {"kcub1", key(scan::left)},
        {"khome", key(scan::home)},            {"kend", key(scan::end)},
        {"kpp", key(scan::page_up)},           {"knp", key(scan::page_down)},
        {"kich1", key(scan::insert)},          {"kdch1", key(scan::del)},
        {"kb2", key(scan::centre)},            {"kent", key(scan::enter)},
        {"kcbt", key(scan::tab, pc::kModShift)}, {"kPRV5", key(scan::page_up, c)},
        {"kNXT5", key(scan::page_down, c)},    {"kIC5", key(scan::insert, c)},
        {"kDC5", key(scan::del, c)},           {"kHOM5", key(scan::home, c)},
        {"kEND5", key(scan::end, c)},          {"kUP5", key(scan::up, c)},
        {"kDN5", key(scan::down, c)},          {"kRIT5", key(scan::right, c)},
        {"kLFT5", key(scan::left, c)},
    };
    // clang-format on
    for (const Cap& cap : caps) add(terminfo_string(cap.name), cap.k);
}

void KeyDecoder::drop(size_t n) {
    if (n >= pending_len_) {
        pending_len_ = 0;
        return;
    }
    std::memmove(pending_, pending_ + n, pending_len_ - n);
    pending_len_ -= n;
}

// Needs at least one pending byte. A result of done means bytes were dropped, with or without a
// stroke, so the loop in feed() makes progress; more means nothing was touched.
KeyDecoder::Parse KeyDecoder::parse_one(std::vector<KeyStroke>& out) {
    const uint8_t* p = pending_;
    const size_t len = pending_len_;
    if (p[0] != kEsc) {
        if (p[0] < 0x80) {
            out.push_back(byte_key(p[0]));
            drop(1);
            return Parse::done;
        }
        char32_t u = 0;
        int r = utf8_decode(p, len, u);
        if (r == 0) return Parse::more;
        if (r < 0) {
            drop(1);  // not UTF-8: no key
            return Parse::done;
        }
        // A character outside code page 437 gives no key here; its bytes are still dropped, and
        // feed() records them as a stroke without a key.
        int c = cp437_from_unicode(u);
        if (c >= 0) out.push_back(pc::stroke_for_char(uint8_t(c)));
        drop(size_t(r));
        return Parse::done;
    }
    if (len == 1) return Parse::more;

    // The terminal's own spellings first: the longest that is complete wins.
    size_t best = 0;
    // Set when the waiting bytes could still grow into a table entry. It counts only outside ESC [
    // and ESC O, where the general rules decide by themselves.
    bool longer_possible = false;
    KeyStroke best_key;
    for (const auto& [seq, k] : table_) {
        if (seq.size() <= len) {
            if (seq.size() > best && std::memcmp(seq.data(), p, seq.size()) == 0) {
                best = seq.size();
                best_key = k;
            }
        } else if (std::memcmp(seq.data(), p, len) == 0) {
            longer_possible = true;
        }
    }
    if (best > 0) {
        out.push_back(best_key);
        drop(best);
        return Parse::done;
    }

    const uint8_t second = p[1];
    if (second == '[' || second == 'O') {
        if (len == 2) return Parse::more;
        if (second == '[' && p[2] == '[') {  // Linux console: ESC [ [ A .. E are F1 .. F5
            if (len < 4) return Parse::more;
            if (p[3] >= 'A' && p[3] <= 'E') out.push_back(key(scan::function_key(p[3] - 'A' + 1)));
            drop(4);
            return Parse::done;
        }
        Params params;
        size_t fin = scan_sequence(p, len, params);
        if (fin == 0) {
            if (len >= sizeof pending_) {
                drop(len);  // no terminal sends this: throw it away
                return Parse::done;
            }
            return Parse::more;
        }
        KeyStroke k;
        bool ok = second == '[' ? decode_csi(params, p[fin], k) : decode_ss3(params, p[fin], k);
        if (ok) out.push_back(k);
        // A sequence that decoded to nothing is dropped whole, final byte included, so its tail is
        // not read as typed text.
        drop(fin + 1);
        return Parse::done;
    }
    if (longer_possible) return Parse::more;
    // Only the first ESC is settled here, and what follows it is parsed anew: ESC ESC [ A gives
    // Esc, then Up.
    if (second == kEsc || second >= 0x80) {
        out.push_back(key(scan::esc));
        drop(1);
        return Parse::done;
    }
    // ESC and a key: the terminal's way of sending Alt with that key.
    out.push_back(with_mods(byte_key(second), pc::kModAlt));
    drop(2);
    return Parse::done;
}

// The bytes just taken belong to the key they gave, or, when they gave
// none, to a stroke of their own that is no key.
void KeyDecoder::give_source(const uint8_t* bytes, size_t n, size_t keys_before, std::vector<KeyStroke>& out) {
    if (n == 0) return;
    if (out.size() > keys_before) {
        out.back().set_source(bytes, n);
        return;
    }
    KeyStroke none;
    none.no_key = true;
    none.set_source(bytes, n);
    out.push_back(none);
}

void KeyDecoder::feed(const uint8_t* p, size_t n, uint64_t now, std::vector<KeyStroke>& out) {
    for (size_t i = 0; i < n; ++i) {
        // The pause is timed from the first byte that waits, not from the latest.
        if (pending_len_ == 0) pending_since_ = now;
        pending_[pending_len_++] = p[i];
        bool consumed = false;
        while (pending_len_ > 0) {
            // parse_one() shifts pending_ as it drops bytes, so give_source() needs a copy; the
            // fall in length tells how many bytes were used.
            uint8_t before[sizeof pending_];
            const size_t len = pending_len_, keys = out.size();
            std::memcpy(before, pending_, len);
            if (parse_one(out) != Parse::done) break;
            give_source(before, len - pending_len_, keys, out);
            consumed = true;
        }
        // Leaving the buffer full would let the next byte be written past its end.
        if (pending_len_ == sizeof pending_) {  // no key is this long
            give_source(pending_, pending_len_, out.size(), out);
            pending_len_ = 0;
        }
        // What is left arrived after the key just completed, like the second of two ESCs, so it
        // gets a full pause of its own.
        if (consumed && pending_len_ > 0) pending_since_ = now;
    }
}

void KeyDecoder::expire(uint64_t now, std::vector<KeyStroke>& out) {
    if (pending_len_ == 0 || now < deadline()) return;
    const size_t keys = out.size();
    // A UTF-8 character cut short matches neither case and comes out as a stroke without a key.
    if (pending_[0] == kEsc && pending_len_ == 1) {
        out.push_back(key(scan::esc));
    } else if (pending_[0] == kEsc && pending_len_ == 2 && pending_[1] < 0x80) {
        out.push_back(with_mods(byte_key(pending_[1]), pc::kModAlt));  // Alt-[ or Alt-O
    }
    // Anything longer is the start of a sequence that never finished.
    give_source(pending_, pending_len_, keys, out);
    pending_len_ = 0;
}

uint64_t KeyDecoder::deadline() const { return pending_len_ == 0 ? UINT64_MAX : pending_since_ + kEscDelayNs; }

}  // namespace pc::host
