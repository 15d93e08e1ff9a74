// The list of file names a transfer run works through.
#pragma once

#include <cstdint>

constexpr uint16_t kMaxNames = 100;

// Each entry is a copy owned by the list, or the caller's own word (a word
// that matched nothing); name_owned tells them apart.
extern const char* name_list[kMaxNames];
extern bool name_owned[kMaxNames];
extern uint16_t name_count;

// Expands `count` words (DOS wildcards against the directory) into name_list.
// On return count is the number of names. Returns name_list, or nullptr when
// memory for a copy ran out (the list is then empty).
const char** expand_file_list(uint16_t& count, const char* const* words);

// Releases every copy the list owns and empties it.
void release_name_list();
