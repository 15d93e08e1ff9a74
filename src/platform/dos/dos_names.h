// 8.3 names for host directory entries, and DOS wildcard patterns.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace pc::dos {

// ASCII upper case; other bytes unchanged.
std::string upper_ascii(std::string_view s);

// True when the host name is already a valid 8.3 name (letters of either case).
bool fits_short_name(std::string_view host_name);

struct NamedEntry {
    std::string host;   // the host directory entry
    std::string alias;  // its 8.3 name, upper case
};

// Every entry of a host directory (but "." and "..") with its 8.3 name, in
// host name order. Names that fit 8.3 keep their own name (an exact upper-case
// name before a differently cased one); the others get BASIS~N.EXT. An alias
// once handed out stays with its host name for the life of the machine, as a
// short name stored on a VFAT disk would. False when the directory cannot be read.
bool list_directory(const std::string& host_dir, std::vector<NamedEntry>& out);

// Forgets every alias handed out (machine reset).
void clear_aliases();

// The 11-character blank-padded form of a name or a pattern ('*' fills its
// part with '?'), as DOS compares them.
using FcbName = std::array<char, 11>;
FcbName fcb_form(std::string_view name);
bool fcb_matches(const FcbName& pattern, const FcbName& name);
bool has_wildcards(std::string_view name);

}  // namespace pc::dos
