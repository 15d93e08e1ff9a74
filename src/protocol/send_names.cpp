/*
 * Checks the file names a sender is asked for and shapes the ones it announces. asked_name copies
 * a name out of its fixed field and lets is_plain_name judge the copy. join_send_path only joins
 * and does not check the name, so one from the receiver has to pass asked_name first.
 * fill_name_field works the other way, cutting a path down through base_name.
 */
#include "protocol/send_names.h"

#include <cstring>

#include "dos_client/dos_client.h"

namespace {

bool is_separator(char c) { return c == '\\' || c == '/' || c == ':'; }

// Bytes that have no place in a name asked for over the line.
bool unwanted(uint8_t c) { return c < 0x20 || c == 0x7F || std::strchr("\"*?<>|", c) != nullptr; }

// Normal, read-only, hidden and system files: whatever dos_fopen opened.
constexpr uint16_t kAnyFile = 0x07;

}  // namespace

bool is_plain_name(const char* name) {
    if (name[0] == '\0') return false;
    for (const char* p = name; *p != '\0'; ++p)
        if (is_separator(*p) || unwanted(uint8_t(*p))) return false;
    // The leading dots are the whole name for ".." but not for ".A", which passes.
    return std::strspn(name, ".") != std::strlen(name);
}

bool asked_name(const uint8_t* field, char out[kAnnouncedNameSize]) {
    size_t n = 0;
    while (n < kAnnouncedNameSize && field[n] != 0) ++n;
    out[0] = '\0';
    // Thirteen bytes without a zero: no room is left to end the copy.
    if (n == kAnnouncedNameSize) return false;
    std::memcpy(out, field, n);
    out[n] = '\0';
    if (is_plain_name(out)) return true;
    out[0] = '\0';
    return false;
}

bool join_send_path(const char* dir, size_t dir_size, const char* name, char* out, size_t size) {
    size_t dir_length = strnlen(dir, dir_size);
    size_t name_length = std::strlen(name);
    // A colon counts as a separator, so "C:" and "A.TXT" give "C:A.TXT".
    bool add_separator = dir_length > 0 && !is_separator(dir[dir_length - 1]);
    size_t total = dir_length + (add_separator ? 1 : 0) + name_length;
    // Equal is already too long, as the ending zero needs a byte.
    if (total >= size) return false;
    std::memcpy(out, dir, dir_length);
    size_t at = dir_length;
    if (add_separator) out[at++] = '\\';
    std::memcpy(out + at, name, name_length);
    out[total] = '\0';
    return true;
}

const char* base_name(const char* path) {
    const char* last = nullptr;
    for (const char* p = path; *p != '\0'; ++p)
        if (*p == '\\' || *p == '/') last = p;
    if (last) return last + 1;
    const char* colon = std::strchr(path, ':');
    return colon ? colon + 1 : path;
}

void fill_name_field(uint8_t* field, const char* path) {
    std::memset(field, 0, kAnnouncedNameSize);
    const char* name = base_name(path);
    char short_name[kAnnouncedNameSize] = {};
    // A host name too long for the field goes under the 8.3 name DOS lists it by.
    if (std::strlen(name) >= kAnnouncedNameSize && !std::strpbrk(path, "*?") &&
        dos_find_first(path, kAnyFile, short_name) && short_name[0])
        name = short_name;
    // At most 12 bytes are copied, so the last zero from the memset stays.
    size_t n = strnlen(name, kAnnouncedNameSize - 1);
    std::memcpy(field, name, n);
}
