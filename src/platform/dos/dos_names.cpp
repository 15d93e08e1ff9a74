// VFAT-style short names for host entries, and DOS wildcard matching.
#include "platform/dos/dos_names.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <unordered_map>
#include <utility>

namespace pc::dos {

namespace {

// Once this many directories are held, listing a new one empties the whole table.
constexpr size_t kMaxRememberedDirs = 256;
constexpr unsigned kMaxTail = 999999;  // ~999999 leaves one basis character

char upper_char(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

bool is_short_name_char(unsigned char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    // strchr also finds the terminating zero of its string, so c == 0 has to be ruled out first.
    return c != 0 && std::strchr("!#$%&'()-@^_`{}~", c) != nullptr;
}

char short_char(unsigned char c) {
    c = uint8_t(upper_char(char(c)));
    return is_short_name_char(c) ? char(c) : '_';
}

// Converts a part of a host name for an alias: one '_' for each character
// that a short name cannot hold (a whole UTF-8 sequence counts as one).
std::string convert_part(std::string_view part, bool drop_dots) {
    std::string out;
    for (unsigned char c : part) {
        if (c == ' ' || (drop_dots && c == '.')) continue;
        if (c >= 0x80 && c < 0xC0) continue;  // UTF-8 continuation byte
        out += short_char(c);
    }
    return out;
}

struct Basis {
    std::string base;
    std::string ext;
};

// Leading dots and spaces go first, so ".bashrc" gives base BASHRC and no extension. The last
// remaining dot splits the name: "archive.tar.gz" gives ARCHIVETAR and GZ. The base is not cut to
// eight here; with_tail does that.
Basis basis_of(std::string_view name) {
    size_t lead = 0;
    while (lead < name.size() && (name[lead] == '.' || name[lead] == ' ')) ++lead;
    name.remove_prefix(lead);
    Basis b;
    size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) {
        b.base = convert_part(name, true);
    } else {
        b.base = convert_part(name.substr(0, dot), true);
        b.ext = convert_part(name.substr(dot + 1), true).substr(0, 3);
    }
    // A name such as "..." has nothing left, yet an alias needs at least one character before its
    // tail.
    if (b.base.empty()) b.base = "_";
    return b;
}

// The base gives way as the number grows: LONGNAME becomes LONGNA~1, then LONGN~10. n must stay
// within kMaxTail, or the length subtraction could wrap below zero.
std::string with_tail(const Basis& b, unsigned n) {
    std::string tail = "~" + std::to_string(n);
    std::string name = b.base.substr(0, 8 - tail.size()) + tail;
    if (!b.ext.empty()) name += "." + b.ext;
    return name;
}

// Device and inode identify a directory, so different paths to it share one set of aliases.
struct DirKey {
    dev_t dev;
    ino_t ino;
    bool operator<(const DirKey& o) const { return dev != o.dev ? dev < o.dev : ino < o.ino; }
};

// Aliases handed out so far, per directory: host name -> alias.
std::map<DirKey, std::unordered_map<std::string, std::string>>& remembered() {
    static std::map<DirKey, std::unordered_map<std::string, std::string>> r;
    return r;
}

}  // namespace

std::string upper_ascii(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = upper_char(c);
    return out;
}

// Case is ignored, so "readme.txt" fits. The split is at the first dot; a second one ends up in
// the extension and is refused there as an invalid character.
bool fits_short_name(std::string_view name) {
    size_t dot = name.find('.');
    std::string_view base = name.substr(0, dot);
    std::string_view ext = dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
    if (base.empty() || base.size() > 8 || ext.size() > 3) return false;
    if (dot != std::string_view::npos && ext.empty()) return false;  // "NAME." is no 8.3 name
    for (std::string_view part : {base, ext})
        for (unsigned char c : part)
            if (!is_short_name_char(uint8_t(upper_char(char(c))))) return false;
    return true;
}

void clear_aliases() { remembered().clear(); }

bool list_directory(const std::string& host_dir, std::vector<NamedEntry>& out) {
    out.clear();
    DIR* d = opendir(host_dir.empty() ? "." : host_dir.c_str());
    if (!d) return false;
    struct stat st {};
    if (fstat(dirfd(d), &st) != 0) {
        closedir(d);
        return false;
    }
    std::vector<std::string> names;
    while (dirent* e = readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        names.emplace_back(e->d_name);
    }
    closedir(d);
    // Sorting makes the handing out of aliases independent of the order readdir gives, and callers
    // get the entries in this order.
    std::sort(names.begin(), names.end());

    auto& all = remembered();
    DirKey key{st.st_dev, st.st_ino};
    // Must come before the reference below is taken, since clearing the map would leave it
    // dangling.
    if (all.size() >= kMaxRememberedDirs && !all.count(key)) all.clear();
    auto& before = all[key];

    std::vector<std::string> alias(names.size());
    std::set<std::string> taken;
    // Does nothing when the entry already has an alias or the alias is taken, so the order of the
    // passes below decides who wins.
    auto claim = [&](size_t i, const std::string& a) {
        if (!alias[i].empty() || taken.count(a)) return;
        alias[i] = a;
        taken.insert(a);
    };
    // A name that is its own upper-case 8.3 name always keeps it; then the
    // aliases handed out before; then the other names that fit 8.3.
    for (size_t i = 0; i < names.size(); ++i)
        if (fits_short_name(names[i]) && upper_ascii(names[i]) == names[i]) claim(i, names[i]);
    for (size_t i = 0; i < names.size(); ++i) {
        auto it = before.find(names[i]);
        if (it != before.end()) claim(i, it->second);
    }
    // With both "Readme.txt" and "readme.txt" new, the first in sort order gets README.TXT and the
    // other goes on to a numbered tail.
    for (size_t i = 0; i < names.size(); ++i)
        if (fits_short_name(names[i])) claim(i, upper_ascii(names[i]));
    std::unordered_map<std::string, unsigned> next_tail;  // per basis, where to look first
    for (size_t i = 0; i < names.size(); ++i) {
        if (!alias[i].empty()) continue;
        Basis b = basis_of(names[i]);
        // Six characters are what a one-digit tail leaves of the base, so LONGFILE1.TXT and
        // LONGFILE2.TXT share a counter and get LONGFI~1.TXT and LONGFI~2.TXT. Longer tails can
        // collide across counters; claim refuses those and the loop moves on.
        std::string hint_key = b.base.substr(0, 6) + "." + b.ext;
        unsigned& n = next_tail[hint_key];
        if (n == 0) n = 1;
        for (; n <= kMaxTail && alias[i].empty(); ++n) claim(i, with_tail(b, n));
    }

    // Rebuilt from the present names, so entries gone from the directory are forgotten.
    before.clear();
    out.reserve(names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        if (alias[i].empty()) continue;  // out of tails: the entry stays invisible to DOS
        // Copies both strings, so it has to run before they are moved out below.
        before.emplace(names[i], alias[i]);
        out.push_back(NamedEntry{std::move(names[i]), std::move(alias[i])});
    }
    return true;
}

// Pads with spaces and has no dot: "*.TXT" becomes eight '?' and TXT. Both parts advance the same
// i, and characters beyond a part's width are dropped, as is whatever follows a '*' within its
// part.
FcbName fcb_form(std::string_view name) {
    FcbName f;
    f.fill(' ');
    size_t i = 0;
    auto fill_part = [&](size_t first, size_t width) {
        size_t pos = 0;
        for (; i < name.size() && name[i] != '.'; ++i) {
            if (name[i] == '*') {
                while (pos < width) f[first + pos++] = '?';
                continue;
            }
            if (pos < width) f[first + pos++] = upper_char(name[i]);
        }
    };
    fill_part(0, 8);
    if (i < name.size() && name[i] == '.') {
        ++i;
        fill_part(8, 3);  // stops at a second dot: the rest is not looked at
    }
    return f;
}

// A '?' also matches padding, so "A?.TXT" finds A.TXT and "*.*" finds names without an extension.
// Both sides must come from fcb_form, as case is compared exactly.
bool fcb_matches(const FcbName& pattern, const FcbName& name) {
    for (size_t i = 0; i < pattern.size(); ++i)
        if (pattern[i] != '?' && pattern[i] != name[i]) return false;
    return true;
}

bool has_wildcards(std::string_view name) { return name.find_first_of("*?") != std::string_view::npos; }

}  // namespace pc::dos
