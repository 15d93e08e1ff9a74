// The message line on row 20, moved one character every fifth tick by our
// interrupt 08h handler, which also gives resident operation its pop-up check.
#include "resident/scroll.h"

#include <cstring>

const char scroll_text[] =
    "MOLVANE moves files between two PCs over a serial line or a modem with the TAVLIN block protocol; "
    "an interrupted file is resumed where it broke off.   ESC returns to the local program.   ";
static_assert(sizeof scroll_text - 1 == kScrollTextLength);
ScrollLine scroll_line;
void (*popup_check)() = nullptr;

namespace {

constexpr uint8_t kTimerVector = 0x08;
constexpr int kCells = 76;
constexpr int kLineBytes = kCells * 2;
constexpr uint8_t kLineAttribute = 3;  // cyan on black
constexpr int16_t kTicksPerStep = 5;

pc::FarPtr timer_handler_address() {
    // The registry is rebuilt with the machine, so look the address up again then.
    static pc::FarPtr address{};
    if (pc::handler_at(address) != on_timer_tick) address = pc::register_handler(on_timer_tick);
    return address;
}

// Program entry places the line; until then (0000:0000) it has no cells to write.
bool line_placed() { return scroll_line.scroll_cells.seg != 0; }

void scroll_step() {
    if (!scroll_line.scroll_on || !line_placed()) return;
    if (--scroll_line.scroll_countdown > 0) return;
    uint8_t line[kLineBytes];
    pc::copy_out(line, scroll_line.scroll_cells, sizeof line);
    // Cells 1..75 move into 0..74, attributes with them.
    for (int i = 0; i < kLineBytes - 2; ++i) line[i] = line[i + 2];
    const char*& next = scroll_line.scroll_next;
    if (next < scroll_text || next >= scroll_line.scroll_end) next = scroll_text;
    line[kLineBytes - 2] = uint8_t(*next);
    if (++next == scroll_line.scroll_end) next = scroll_text;
    pc::copy_in(scroll_line.scroll_cells, line, sizeof line);
    scroll_line.scroll_countdown = kTicksPerStep;
}

}  // namespace

void reset_scroll_state() {
    scroll_line = ScrollLine{};
    popup_check = nullptr;
}

void start_scroll() {
    if (scroll_line.scroll_on && line_placed()) {
        // Only the attributes: whatever stood on the row scrolls out to the left.
        for (int i = 0; i < kCells; ++i)
            pc::poke8(scroll_line.scroll_cells.seg, uint16_t(scroll_line.scroll_cells.off + 2 * i + 1), kLineAttribute);
        scroll_line.scroll_next = scroll_text;
        scroll_line.scroll_end = scroll_text + std::strlen(scroll_text);
    }
    if (!scroll_line.timer_hooked) {
        scroll_line.old_timer_vector = pc::get_vector(kTimerVector);
        pc::set_vector(kTimerVector, timer_handler_address());
        scroll_line.timer_hooked = 1;
    }
}

void stop_scroll(uint8_t unhook) {
    scroll_line.scroll_on = 0;
    if (unhook && scroll_line.timer_hooked) {
        pc::set_vector(kTimerVector, scroll_line.old_timer_vector);
        scroll_line.timer_hooked = 0;
    }
}

void on_timer_tick(pc::Regs& r) {
    // The interrupted program's registers are left as they were.
    pc::Regs work = r;
    work.flags = uint16_t(work.flags & ~pc::kFlagDirection);
    pc::call_handler(scroll_line.old_timer_vector, work);
    if (popup_check) popup_check();
    scroll_step();
}
