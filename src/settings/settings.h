// The records every subsystem shares: the settings (the exact layout of
// tavlin.cfg) and the run-state flags that program entry and the option parser
// set. They sit below every subsystem and call nothing.
#pragma once

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)
struct Settings {
    int16_t port_index;  // 0..3 for COM1..COM4
    int16_t speed_code;  // bit rate, BIOS speed code, 0 or -1
    int8_t noise_level;  // -1 automatic, 0..10
    char block_mode;     // 'c' calculated, 'q' quick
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

// Run state (not part of the file), set by program entry and the options.
constexpr size_t kTypedNameSize = 64;  // 60 characters at "File tx: " and room for line input
struct RunState {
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
};
extern RunState run_state;
// Each flag keeps its own name, as a view of its member of run_state.
inline uint16_t& transmit = run_state.transmit;
inline uint8_t& console_mode = run_state.console_mode;
inline uint8_t& old_mode = run_state.old_mode;
inline uint8_t& msg_line = run_state.msg_line;
inline uint8_t& carrier_check = run_state.carrier_check;
inline uint8_t& cts_check = run_state.cts_check;
inline uint8_t& debug_dump = run_state.debug_dump;
inline uint8_t& stay_resident = run_state.stay_resident;
inline uint8_t& log_on = run_state.log_on;
inline uint16_t& quit_request = run_state.quit_request;
inline uint8_t& settings_loaded = run_state.settings_loaded;
inline uint16_t& arg_count = run_state.arg_count;
inline char (&typed_name)[kTypedNameSize] = run_state.typed_name;
inline char (&port_label)[24] = run_state.port_label;
inline uint8_t& foreground_run = run_state.foreground_run;
inline uint16_t& run_failures = run_state.run_failures;

// Puts the settings and every run-state flag back to their start values.
void reset_settings_state();
