/*
 * Splits, checks and builds the names and paths of a transfer. A name arriving in a field is
 * either refused as a whole when it is not plain, or cleaned until it is; in both cases an empty
 * string means there is no usable name. The path builders compute the full length before they
 * write, so a result that does not fit leaves the output untouched.
 */
#include "protocol/file_names.h"

#include <cstring>

#include "dos_client/dos_client.h"

namespace {

bool is_separator(char c) { return c == '\\' || c == '/' || c == ':'; }

// Bytes that have no place in a file name that came over the line.
bool unwanted(uint8_t c) { return c < 0x20 || c == 0x7F || std::strchr("\"*?<>|", c) != nullptr; }

bool only_dots(const char* name) { return std::strspn(name, ".") == std::strlen(name); }

// Normal, read-only, hidden and system files: whatever dos_fopen opened.
constexpr uint16_t kAnyFile = 0x07;

constexpr size_t kFieldLength = size_t(kNameLength);

}  // namespace

const char* file_name(const char* path) {
    const char* name = path;
    // A path without a separator is returned whole, and one that ends in a separator gives an
    // empty name.
    for (const char* p = path; *p != '\0'; ++p)
        if (is_separator(*p)) name = p + 1;
    return name;
}

bool is_plain_name(const char* name) {
    if (name[0] == '\0') return false;
    for (const char* p = name; *p != '\0'; ++p)
        if (is_separator(*p) || unwanted(uint8_t(*p))) return false;
    return !only_dots(name);
}

bool asked_name(const uint8_t* field, FieldName& out) {
    size_t n = 0;
    while (n < kFieldLength && field[n] != 0) ++n;
    out[0] = '\0';
    // Without a zero in the field, the copy and its ending zero would need one byte more than out
    // has.
    if (n == kFieldLength) return false;
    std::memcpy(out, field, n);
    out[n] = '\0';
    if (is_plain_name(out)) return true;
    out[0] = '\0';
    return false;
}

void plain_announced_name(const uint8_t* field, FieldName& out) {
    // The field holds at most 12 characters; a 13th that is not the ending
    // zero is not part of the name.
    FieldName raw = {};
    for (size_t i = 0; i + 1 < kFieldLength && field[i] != 0; ++i) raw[i] = char(field[i]);

    size_t n = 0;
    for (const char* p = file_name(raw); *p != '\0'; ++p)
        if (!unwanted(uint8_t(*p))) out[n++] = *p;
    out[n] = '\0';

    // Trimming follows the removal of unwanted characters, which can expose spaces: "C:\* A.B "
    // becomes " A.B " and then "A.B".
    size_t first = 0;
    while (out[first] == ' ') ++first;
    while (n > first && out[n - 1] == ' ') --n;
    std::memmove(out, out + first, n - first);
    out[n - first] = '\0';

    // Checked last, because the steps above can leave only dots, as "*.." does.
    if (only_dots(out)) out[0] = '\0';
}

void fill_name_field(uint8_t* field, const char* path) {
    std::memset(field, 0, kFieldLength);
    const char* name = file_name(path);
    // Declared outside the condition because name may point into it until the final copy.
    FieldName short_name = {};
    // A host name too long for the field goes under the 8.3 name DOS lists it by.
    if (std::strlen(name) >= kFieldLength && !std::strpbrk(path, "*?") && dos_find_first(path, kAnyFile, short_name) &&
        short_name[0])
        name = short_name;
    size_t n = strnlen(name, kFieldLength - 1);
    std::memcpy(field, name, n);
}

bool join_path(const char* dir, size_t dir_size, const char* name, char* out, size_t size) {
    size_t dir_length = strnlen(dir, dir_size);
    size_t name_length = std::strlen(name);
    bool add_separator = dir_length > 0 && dir[dir_length - 1] != '\\' && dir[dir_length - 1] != '/';
    size_t total = dir_length + (add_separator ? 1 : 0) + name_length;
    // total leaves out the ending zero, so a total equal to size is already too long.
    if (total >= size) return false;
    std::memcpy(out, dir, dir_length);
    size_t at = dir_length;
    if (add_separator) out[at++] = '\\';
    std::memcpy(out + at, name, name_length);
    out[total] = '\0';
    return true;
}

bool sibling_path(const char* target, const char* extension, char* out, size_t size) {
    // Searching only the file name keeps a dot in a directory from cutting the path: "A.B\C.D.E"
    // with ".BAD" gives "A.B\C.BAD".
    const char* dot = std::strchr(file_name(target), '.');
    size_t stem = dot ? size_t(dot - target) : std::strlen(target);
    size_t extension_length = std::strlen(extension);
    if (stem + extension_length >= size) return false;
    std::memcpy(out, target, stem);
    std::memcpy(out + stem, extension, extension_length + 1);
    return true;
}
