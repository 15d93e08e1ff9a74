// Find first / find next (4Eh / 4Fh) over host directories.
//
// Matches come in host name order (the order of a directory on the host is
// arbitrary). Find first takes a snapshot of them; the DTA's reserved bytes hold
// which snapshot and how far find next has come, so a program may keep
// several searches in several DTAs, as on DOS.
#include <cstring>
#include <deque>

#include "platform/dos/dos_internal.h"
#include "platform/dos/dos_names.h"

namespace pc::dos {

namespace {

constexpr size_t kMaxSearches = 32;   // the oldest search is forgotten beyond this
constexpr size_t kMaxFound = 0xFFFF;  // find next counts in 16 bits
constexpr uint16_t kMagic = 0x4653;

// Reserved bytes of the DTA.
constexpr uint16_t kResDrive = 0x00;
constexpr uint16_t kResPattern = 0x01;  // 11 bytes
constexpr uint16_t kResAttr = 0x0C;
constexpr uint16_t kResIndex = 0x0D;
constexpr uint16_t kResId = 0x0F;
constexpr uint16_t kResMagic = 0x13;

struct Found {
    std::string alias;
    EntryInfo info;
};

struct Search {
    uint32_t id = 0;
    std::vector<Found> found;
};

struct FindState {
    std::deque<Search> searches;
    uint32_t next_id = 1;
};

FindState& state() {
    static FindState s;
    return s;
}

// DOS returns an entry when each of its hidden, system and directory bits is
// asked for; read-only and archive never keep an entry out.
bool attribute_allows(uint8_t entry, uint8_t wanted) {
    uint8_t special = uint8_t(entry & (kDosAttrHidden | kDosAttrSystem | kDosAttrDirectory | kDosAttrVolume));
    return (special & ~wanted) == 0;
}

void add_if_allowed(const std::string& dir, const NamedEntry& e, uint8_t wanted, std::vector<Found>& out) {
    if (out.size() >= kMaxFound) return;
    Found f;
    if (!entry_info(join(dir, e.host), e.host, f.info)) return;  // vanished, or a dangling link
    if (!attribute_allows(f.info.attr, wanted)) return;
    f.alias = e.alias;
    out.push_back(std::move(f));
}

void write_entry(pc::FarPtr dta, const Found& f) {
    put8(dta.seg, uint16_t(dta.off + kDtaAttr), f.info.attr);
    put16(dta.seg, uint16_t(dta.off + kDtaTime), f.info.time);
    put16(dta.seg, uint16_t(dta.off + kDtaDate), f.info.date);
    put32(dta.seg, uint16_t(dta.off + kDtaSize), f.info.size);
    for (uint16_t i = 0; i < 13; ++i) {
        uint8_t c = i < f.alias.size() ? uint8_t(f.alias[i]) : 0;
        put8(dta.seg, uint16_t(dta.off + kDtaName + i), c);
    }
}

Search* find_search(uint32_t id) {
    for (auto& s : state().searches)
        if (s.id == id) return &s;
    return nullptr;
}

void drop_search(uint32_t id) {
    auto& all = state().searches;
    for (auto it = all.begin(); it != all.end(); ++it)
        if (it->id == id) {
            all.erase(it);
            return;
        }
}

uint16_t collect(const std::string& text, uint8_t wanted, DosPath& p, std::vector<Found>& out) {
    if (uint16_t err = parse_path(text, true, p)) return err;
    if (p.parts.empty()) return kDosErrPathNotFound;
    std::string dir;
    if (uint16_t err = resolve_directory(p, p.parts.size() - 1, dir)) return err;
    std::vector<NamedEntry> entries;
    if (!list_directory(dir, entries)) return kDosErrPathNotFound;
    const std::string& pattern = p.parts.back();
    if (!has_wildcards(pattern)) {
        // A plain name finds what opening it would open, long host names included.
        std::string host;
        if (!resolve_name(dir, pattern, host)) return 0;
        for (const auto& e : entries)
            if (e.host == host) add_if_allowed(dir, e, wanted, out);
        return 0;
    }
    FcbName fcb = fcb_form(pattern);
    for (const auto& e : entries)
        if (fcb_matches(fcb, fcb_form(e.alias))) add_if_allowed(dir, e, wanted, out);
    return 0;
}

}  // namespace

void reset_find() { state() = FindState{}; }

void fn_find_first(pc::Regs& r) {
    std::string text;
    if (!get_asciiz(r.ds, r.dx, kDosPathMax, text)) return fail(r, kDosErrPathNotFound);
    uint8_t wanted = r.cl();
    DosPath p;
    std::vector<Found> found;
    if (uint16_t err = collect(text, wanted, p, found)) return fail(r, err);
    if (found.empty()) return fail(r, kDosErrNoMoreFiles);

    auto& st = state();
    if (st.searches.size() >= kMaxSearches) st.searches.pop_front();
    uint32_t id = st.next_id++;
    st.searches.push_back(Search{id, std::move(found)});

    pc::FarPtr dta = current_dta();
    put8(dta.seg, uint16_t(dta.off + kResDrive), uint8_t(p.drive ? p.drive - 'A' + 1 : 3));
    FcbName fcb = fcb_form(p.parts.back());
    for (uint16_t i = 0; i < 11; ++i) put8(dta.seg, uint16_t(dta.off + kResPattern + i), uint8_t(fcb[i]));
    put8(dta.seg, uint16_t(dta.off + kResAttr), wanted);
    put16(dta.seg, uint16_t(dta.off + kResIndex), 1);
    put32(dta.seg, uint16_t(dta.off + kResId), id);
    put16(dta.seg, uint16_t(dta.off + kResMagic), kMagic);
    write_entry(dta, st.searches.back().found.front());
    r.ax = 0;
    succeed(r);
}

void fn_find_next(pc::Regs& r) {
    pc::FarPtr dta = current_dta();
    if (get16(dta.seg, uint16_t(dta.off + kResMagic)) != kMagic) return fail(r, kDosErrNoMoreFiles);
    uint32_t id = get32(dta.seg, uint16_t(dta.off + kResId));
    uint16_t index = get16(dta.seg, uint16_t(dta.off + kResIndex));
    Search* s = find_search(id);
    if (!s) return fail(r, kDosErrNoMoreFiles);
    if (index >= s->found.size()) {
        drop_search(id);
        return fail(r, kDosErrNoMoreFiles);
    }
    write_entry(dta, s->found[index]);
    put16(dta.seg, uint16_t(dta.off + kResIndex), uint16_t(index + 1));
    r.ax = 0;
    succeed(r);
}

}  // namespace pc::dos
