// The message line on row 20, moved one character every fifth tick by our
// interrupt 08h handler, which also gives resident operation its pop-up check.
#include "resident/scroll.h"

#include <cstring>

uint8_t scroll_on = 0;
const char scroll_text[] =
    "MOLVANE moves files between two PCs over a serial line or a modem with the TAVLIN block protocol; "
    "an interrupted file is resumed where it broke off.   ESC returns to the local program.   ";
int16_t scroll_countdown = 5;
uint8_t timer_hooked = 0;
void (*popup_check)() = nullptr;

namespace {

constexpr uint8_t kTimerVector = 0x08;
constexpr int kCells = 76;
constexpr int kLineBytes = kCells * 2;
constexpr uint8_t kLineAttribute = 3;  // cyan on black
constexpr int16_t kTicksPerStep = 5;

const char* scroll_next = scroll_text;
const char* scroll_end = scroll_text + sizeof scroll_text - 1;
pc::FarPtr old_timer_vector{};

pc::FarPtr timer_handler_address() {
    // The registry is rebuilt with the machine, so look the address up again then.
    static pc::FarPtr address{};
    if (pc::handler_at(address) != on_timer_tick) address = pc::register_handler(on_timer_tick);
    return address;
}

// Program entry places the line; until then (0000:0000) it has no cells to write.
bool line_placed() { return scroll_cells.seg != 0; }

void scroll_step() {
    if (!scroll_on || !line_placed()) return;
    if (--scroll_countdown > 0) return;
    uint8_t line[kLineBytes];
    pc::copy_out(line, scroll_cells, sizeof line);
    // Cells 1..75 move into 0..74, attributes with them.
    for (int i = 0; i < kLineBytes - 2; ++i) line[i] = line[i + 2];
    if (scroll_next < scroll_text || scroll_next >= scroll_end) scroll_next = scroll_text;
    line[kLineBytes - 2] = uint8_t(*scroll_next);
    if (++scroll_next == scroll_end) scroll_next = scroll_text;
    pc::copy_in(scroll_cells, line, sizeof line);
    scroll_countdown = kTicksPerStep;
}

}  // namespace

void reset_scroll_state() {
    scroll_on = 0;
    scroll_cells = {};
    scroll_next = scroll_text;
    scroll_end = scroll_text + sizeof scroll_text - 1;
    scroll_countdown = kTicksPerStep;
    timer_hooked = 0;
    old_timer_vector = {};
    popup_check = nullptr;
}

void start_scroll() {
    if (scroll_on && line_placed()) {
        // Only the attributes: whatever stood on the row scrolls out to the left.
        for (int i = 0; i < kCells; ++i)
            pc::poke8(scroll_cells.seg, uint16_t(scroll_cells.off + 2 * i + 1), kLineAttribute);
        scroll_next = scroll_text;
        scroll_end = scroll_text + std::strlen(scroll_text);
    }
    if (!timer_hooked) {
        old_timer_vector = pc::get_vector(kTimerVector);
        pc::set_vector(kTimerVector, timer_handler_address());
        timer_hooked = 1;
    }
}

void stop_scroll(uint8_t unhook) {
    scroll_on = 0;
    if (unhook && timer_hooked) {
        pc::set_vector(kTimerVector, old_timer_vector);
        timer_hooked = 0;
    }
}

void on_timer_tick(pc::Regs& r) {
    // The interrupted program's registers are left as they were.
    pc::Regs work = r;
    work.flags = uint16_t(work.flags & ~pc::kFlagDirection);
    pc::call_handler(old_timer_vector, work);
    if (popup_check) popup_check();
    scroll_step();
}
