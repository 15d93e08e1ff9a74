// The pop-up: started from the DOS-idle handler or the timer's check at a
// safe moment, on the program's own stack, with its own DTA and PSP.
#include "dos_client/dos_client.h"
#include "resident/resident.h"
#include "resident/resident_vectors.h"
#include "settings/settings.h"

// Runs popup_body on top of whatever program was interrupted. A pending popup_request is taken up
// by on_dos_idle or popup_timer_check; both go through popup_trampoline, which switches stacks, to
// popup_run, which swaps vectors, break state, DTA and PSP and afterwards puts them back.
// popup_active is set for the whole of that time.
uint8_t popup_active = 0;
void (*popup_body)() = nullptr;

namespace {

uint8_t indos() { return pc::peek8(indos_ptr.seg, indos_ptr.off); }

}  // namespace

void on_break(pc::Regs&) {}

void on_critical_error(pc::Regs& r) { r.set_al(0); }

void on_dos_idle(pc::Regs& r) {
    pc::Regs work = r;
    work.flags = uint16_t(work.flags & ~pc::kFlagDirection);
    pc::call_handler(old_idle_vector, work);
    // DOS waits in a console function: its other functions may be used.
    if (popup_request && indos() != 0) {
        // Cleared first, so that an idle call made inside the pop-up does not start a second one.
        popup_request = 0;
        popup_trampoline();
    }
}

void popup_timer_check() {
    // A DOS or BIOS call in progress must not be entered again; the request then stays set and a
    // later tick tries anew.
    if (popup_request && indos() == 0 && in_disk_bios == 0 && in_video_bios == 0) {
        pc::out8(0x20, 0x20);
        popup_request = 0;
        popup_trampoline();
    }
}

void popup_trampoline() {
    if (removal_failed()) return;
    popup_active = 1;
    // Interrupts stay off while SS and SP change, or one in between could push onto a
    // half-switched stack.
    pc::cli();
    const pc::StackRegs interrupted = pc::stack_regs();
    pc::set_stack_regs({program_ss, popup_stack_top});
    pc::sti();
    popup_run();
    pc::cli();
    pc::set_stack_regs(interrupted);
    pc::sti();
    popup_active = 0;
}

void popup_run() {
    const pc::FarPtr old_critical = dos_get_vector(0x24);
    dos_set_vector(0x24, resident_handler(on_critical_error));
    const pc::FarPtr old_ctrl_c = dos_get_vector(0x23);
    dos_set_vector(0x23, resident_handler(on_break));
    const pc::FarPtr old_ctrl_break = dos_get_vector(0x1B);
    dos_set_vector(0x1B, resident_handler(on_break));
    const uint8_t break_state = dos_get_break_state();
    dos_set_break_state(0);
    const pc::FarPtr their_dta = get_dta();
    set_dta(own_dta);
    psp_swap_in();

    if (popup_body) popup_body();

    psp_swap_out();
    set_dta(their_dta);
    dos_set_vector(0x24, old_critical);
    dos_set_vector(0x1B, old_ctrl_break);
    dos_set_vector(0x23, old_ctrl_c);
    dos_set_break_state(break_state);
    // Comes after everything borrowed is handed back, since removal frees the program's memory.
    if (quit_request) remove_resident();
}

void reset_popup_state() {
    popup_request = 0;
    popup_active = 0;
    in_disk_bios = 0;
    in_video_bios = 0;
    popup_body = nullptr;
}
