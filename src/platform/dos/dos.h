// DOS services of the virtual PC (int 21h and its companion vectors) and the
// DOS view of the host file system.
//
// Paths: '\' and '/' both separate. A drive letter "X:" is accepted and
// ignored for placement: every drive is the host file system, so "X:\a\b" is
// the host's "/a/b" and "X:name" or "a\b" is relative to the host's current
// directory. Host names that do not fit 8.3 are seen under a VFAT-style alias
// (LONGFI~1.TXT); names are matched without regard to case, so the alias, the
// host name or any casing of either opens the host file.
//
// pc::dos is DOS's own side. The program calls it only as a DOS program
// does, through int 21h (src/dos_client/); tests and the machine's set-up use
// the functions below.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/pc.h"

// Where DOS lives in the machine.
constexpr uint16_t kDosSeg = 0xF100;          // DOS's interrupt routines
constexpr uint16_t kDosDataSeg = 0x0050;      // DOS's own data (0000:0500..05FF)
constexpr uint16_t kDosCritErrOff = 0x30;     // critical-error flag, just below InDOS as in DOS 3.1+
constexpr uint16_t kDosInDosOff = 0x31;       // InDOS: non-zero while an int 21h call runs
constexpr uint16_t kDosDefaultDtaOff = 0x80;  // the DTA until a program sets its own (128 bytes)
constexpr size_t kDosPathMax = 128;           // a DOS path, the ending zero included
constexpr uint16_t kDosPspPlace1Off = 0x10;   // where DOS keeps the current PSP (see set_psp_places)
constexpr uint16_t kDosPspPlace2Off = 0x24;
constexpr uint16_t kDosListOfListsOff = 0x42;  // 52h; the first memory control block's segment 2 bytes below

// The memory arena: memory control blocks from kDosFirstMcbSeg up to 640 KiB.
// It starts on a page of its own, so that it can be shared with other
// processes while the vector table, the BIOS data and DOS's data below it
// stay each process's own.
constexpr uint16_t kDosFirstMcbSeg = 0x0100;
constexpr uint16_t kDosArenaEndSeg = 0xA000;
constexpr uint8_t kMcbMiddle = 'M';
constexpr uint8_t kMcbLast = 'Z';
constexpr uint16_t kMcbOwnerOff = 1;  // owner's PSP segment; 0 free, 8 DOS itself
constexpr uint16_t kMcbSizeOff = 3;   // paragraphs, the block's header not counted
constexpr uint16_t kMcbNameOff = 8;   // 8 bytes: the owner's program name
constexpr uint16_t kMcbOwnerDos = 0x0008;
constexpr uint16_t kPspParentOff = 0x16;
constexpr uint16_t kPspEnvironmentOff = 0x2C;
constexpr uint16_t kPspTailOff = 0x80;
constexpr uint16_t kPspParagraphs = 0x10;

// DOS error codes (AX with carry set).
constexpr uint16_t kDosErrInvalidFunction = 0x01;
constexpr uint16_t kDosErrFileNotFound = 0x02;
constexpr uint16_t kDosErrPathNotFound = 0x03;
constexpr uint16_t kDosErrAccessDenied = 0x05;
constexpr uint16_t kDosErrArenaTrashed = 0x07;
constexpr uint16_t kDosErrNoMemory = 0x08;
constexpr uint16_t kDosErrBadBlock = 0x09;
constexpr uint16_t kDosErrNotSameDevice = 0x11;
constexpr uint16_t kDosErrNoMoreFiles = 0x12;

// Directory entry attributes.
constexpr uint8_t kDosAttrReadOnly = 0x01;
constexpr uint8_t kDosAttrHidden = 0x02;
constexpr uint8_t kDosAttrSystem = 0x04;
constexpr uint8_t kDosAttrVolume = 0x08;
constexpr uint8_t kDosAttrDirectory = 0x10;
constexpr uint8_t kDosAttrArchive = 0x20;

// The 43-byte find record in the DTA (bytes 0..20 are DOS's own search state).
constexpr uint16_t kDtaAttr = 0x15;
constexpr uint16_t kDtaTime = 0x16;
constexpr uint16_t kDtaDate = 0x18;
constexpr uint16_t kDtaSize = 0x1A;
constexpr uint16_t kDtaName = 0x1E;  // 8.3 name, zero-terminated, 13 bytes
constexpr uint16_t kDtaLength = 43;

namespace pc::dos {

// Installs DOS: int 21h, and the default 1Bh, 23h, 24h (do nothing) and 28h
// (idle, returns). Resets the DTA, break state, InDOS and the alias tables.
// pc::boot calls it after the core is reset.
void init(const pc::MachineConfig& cfg);

// Lets another module provide an int 21h function (AH) or take one back
// (nullptr: "invalid function"). init restores the built-in table.
void set_function(uint8_t ah, pc::IntHandler fn);

// DOS path to host path. `existing`: every component must name an entry.
// `create`: the directories must exist; the last component names the
// existing entry it matches, or is kept as written for a new file.
// Returns 0 or the DOS error code (2 file not found, 3 path not found).
enum class PathUse : uint8_t { existing, create };
uint16_t map_path(const char* dos_path, PathUse use, std::string& host);

// The host path a DOS path maps to (PathUse::create); "" when it cannot be mapped.
std::string host_path(const char* dos_path);

// fopen on a DOS path (binary semantics: a 't' in the mode is dropped). A path
// that cannot be mapped, or that names a directory, gives nullptr with errno set.
FILE* open_stream(const char* dos_path, const char* mode);

// Free-space figures as function 36h reports them: 512-byte sectors and the
// smallest power-of-two cluster (1..128 sectors) that fits the disk in 16-bit
// cluster counts; counts are clamped to FFFFh, so clusters x sectors x bytes
// stays below 2^32 and under-reports a huge disk rather than wrapping.
struct DiskSpace {
    uint16_t sectors_per_cluster = 0;
    uint16_t free_clusters = 0;
    uint16_t bytes_per_sector = 0;
    uint16_t total_clusters = 0;
};
DiskSpace disk_space(uint64_t total_bytes, uint64_t free_bytes);

// ------------------------------------------------------------ processes
// How many words of DOS's data segment hold the current PSP (0 to 2; 1 at
// init). Versions of DOS differ here; with 0 DOS keeps it where no program
// can see it. Function 50h writes every place, 51h and 62h read the first.
void set_psp_places(uint8_t count);
uint16_t current_psp();
void set_current_psp(uint16_t psp);  // as function 50h

// Loads a program as DOS's EXEC does: an environment block (the `environment`
// strings, "NAME=value" each, then the program's path), then a block with its
// PSP at the start holding all the memory that is left (at most
// max_paragraphs, as an EXE header's maximum allocation asks), owned by the new PSP;
// the command tail at PSP:0080, the DTA there, the current PSP set, and the
// stack registers at PSP + stack_paragraphs : stack_pointer. Returns the PSP
// segment, or 0 when the arena has no room.
struct ProgramLoad {
    const char* path = "C:\\MOLVANE.EXE";
    const char* tail = "";
    const char* const* environment = nullptr;  // nullptr-terminated; nullptr: none
    uint16_t stack_paragraphs = 0x100;         // the stack segment's distance from the PSP
    uint16_t stack_pointer = 0x1000;
    uint16_t max_paragraphs = 0xFFFF;
};
uint16_t load_program(const ProgramLoad& load);

// Keep process (31h) keeps the block and, instead of ending the process,
// hands control to this loop: the life of the resident copy. What the loop
// returns is the process's status when the resident copy's life is over; 31h
// then comes back with it in AX and carry clear. Without a loop 31h keeps
// nothing and fails (carry, AX = 1): this machine has nowhere to stay.
using KeepLoop = int (*)(uint8_t return_code);
void set_keep_loop(KeepLoop loop);

// End of process (4Ch): the blocks the process owns are freed, its parent
// becomes the current process, and the host process exits with the code.
// end_process does the freeing alone, for the PSP given (nothing for DOS's
// own blocks, the shell's, or a PSP of another process in a shared arena).
void end_process(uint16_t psp);

// ------------------------------------------------------------ a shared arena
// The arena may lie in memory other processes map too (pc::share_memory):
// then every change of the chain (48h, 49h, 4Ah, 31h, the loader, end of
// process) runs under the owner's lock, and each PSP the loader makes is
// recorded as this process's, so that the blocks of a process that is gone
// can be found and freed by the next one.
struct ArenaSharing {
    void (*lock)() = nullptr;  // waits until no other process changes the chain
    void (*unlock)() = nullptr;
    bool (*claim)(uint16_t psp) = nullptr;    // this process's from now on; false: no room to record it
    void (*release)(uint16_t psp) = nullptr;  // its process has ended
    bool (*ours)(uint16_t psp) = nullptr;     // recorded as this process's
};
// Starts sharing, with the shared arena's shell (the current PSP is left as
// it is), or with nullptr ends it. The table must outlive the sharing.
void share_arena(const ArenaSharing* sharing, uint16_t shell);
// Writes a fresh chain (DOS, the shell, free memory) and makes the shell the
// current process. Returns the shell's PSP.
uint16_t format_arena();
uint16_t shell_psp();
// Frees every block whose owner `gone` names (DOS's and the shell's never).
// Returns how many were freed.
int reclaim_blocks(bool (*gone)(uint16_t psp));

// The arena for tests: each block as DOS links it.
struct MemoryBlock {
    uint16_t mcb = 0;  // the header's segment; the block itself starts one paragraph higher
    uint8_t type = 0;
    uint16_t owner = 0;
    uint16_t paragraphs = 0;
};
// False (and what was walked so far) when the chain is broken.
bool walk_arena(std::vector<MemoryBlock>& blocks);

}  // namespace pc::dos
