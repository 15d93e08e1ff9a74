// Where a received file goes: the plain name taken from an announcement, the
// target path, and the working file and its record beside the target.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dos_client/dos_client.h"

// Room for any path the receiver keeps (a DOS path, the ending zero included).
constexpr size_t kReceivePathSize = kDosPathMax;
// A plain file name as the name field of b_init and b_apto carries it.
constexpr size_t kPlainNameSize = 13;

// The announced name (the 13-byte name field) reduced to a plain file name:
// the text after its last drive or directory separator, without control
// characters, wildcards or surrounding spaces. Empty when nothing usable is
// left (a name of dots only, such as "..", is nothing).
void plain_announced_name(const uint8_t* field, char out[kPlainNameSize]);

// Index of the file name in a path: just after its last '\', '/' or ':'.
size_t file_name_start(const char* path);

// rx_dir (a field of rx_dir_size bytes, not necessarily ending in a zero),
// '\' and the name; the name alone when rx_dir is empty. False when the
// result does not fit in `size` bytes.
bool target_in_directory(const char* rx_dir, size_t rx_dir_size, const char* name, char* out, size_t size);

// The path beside `target` whose file name is the target's own file name up
// to its first '.', followed by `extension` (".BAD"). False when it does not fit.
bool sibling_path(const char* target, const char* extension, char* out, size_t size);
