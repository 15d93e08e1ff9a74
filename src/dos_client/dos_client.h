// The program's calls into DOS: every int 21h call MOLVANE makes, and the
// idle interrupt 28h, goes through here, with its buffers in one scratch area
// of conventional memory (dos_client/scratch.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>

#include "platform/dos/dos.h"

// ---------------------------------------------------------------- console
// Direct console output (06h) of one character.
void dos_console_char(uint8_t c);
// A text character by character through 06h. A 0xFF is left out: with
// DL = 0xFF the function reads a key instead of showing one.
void console_write(const char* text);
// Buffered keyboard input (0Ah) into a buffer whose maximum byte is `max`,
// the room for the line with its carriage return (1..255): at most max - 1
// characters are copied into `text` (room for max bytes), zero-terminated.
// Returns their number; max 0 asks DOS for nothing and returns 0.
uint8_t dos_line_input(uint8_t max, char* text);
// The DOS idle interrupt (28h): lets other resident programs run while the
// program waits.
void dos_idle();

// ---------------------------------------------------------------- files
// Opens a file through the C library's streams, as a DOS program's library
// does (binary semantics: a 't' in the mode is dropped).
std::FILE* dos_fopen(const char* path, const char* mode);
// Get attributes (43h): true when the path names an existing entry.
bool dos_file_exists(const char* path);
// Delete (41h): true when the file was removed.
bool dos_delete_file(const char* path);
// Rename (56h): true when `from` now carries the name `to`.
bool dos_rename_file(const char* from, const char* to);

// Find first / find next (4Eh / 4Fh) with the client's own DTA; the caller's
// DTA is put back after each call. On a match the 8.3 name DOS found is
// copied into `name`, zero-terminated.
constexpr size_t kDosFoundNameSize = 13;
bool dos_find_first(const char* pattern, uint16_t attribute, char name[kDosFoundNameSize]);
bool dos_find_next(char name[kDosFoundNameSize]);

// ---------------------------------------------------------------- disks
// Free disk space (36h) of a drive (0 current, 1 A:, ...); nothing when DOS
// knows no such drive.
std::optional<pc::dos::DiskSpace> dos_free_space(uint8_t drive);
// Extended free space (7303h, DOS 7.1) asked for a folder ("IN\", "D:",
// "."): the free bytes, clamped to 32 bits; nothing where DOS does not offer
// the call or does not take that folder.
std::optional<uint32_t> dos_folder_free_space(const char* folder);
