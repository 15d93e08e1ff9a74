// Shows the status screen on the user's terminal as a run would: the box over
// the saved screen, a few fields filled, the moving line on row 20; waits for
// a key and gives the screen back. The terminal tests drive it through tmux.
#include <cstdio>
#include <cstring>

#include "control/program_state.h"
#include "platform/boot.h"
#include "platform/pc.h"
#include "resident/scroll.h"
#include "screen/bios_services.h"
#include "screen/status_screen.h"
#include "settings/settings.h"

int main(int argc, char** argv) {
    bool still = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--still") == 0) {
            still = true;
        } else {
            std::fprintf(stderr, "usage: screen_probe [--still]\n");
            return 2;
        }
    }
    pc::MachineConfig cfg;
    cfg.render = true;
    cfg.keyboard_stdin = true;
    pc::boot(cfg);
    reset_program_state();
    settings.noise_level = 5;
    std::snprintf(port_label, sizeof port_label, "TX: COM1 9600bps");

    // What program entry does before a run: place the scrolling line.
    const uint16_t columns = pc::peek16(pc::kBiosSeg, pc::kBdaColumns);
    scroll_line.scroll_cells = pc::far(detect_adapter() == 0 ? 0xB000 : 0xB800, uint16_t(40 * columns + 4));

    draw_status_screen();
    scroll_line.scroll_on = still ? 0 : 1;
    start_scroll();
    set_position(15, 48, status_target);
    put_string(port_label, status_target);
    set_colors(15, 3, status_target);
    show_field(field_file, "PROBE.DAT");
    show_field(field_total, "123456");
    show_field(field_left, "23456");
    show_field(field_head, "16");
    show_field(field_block, "64");
    show_field_attr(field_errors, "3", kAttrAlert);
    show_message(field_message, "Press a key to end", kAttrWait);

    read_key();
    stop_scroll(1);
    restore_status_screen();
    return 0;
}
