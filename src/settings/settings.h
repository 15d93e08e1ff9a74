// The records every subsystem shares: the settings (the exact layout of
// tavlin.cfg) and the run-state flags that program entry and the option parser
// set. They sit below every subsystem and call nothing.
#pragma once

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)
struct Settings {
    int16_t port_index;      // 0..3 for COM1..COM4
    int16_t speed_code;      // bit rate, BIOS speed code, 0 or -1
    int8_t noise_level;      // -1 automatic, 0..10
    char block_mode;         // 'c' calculated, 'q' quick
    uint8_t pause_alarm;
    uint8_t bbs_mode;
    int16_t extra_delay;
    int16_t max_naks;
    int16_t max_errors;
    uint8_t recovery;
    uint16_t cfg_port_base;
    uint16_t cfg_irq_vector;
    char rx_dir[40];
    char tx_dir[40];
    uint8_t multi;
};
#pragma pack(pop)
static_assert(sizeof(Settings) == 100, "Settings must be the 100-byte record of tavlin.cfg");
static_assert(offsetof(Settings, cfg_port_base) == 15);
static_assert(offsetof(Settings, rx_dir) == 19);
static_assert(offsetof(Settings, tx_dir) == 59);
static_assert(offsetof(Settings, multi) == 99);

constexpr Settings kDefaultSettings = {0, 0, -1, 'c', 0, 0, 0, 50, 500, 1, 0x3E8, 12, {}, {}, 0};

extern Settings settings;

// Run state (not part of the file).
extern uint16_t transmit;
extern uint8_t console_mode;
extern uint8_t old_mode;
extern uint8_t msg_line;
extern uint8_t carrier_check;
extern uint8_t cts_check;
extern uint8_t debug_dump;
extern uint8_t stay_resident;
extern uint8_t log_on;
extern uint16_t quit_request;
extern uint8_t settings_loaded;
extern uint16_t arg_count;
constexpr size_t kTypedNameSize = 64;  // 60 characters at "File tx: " and room for line input
extern char typed_name[kTypedNameSize];
extern char port_label[24];
extern uint8_t foreground_run;
extern uint16_t run_failures;

// Puts the settings and every run-state flag back to their start values.
void reset_settings_state();
