// Resident operation: finding a copy of the program resident in memory and
// going resident.
#pragma once

#include <cstdint>

// 0: no copy found; 1: a copy is resident; 2: a resident copy whose removal
// had failed, made to answer its hot keys again.
int16_t find_resident_copy(const char* signature);
