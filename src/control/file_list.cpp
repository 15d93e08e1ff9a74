// Expanding the command line's file words into the list a run sends.
#include "control/file_list.h"

#include <cstring>
#include <new>

#include "control/entry.h"
#include "dos_client/dos_client.h"

const char* name_list[kMaxNames] = {};
bool name_owned[kMaxNames] = {};
uint16_t name_count = 0;

void release_name_list() {
    for (uint16_t i = 0; i < kMaxNames; ++i) {
        if (name_owned[i]) delete[] const_cast<char*>(name_list[i]);
        name_list[i] = nullptr;
        name_owned[i] = false;
    }
    name_count = 0;
}

namespace {

// The drive ("X:") and directory (up to the last '\' or '/') of a word, kept
// exactly as typed.
size_t prefix_length(const char* word) {
    size_t drive = (word[0] != '\0' && word[1] == ':') ? 2 : 0;
    size_t end = drive;
    for (size_t i = drive; word[i] != '\0'; ++i)
        if (word[i] == '\\' || word[i] == '/') end = i + 1;
    return end;
}

// A copy of the word's prefix + the found name, exactly as long as it needs;
// nullptr without memory.
char* copy_name(const char* word, size_t prefix, const char* found) {
    size_t length = prefix + std::strlen(found);
    char* copy = new (std::nothrow) char[length + 1];
    if (!copy) return nullptr;
    std::memcpy(copy, word, prefix);
    std::memcpy(copy + prefix, found, length - prefix + 1);
    return copy;
}

void add_name(const char* name, bool owned) {
    name_list[name_count] = name;
    name_owned[name_count] = owned;
    ++name_count;
}

}  // namespace

const char** expand_file_list(uint16_t& count, const char* const* words) {
    release_name_list();
    bool full = false;
    for (uint16_t w = 0; w < count && !full; ++w) {
        const char* word = words[w];
        if (!word) continue;
        size_t prefix = prefix_length(word);
        char found[13];
        if (!dos_find_first(word, 0, found)) {
            add_name(word, false);
        } else {
            do {
                char* copy = copy_name(word, prefix, found);
                if (!copy) {
                    console_write("\r\nerror: no memory for filenames\r\n");
                    release_name_list();
                    count = 0;
                    return nullptr;
                }
                add_name(copy, true);
            } while (name_count < kMaxNames && dos_find_next(found));
        }
        full = name_count == kMaxNames;
    }
    if (full) console_write("\r\nerror : too many filenames\r\n");
    count = name_count;
    return name_list;
}
