// The program's calls into DOS: every int 21h call MOLVANE makes, and the
// idle interrupt 28h, goes through here, with its buffers in one scratch area
// of conventional memory (dos_client/scratch.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>

#include "platform/dos/dos.h"

// Where the client keeps the buffers it hands DOS: a segment of the program's
// own memory, kScratchParagraphs long.
constexpr uint16_t kScratchParagraphs = 0x30;
void set_scratch_segment(uint16_t segment);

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

// ---------------------------------------------------------------- vectors, DTA, break state
// Get / set interrupt vector (35h / 25h).
pc::FarPtr dos_get_vector(uint8_t number);
void dos_set_vector(uint8_t number, pc::FarPtr handler);
// Get / set the disk transfer address (2Fh / 1Ah).
pc::FarPtr dos_get_dta();
void dos_set_dta(pc::FarPtr dta);
// Break checking (33h): read it (AX = 3300h) or set it (3301h).
uint8_t dos_get_break_state();
void dos_set_break_state(uint8_t on);
// The address of the InDOS byte (34h).
pc::FarPtr dos_indos_address();

// ---------------------------------------------------------------- processes and memory
// The list of lists (52h); the word 2 bytes below it is the first memory control block.
pc::FarPtr dos_list_of_lists();
// Set / get the current PSP (50h / 51h).
void dos_set_psp(uint16_t psp);
uint16_t dos_get_psp();
// Allocate (48h): the new block's segment, or 0 (then `largest` is the most DOS has).
uint16_t dos_allocate(uint16_t paragraphs, uint16_t* largest = nullptr);
// Free (49h) and resize (4Ah) a block by its segment: true when done.
bool dos_free_memory(uint16_t segment);
bool dos_resize_memory(uint16_t segment, uint16_t paragraphs);
// Keep process (31h): keeps `paragraphs` of the program's block. Comes back
// only when it could not keep it (-1), or with the status of the resident
// copy's life when the machine's keep loop has ended.
int dos_keep_process(uint8_t return_code, uint16_t paragraphs);
// End of process (4Ch): DOS frees the program's memory and the process ends
// with `return_code`.
[[noreturn]] void dos_end_process(uint8_t return_code);
