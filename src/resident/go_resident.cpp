// Going resident: what the pop-up needs later is recorded, the vectors are
// hooked, and DOS keeps the program.
#include <cstdio>

#include "dos_client/dos_client.h"
#include "resident/resident.h"
#include "resident/resident_vectors.h"
#include "resident/scroll.h"

uint16_t popup_stack_top = 0;
pc::FarPtr indos_ptr{};
pc::FarPtr own_dta{};
pc::FarPtr psp_words[2]{};
uint16_t psp_word_count = 0;

namespace {

uint16_t saved_psp = 0;

}  // namespace

uint16_t resident_paragraphs(uint16_t stack_top, uint16_t stack_segment, uint16_t psp) {
    return uint16_t(uint16_t(stack_top + 50) / 16 + kHeapReserve / 16 + stack_segment - psp);
}

void locate_psp_words() {
    pc::FarPtr lol = dos_list_of_lists();
    uint16_t first_block = peek_word(lol.seg, uint16_t(lol.off - 2));
    const uint16_t dos_data = indos_ptr.seg;
    psp_word_count = 0;
    // Both sides wrap in 16 bits, as the comparison did on the PC; the scan
    // never goes round the segment more than once.
    for (uint32_t at = 0; at <= 0xFFFF && psp_word_count < 2; ++at) {
        const uint16_t off = uint16_t(at);
        if (uint16_t(off + 16 * dos_data) >= uint16_t(16 * first_block)) break;
        if (peek_word(dos_data, off) != program_psp) continue;
        dos_set_psp(uint16_t(program_psp + 1));
        if (peek_word(dos_data, off) == uint16_t(program_psp + 1)) psp_words[psp_word_count++] = pc::far(dos_data, off);
        dos_set_psp(program_psp);
    }
}

void psp_swap_in() {
    if (psp_word_count == 0) return;
    saved_psp = peek_word(psp_words[0].seg, psp_words[0].off);
    for (uint16_t i = 0; i < psp_word_count; ++i) poke_word(psp_words[i].seg, psp_words[i].off, program_psp);
}

void psp_swap_out() {
    for (uint16_t i = 0; i < psp_word_count; ++i) poke_word(psp_words[i].seg, psp_words[i].off, saved_psp);
}

int go_resident() {
    // Without an image in DOS memory there is nothing DOS could keep.
    if (program_psp == 0) return -1;
    popup_stack_top = stack_pointer();
    program_ss = pc::stack_regs().ss;
    indos_ptr = dos_indos_address();
    own_dta = get_dta();
    locate_psp_words();
    for (const ResidentVector& v : resident_vectors()) {
        *v.old = dos_get_vector(v.number);
        dos_set_vector(v.number, resident_handler(v.handler));
    }
    popup_check = popup_timer_check;
    start_scroll();
    uint16_t size = resident_paragraphs(popup_stack_top, program_ss, program_psp);
    // The library's exit processing: what is buffered reaches its file.
    std::fflush(nullptr);
    int status = dos_keep_process(0, size);
    if (status < 0) {
        // DOS kept nothing and the program ends: no vector may be left
        // pointing into memory that is about to go.
        for (const ResidentVector& v : resident_vectors()) dos_set_vector(v.number, *v.old);
        stop_scroll(1);
        popup_check = nullptr;
    }
    return status;
}

void reset_go_resident_state() {
    popup_stack_top = 0;
    indos_ptr = {};
    own_dta = {};
    psp_words[0] = psp_words[1] = {};
    psp_word_count = 0;
    saved_psp = 0;
}
