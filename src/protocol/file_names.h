// The names and paths a transfer deals in: the name field of b_init and
// b_apto, the plain names taken from it, the file name in a path, and paths
// joined to a directory or set beside a target.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dos_client/dos_client.h"
#include "protocol/packets.h"

// Room for any path a transfer keeps: a DOS path, the ending zero included.
constexpr size_t kPathSize = kDosPathMax;
// A name as the name field holds it: 12 characters and the ending zero.
using FieldName = char[kNameLength];

// The file name in a path: what follows its last '\', '/' or ':'.
const char* file_name(const char* path);

// True when `name` is a plain file name that may be opened on the receiver's
// request: not empty, no drive or directory part, no control characters or
// wildcards, not made of dots only.
bool is_plain_name(const char* name);

// The asked-for name from a b_apto name field: false when the field holds no
// ending zero or the name is not plain.
bool asked_name(const uint8_t* field, FieldName& out);

// The announced name (a b_init name field) reduced to a plain file name: the
// text after its last drive or directory separator, without control
// characters, wildcards or surrounding spaces. Empty when nothing usable is
// left (a name of dots only, such as "..", is nothing).
void plain_announced_name(const uint8_t* field, FieldName& out);

// The b_init name field for a path: zero-filled, with the file name, or when
// that is longer than 12 characters the short name DOS gives the file (cut to
// 12 if DOS has none). Always ends in a zero within the field.
void fill_name_field(uint8_t* field, const char* path);

// A directory (a field of dir_size bytes, not necessarily ending in a zero,
// as rx_dir and tx_dir are), '\' unless it already ends in '\' or '/', and
// the name; the name alone when the directory is empty. False when the
// result does not fit in `size` bytes.
bool join_path(const char* dir, size_t dir_size, const char* name, char* out, size_t size);

// The path beside `target` whose file name is the target's own file name up
// to its first '.', followed by `extension` (".BAD"). False when it does not fit.
bool sibling_path(const char* target, const char* extension, char* out, size_t size);
