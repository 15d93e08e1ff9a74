// The names a sender deals in: the file the receiver asks for, and the name a
// file is announced under.
#pragma once

#include <cstddef>
#include <cstdint>

// The name field of b_init and b_apto: 12 characters and the ending zero.
constexpr size_t kAnnouncedNameSize = 13;

// True when `name` is a plain file name that may be opened on the receiver's
// request: not empty, no drive or directory part, no control characters or
// wildcards, not made of dots only.
bool is_plain_name(const char* name);

// The asked-for name from a b_apto name field (13 bytes): false when the
// field holds no ending zero or the name is not plain.
bool asked_name(const uint8_t* field, char out[kAnnouncedNameSize]);

// tx_dir (a field of dir_size bytes, not necessarily ending in a zero), a
// separator and the name; the name alone when the directory is empty. False
// when the result does not fit in `size` bytes.
bool join_send_path(const char* dir, size_t dir_size, const char* name, char* out, size_t size);

// Where the announced name starts in a path: after the last '\' or '/', or
// when there is none after the first ':', or the whole path.
const char* base_name(const char* path);

// The 13-byte b_init name field for a path: zero-filled, with the base name,
// or when that is longer than 12 characters the short name DOS gives the file
// (cut to 12 if DOS has none). Always ends in a zero within the field.
void fill_name_field(uint8_t* field, const char* path);
