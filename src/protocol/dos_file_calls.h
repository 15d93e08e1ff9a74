// The DOS file services the receiver uses directly (int 21h), with their
// path buffers in the machine's conventional memory.
#pragma once

#include <cstdint>

// The longest DOS path these calls pass, the ending zero included.
constexpr uint16_t kDosCallPathSize = 128;

// Function 43h, get attributes: true when the path names an existing entry.
bool dos_file_exists(const char* path);
// Function 41h, delete: true when the file was removed.
bool dos_delete_file(const char* path);
// Function 56h, rename: true when `from` now carries the name `to`.
bool dos_rename_file(const char* from, const char* to);

// Function 36h, free disk space of a drive (0 current, 1 A:, ...).
struct DosFreeSpace {
    bool valid = false;  // false: DOS knows no such drive
    uint16_t sectors_per_cluster = 0;
    uint16_t free_clusters = 0;
    uint16_t bytes_per_sector = 0;
};
DosFreeSpace dos_free_space(uint8_t drive);
