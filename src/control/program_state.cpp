/*
 * Calls the reset of each subsystem in turn, then restores what control keeps itself: the name
 * list is emptied and its copies freed, the hot key returns to 0 and foreground_transfer points at
 * transfer_run again.
 */
#include "control/program_state.h"

#include "control/file_list.h"
#include "control/hot_keys.h"
#include "control/transfer_run.h"
#include "protocol/block_size.h"
#include "protocol/packets.h"
#include "protocol/progress.h"
#include "protocol/transfer_state.h"
#include "resident/resident.h"
#include "resident/scroll.h"
#include "screen/status_screen.h"
#include "serial/serial.h"
#include "settings/settings.h"

void reset_program_state() {
    reset_settings_state();
    reset_serial_state();
    reset_transfer_state();
    reset_block_size_state();
    reset_packets();
    reset_progress_state();
    reset_status_screen_state();
    reset_scroll_state();
    reset_resident_state();
    release_name_list();
    hot_key_code = 0;
    foreground_transfer = transfer_run;
}
