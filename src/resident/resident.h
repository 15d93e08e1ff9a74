// Resident operation: the program's image in DOS memory, finding a copy of
// the program resident in memory, going resident, the hot keys, the pop-up
// and removal.
#pragma once

#include <cstdint>

#include "platform/pc.h"

// ---------------------------------------------------------------- the program's image
// The program's data segment lies this many paragraphs above its PSP (the
// PSP and the code below it); its start-up stack pointer is kStartStackPointer.
constexpr uint16_t kDataParagraphs = 0x100;
constexpr uint16_t kStartStackPointer = 0x2000;
// The most memory the program asks DOS for (an EXE header's maximum): up to
// the end of a 64 KiB data segment; the rest stays free for a later start.
constexpr uint16_t kImageParagraphs = kDataParagraphs + 0x1000;
// Fixed places in the data segment: another copy of the program finds them
// at the same offsets from its own data segment.
constexpr uint16_t kSignatureOff = 0x0010;      // "MOLVANE" and a zero
constexpr uint16_t kRemovalFailedOff = 0x0018;  // 16-bit flag
constexpr uint16_t kScratchOff = 0x0100;        // the DOS client's buffers
extern const char resident_signature[8];

// Recorded by the program's start: its PSP and its data (= stack) segment.
// Both 0 while the program has no image in DOS memory.
extern uint16_t program_psp;
extern uint16_t program_ss;

// The start-up code: DOS loads the program (PSP, environment, stack), then
// the initialised data are put in place: the signature, removal_failed 0,
// the DOS client's buffers. Returns false when DOS has no room.
bool start_program_image(const char* tail, const char* const* environment);
// Takes over an image DOS has already loaded (the current PSP and stack).
void adopt_program_image();

uint16_t removal_failed();
void set_removal_failed(uint16_t value);

// Small routines over machine memory.
uint16_t peek_word(uint16_t segment, uint16_t offset);
int16_t peek_byte(uint16_t segment, uint16_t offset);  // sign-extended
void poke_word(uint16_t segment, uint16_t offset, uint16_t value);
uint16_t stack_pointer();
void set_dta(pc::FarPtr dta);
pc::FarPtr get_dta();

// ---------------------------------------------------------------- finding a copy
// 0: no copy found below this one; 1: a copy is resident; 2: a resident copy
// whose removal had failed, made to answer its hot keys again.
int16_t find_resident_copy(const char* signature);
// The same walk for a program whose PSP and data segment are given.
int16_t find_resident_copy_of(const char* signature, uint16_t own_psp, uint16_t own_data);

// ---------------------------------------------------------------- going resident
constexpr uint16_t kHeapReserve = 6000;
extern uint16_t popup_stack_top;
extern pc::FarPtr indos_ptr;
extern pc::FarPtr own_dta;
extern pc::FarPtr psp_words[2];
extern uint16_t psp_word_count;

// Hooks 28h, 09h, 13h and 10h, starts the timer handler and keeps the
// program with DOS keep process. Comes back only when it could not stay
// resident (-1), or with the status the resident copy's life ended with.
int go_resident();
// The paragraphs go_resident keeps.
uint16_t resident_paragraphs(uint16_t stack_top, uint16_t stack_segment, uint16_t psp);
void locate_psp_words();
void psp_swap_in();
void psp_swap_out();

// ---------------------------------------------------------------- hot keys and pop-up
constexpr uint16_t kHotkeyShiftMask = 4;  // Ctrl
extern const uint16_t hotkey_scans[3];
extern uint16_t popup_request;
extern uint8_t popup_active;
extern uint16_t in_disk_bios;
extern uint16_t in_video_bios;

// What a pop-up runs: transfer_run, put here by program entry.
extern void (*popup_body)();

void on_key_interrupt(pc::Regs& r);
void on_dos_idle(pc::Regs& r);
void on_disk_call(pc::Regs& r);
void on_video_call(pc::Regs& r);
void on_break(pc::Regs& r);
void on_critical_error(pc::Regs& r);
// The timer handler's pop-up check (installed as popup_check of the scrolling line).
void popup_timer_check();
void popup_trampoline();
void popup_run();

// ---------------------------------------------------------------- removal
bool vectors_still_ours();
void remove_resident();

// The address of one of this program's handlers, in its code segment.
pc::FarPtr resident_handler(pc::IntHandler handler);

// Every item back to its program-start value. Does not touch the machine.
void reset_resident_state();
