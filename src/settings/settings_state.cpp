#include <cstring>

#include "settings/settings.h"

Settings settings = kDefaultSettings;

uint16_t transmit = 0;
uint8_t console_mode = 0;
uint8_t old_mode = 0;
uint8_t msg_line = 1;
uint8_t carrier_check = 1;
uint8_t cts_check = 0;
uint8_t debug_dump = 0;
uint8_t stay_resident = 0;
uint8_t log_on = 0;
uint16_t quit_request = 0;
uint8_t settings_loaded = 0;
uint16_t arg_count = 0;
char typed_name[kTypedNameSize] = {};
char port_label[24] = {};
uint8_t foreground_run = 0;
uint16_t run_failures = 0;

void reset_settings_state() {
    settings = kDefaultSettings;
    transmit = 0;
    console_mode = 0;
    old_mode = 0;
    msg_line = 1;
    carrier_check = 1;
    cts_check = 0;
    debug_dump = 0;
    stay_resident = 0;
    log_on = 0;
    quit_request = 0;
    settings_loaded = 0;
    arg_count = 0;
    std::memset(typed_name, 0, sizeof typed_name);
    std::memset(port_label, 0, sizeof port_label);
    foreground_run = 0;
    run_failures = 0;
}
