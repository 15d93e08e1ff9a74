// The option parser: one option word, every option found by a plain substring
// search, so order and position in the word do not matter.
#include <cstdio>
#include <cstring>

#include "control/command_line.h"
#include "control/entry.h"
#include "serial/serial.h"
#include "settings/settings.h"

// The sum wraps at 16 bits and is then read as signed: "40000" gives -25536 and "65537" gives 1.
int16_t parse_number(const char* text) {
    const char* p = text;
    while (*p == ' ' || *p == '\t') ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    uint16_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) value = uint16_t(value * 10u + uint16_t(*p - '0'));
    if (negative) value = uint16_t(0u - value);
    return int16_t(value);
}

namespace {

// The number written right after `option`, when the text holds it.
bool option_number(const char* text, const char* option, int16_t& value) {
    // Only the first occurrence counts. An option without digits still returns true, with 0; an
    // absent one leaves `value` as it was.
    const char* at = std::strstr(text, option);
    if (!at) return false;
    value = parse_number(at + std::strlen(option));
    return true;
}

bool has(const char* text, const char* option) { return std::strstr(text, option) != nullptr; }

// Options that are absent leave their settings as loaded. The order of the tests settles
// conflicts, not the order in the word: "/rx" beats "/tx", and "/bios" clears the line "/l=" gave.
// The search is case-sensitive, so the text must already be lower case.
void apply_option_text(const char* text) {
    int16_t n = 0;
    if (has(text, "/bbs")) settings.bbs_mode = 1;
    if (option_number(text, "/p=", n)) select_port(n);
    if (has(text, "/tx")) transmit = 1;
    if (has(text, "/rx")) transmit = 0;
    if (has(text, "/debug")) debug_dump = 1;
    if (has(text, "/off")) settings.recovery = 0;
    if (has(text, "/pause")) settings.pause_alarm = 1;
    if (option_number(text, "/n=", n)) {
        // Cut to a signed byte before the range test: 11 is out of range and becomes 5, and so
        // does 200, which reads as -56.
        int8_t level = int8_t(uint8_t(n));
        settings.noise_level = (level < 0 || level > 10) ? int8_t(5) : level;
    }
    if (const char* at = std::strstr(text, "/s=")) settings.block_mode = at[3] == 'q' ? 'q' : 'c';
    // Above 30 the delay falls back to 15, not to the limit: 30 stays 30, 31 gives 15.
    if (option_number(text, "/d=", n)) settings.extra_delay = n > 30 ? int16_t(15) : n;
    if (has(text, "/log")) log_on = 1;
    if (option_number(text, "/l=", n)) msg_line = uint8_t(n);
    if (has(text, "/bios")) {
        console_mode = 1;
        msg_line = 0;
    }
    if (has(text, "/multi")) settings.multi = 1;
    if (has(text, "/old")) old_mode = 1;
    if (has(text, "/dcd")) carrier_check = 0;
    if (has(text, "/cts")) cts_check = 1;
}

void build_port_label() {
    static const char* const port_names[] = {" COM1", " COM2", " COM3", " COM4"};
    const char* port = (settings.port_index >= 0 && settings.port_index <= 3) ? port_names[settings.port_index] : "";
    const char* speed = " Unknown bps";
    switch (baud) {
    case 300: speed = " 300bps"; break;
    case 1200: speed = " 1200bps"; break;
    case 2400: speed = " 2400bps"; break;
    case 4800: speed = " 4800bps"; break;
    case 9600: speed = " 9600bps"; break;
    default: break;
    }
    // Declared outside the block because `speed` may point into it until the label is written. The
    // highest --speed, " 4000000bps", takes 11 characters and the zero.
    char given[16];
    if (line_speed_override) {
        std::snprintf(given, sizeof given, " %ubps", unsigned(line_speed_override));
        speed = given;
    }
    std::snprintf(port_label, sizeof port_label, "%s%s%s", transmit == 1 ? "TX:" : "RX:", port, speed);
}

}  // namespace

// "/quit" returns before anything else is applied. Otherwise the steps build on each other: the
// speed code is settled first, then mapped, and the label comes last because it shows the
// resulting port and speed.
void parse_options(const char* text, int mode) {
    if (text) {
        if (has(text, "/quit")) {
            quit_request = 1;
            return;
        }
        apply_option_text(text);
    }
    // Mode 2 has no text and keeps the speed code that was loaded.
    if (mode == 1 && text) {
        int16_t speed = 0;
        if (option_number(text, "/b=", speed)) settings.speed_code = speed;
    }
    // --speed sets the line itself when it opens: the UART keeps that speed.
    if (line_speed_override) settings.speed_code = 0;
    if (mode >= 1) map_speed_code();
    fill_timeout_table();
    if (settings.speed_code == 0) detect_speed();
    // Only COM3 and COM4 (index 2 and 3) can take a base address from the settings file, and only
    // when it differs from the one in use.
    if (mode >= 1 && settings_loaded && (settings.port_index == 2 || settings.port_index == 3) &&
        settings.cfg_port_base != uart_ports.data)
        apply_port_override();
    build_port_label();
}
