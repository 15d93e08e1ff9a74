// The values of a settings file pass the same bounds as the options do; a
// field outside them is reported with the file's name and gets its default.
#pragma once

#include <cstddef>

// `got` is the number of bytes the file held (more than 100 means it is
// longer than the record). Writes one console line per refused field.
void check_loaded_settings(const char* file, size_t got);
