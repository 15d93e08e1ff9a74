// The program's image in DOS memory: its PSP, its data segment with the
// places another copy looks at, and small routines over machine memory.
#include <cstring>

#include "dos_client/dos_client.h"
#include "resident/resident.h"

// Sets up the program's image in DOS memory and gives the resident code its access to that memory.
// start_program_image has DOS load the image, then adopt_program_image records PSP and stack
// segment and fills the fixed places that find_resident_copy_of reads in another copy. The word
// routines build on single-byte access.
const char resident_signature[8] = "MOLVANE";
uint16_t program_psp = 0;
uint16_t program_ss = 0;

namespace {

void place_initialised_data() {
    // The 8 bytes include the terminating zero and fill 0x10 to 0x17, ending just below the
    // removal flag at 0x18.
    pc::copy_in(pc::far(program_ss, kSignatureOff), resident_signature, sizeof resident_signature);
    poke_word(program_ss, kRemovalFailedOff, 0);
    set_scratch_segment(uint16_t(program_ss + kScratchOff / 16));
}

}  // namespace

bool start_program_image(const char* tail, const char* const* environment) {
    pc::dos::ProgramLoad load;
    load.tail = tail;
    load.environment = environment;
    load.stack_paragraphs = kDataParagraphs;
    load.stack_pointer = kStartStackPointer;
    load.max_paragraphs = kImageParagraphs;
    if (pc::dos::load_program(load) == 0) {
        // Too large an environment must not keep the program from starting.
        load.environment = nullptr;
        if (pc::dos::load_program(load) == 0) return false;
    }
    adopt_program_image();
    return true;
}

void adopt_program_image() {
    program_psp = dos_get_psp();
    program_ss = pc::stack_regs().ss;
    // Needs program_ss, so it follows the two assignments.
    place_initialised_data();
}

// Without an image program_ss is 0, and the read would land in the interrupt vector table.
uint16_t removal_failed() { return program_ss ? peek_word(program_ss, kRemovalFailedOff) : 0; }

void set_removal_failed(uint16_t value) {
    if (program_ss) poke_word(program_ss, kRemovalFailedOff, value);
}

uint16_t peek_word(uint16_t segment, uint16_t offset) {
    // The offset wraps within the segment: at 0xFFFF the high byte comes from offset 0.
    return uint16_t(pc::peek8(segment, offset) | (pc::peek8(segment, uint16_t(offset + 1)) << 8));
}

int16_t peek_byte(uint16_t segment, uint16_t offset) { return int16_t(int8_t(pc::peek8(segment, offset))); }

void poke_word(uint16_t segment, uint16_t offset, uint16_t value) {
    pc::poke8(segment, offset, uint8_t(value));
    pc::poke8(segment, uint16_t(offset + 1), uint8_t(value >> 8));
}

uint16_t stack_pointer() { return pc::stack_regs().sp; }

void set_dta(pc::FarPtr dta) { dos_set_dta(dta); }

pc::FarPtr get_dta() { return dos_get_dta(); }
