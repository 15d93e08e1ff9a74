// One reset puts every subsystem back to its program-start values, so that a
// later transfer in the same process starts exactly as the first one did.
#include "control/program_state.h"

#include <gtest/gtest.h>

#include <cstring>

#include "control/file_list.h"
#include "control/hot_keys.h"
#include "control/transfer_run.h"
#include "platform/boot.h"
#include "protocol/block_size.h"
#include "protocol/packets.h"
#include "protocol/progress.h"
#include "protocol/transfer_state.h"
#include "resident/scroll.h"
#include "screen/status_screen.h"
#include "serial/serial.h"
#include "settings/settings.h"

namespace {

// These empty functions serve only as addresses that differ from the start values, so the checks
// after the reset can see that both pointers were replaced.
void no_run() {}
void no_check() {}

// Every piece of state written away from its start value, as a run leaves it.
void dirty_everything() {
    settings.port_index = 3;
    settings.noise_level = 7;
    transmit = 1;
    console_mode = 1;
    // msg_line and carrier_check start at 1, so here 0 is the value that differs. State added to
    // the reset needs a line here with a value other than its start value, or its check below
    // proves nothing.
    msg_line = 0;
    carrier_check = 0;
    run_failures = 4;
    std::strcpy(typed_name, "REPORT.TXT");
    std::strcpy(port_label, "TX com4");

    uart_ports.data = 0x2E8;
    irq_vector = 11;
    baud = 2400;
    timeout_table[5] = 1;
    rx_paused = 1;
    rx_ring.head = 100;
    rx_ring.count = 100;
    rx_ring.buffer[7] = 0xAA;
    last_byte = 0x55;
    deadline_mark = 1234;
    deadline_limit = 54;
    xoff_owed = 2;

    transfer.error_count = 9;
    transfer.file_size = 50000;
    transfer.start_offset = 4096;
    transfer.start_time = 77;
    header_byte = 0xC4;
    block_buffer[0] = 0x11;

    block_stats.min_block = 64;
    block_stats.stat_seconds = 300;
    block_stats.stat_errors = 5;
    block_stats.stat_runs = 3;
    block_stats.bytes_per_error = 1000;
    block_stats.usual_errors = 20;
    block_stats.small_count = 12;

    packets.b_init[0] = 0xC4;
    packets.b_apto[5] = 'X';
    progress_percent = 80;
    status_target.offset = 1600;
    status_target.segment = 0xB000;

    scroll_line.scroll_on = 1;
    // Row 20, column 2 of an 80-column screen: 20 * 80 * 2 + 4 = 3204.
    scroll_line.scroll_cells = pc::far(0xB800, 3204);
    scroll_line.scroll_countdown = 2;
    scroll_line.timer_hooked = 1;
    popup_check = no_check;

    // Static, so the array outlives this function whatever the list keeps of it.
    static const char* words[] = {"ONE.TXT"};
    uint16_t count = 1;
    expand_file_list(count, words);
    hot_key_code = 0x49;
    foreground_transfer = no_run;
}

TEST(ProgramState, OneResetPutsEverySubsystemBackToItsStart) {
    pc::boot();
    dirty_everything();
    // Makes sure the list really was filled; otherwise the zero count expected after the reset
    // would pass without any reset.
    ASSERT_EQ(name_count, 1);

    reset_program_state();

    // Comparing the whole record also covers the fields that were not changed above.
    EXPECT_EQ(std::memcmp(&settings, &kDefaultSettings, sizeof settings), 0);
    EXPECT_EQ(transmit, 0);
    EXPECT_EQ(console_mode, 0);
    EXPECT_EQ(msg_line, 1);
    EXPECT_EQ(carrier_check, 1);
    EXPECT_EQ(run_failures, 0);
    EXPECT_EQ(typed_name[0], '\0');
    EXPECT_EQ(port_label[0], '\0');

    // The start port is COM1, whose IRQ 4 arrives at vector 8 + 4 = 12.
    EXPECT_EQ(uart_ports.data, 0x3F8);
    EXPECT_EQ(irq_vector, 12);
    EXPECT_EQ(baud, 0);
    // Five seconds at 18 ticks each with no extra delay. The table has to be rebuilt, as clearing
    // it to zero would leave no waiting time.
    EXPECT_EQ(timeout_table[5], 90);
    EXPECT_EQ(rx_paused, 0);
    EXPECT_EQ(rx_ring.head, 0);
    EXPECT_EQ(rx_ring.count, 0);
    EXPECT_EQ(rx_ring.buffer[7], 0);
    EXPECT_EQ(last_byte, 0);
    EXPECT_EQ(deadline_mark, 0u);
    EXPECT_EQ(deadline_limit, 0);
    EXPECT_EQ(xoff_owed, 0);

    EXPECT_EQ(transfer.error_count, 0);
    EXPECT_EQ(transfer.file_size, 0u);
    EXPECT_EQ(transfer.start_offset, 0u);
    EXPECT_EQ(transfer.start_time, 0u);
    // Not every start value is zero: header_byte, the status segment and the scroll countdown each
    // return to a value of their own, so wiping the memory would not do as a reset.
    EXPECT_EQ(header_byte, 0x16);
    EXPECT_EQ(block_buffer[0], 0);

    EXPECT_EQ(block_stats.min_block, 0);
    EXPECT_EQ(block_stats.stat_seconds, 0u);
    EXPECT_EQ(block_stats.stat_errors, 0u);
    EXPECT_EQ(block_stats.stat_runs, 0);
    EXPECT_EQ(block_stats.bytes_per_error, 0u);
    EXPECT_EQ(block_stats.usual_errors, 0u);
    EXPECT_EQ(block_stats.small_count, 0);

    EXPECT_EQ(packets.b_init[0], 0);
    EXPECT_EQ(packets.b_apto[5], 0);
    EXPECT_EQ(progress_percent, 0);
    EXPECT_EQ(status_target.offset, 0);
    EXPECT_EQ(status_target.segment, 0xB800);

    EXPECT_EQ(scroll_line.scroll_on, 0);
    EXPECT_EQ(scroll_line.scroll_cells.seg, 0);
    EXPECT_EQ(scroll_line.scroll_countdown, 5);
    EXPECT_EQ(scroll_line.timer_hooked, 0);
    EXPECT_EQ(popup_check, nullptr);

    EXPECT_EQ(name_count, 0);
    EXPECT_EQ(name_list[0], nullptr);
    EXPECT_EQ(hot_key_code, 0);
    EXPECT_EQ(foreground_transfer, transfer_run);
}

}  // namespace
