/*
 * Reduces an announced name to a bare file name and builds paths by string work alone, without
 * touching the disk. Name reduction and sibling paths share one separator scan. Both path builders
 * check the full length before copying, so a false return leaves the output buffer untouched.
 */
#include "protocol/receive_paths.h"

#include <cstring>

namespace {

bool is_separator(char c) { return c == '\\' || c == '/' || c == ':'; }

// Characters that never belong in a file name that came over the line.
bool unwanted(uint8_t c) { return c < 0x20 || c == 0x7F || std::strchr("\"*?<>|", c) != nullptr; }

}  // namespace

size_t file_name_start(const char* path) {
    size_t start = 0;
    for (size_t i = 0; path[i] != '\0'; ++i)
        if (is_separator(path[i])) start = i + 1;
    return start;
}

void plain_announced_name(const uint8_t* field, char out[kPlainNameSize]) {
    // The field holds at most 12 characters; a 13th that is not the ending
    // zero is not part of the name.
    char raw[kPlainNameSize] = {};
    for (size_t i = 0; i + 1 < kPlainNameSize && field[i] != 0; ++i) raw[i] = char(field[i]);

    size_t n = 0;
    for (const char* p = raw + file_name_start(raw); *p != '\0'; ++p)
        if (!unwanted(uint8_t(*p))) out[n++] = *p;
    out[n] = '\0';

    // With spaces only, first reaches n and the length left is zero.
    size_t first = 0;
    while (out[first] == ' ') ++first;
    while (n > first && out[n - 1] == ' ') --n;
    // The two ranges can overlap, which memcpy does not allow.
    std::memmove(out, out + first, n - first);
    out[n - first] = '\0';

    if (std::strspn(out, ".") == std::strlen(out)) out[0] = '\0';
}

bool target_in_directory(const char* rx_dir, size_t rx_dir_size, const char* name, char* out, size_t size) {
    size_t dir_length = strnlen(rx_dir, rx_dir_size);
    size_t name_length = std::strlen(name);
    // A colon does not count here: "C:" and "A.ZIP" give "C:\A.ZIP", 2 + 1 + 5 = 8 characters, so
    // size must be at least 9.
    bool add_separator = dir_length > 0 && rx_dir[dir_length - 1] != '\\' && rx_dir[dir_length - 1] != '/';
    size_t total = dir_length + (add_separator ? 1 : 0) + name_length;
    if (total >= size) return false;
    std::memcpy(out, rx_dir, dir_length);
    size_t at = dir_length;
    if (add_separator) out[at++] = '\\';
    std::memcpy(out + at, name, name_length);
    out[total] = '\0';
    return true;
}

bool sibling_path(const char* target, const char* extension, char* out, size_t size) {
    size_t name_start = file_name_start(target);
    // Searching from the name on keeps a dot in a directory, as in "C:\RX.1\FILE", from cutting
    // the path short.
    const char* dot = std::strchr(target + name_start, '.');
    size_t stem = dot ? size_t(dot - target) : std::strlen(target);
    size_t extension_length = std::strlen(extension);
    if (stem + extension_length >= size) return false;
    std::memcpy(out, target, stem);
    std::memcpy(out + stem, extension, extension_length + 1);
    return true;
}
