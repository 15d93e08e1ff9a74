/*
 * Checks the global settings record after the caller has copied the file's bytes over it. A file
 * of the wrong length is reported first. Then each bounded field is tested in turn, and one
 * outside its range is reported through say() and overwritten in place with its value from
 * kDefaultSettings. Fields without a test here stay as the file gave them.
 */
#include "control/settings_check.h"

#include <cstdio>

#include "dos_client/dos_client.h"
#include "settings/settings.h"

namespace {

// The fields in file order with their offsets, for naming where a short file ends.
struct FieldAt {
    size_t offset;
    const char* name;
};
// The offsets are written out by hand and must follow the layout of Settings. They must also
// ascend, because field_holding() relies on it.
constexpr FieldAt kFields[] = {
    {0, "port_index"},     {2, "speed_code"},      {4, "noise_level"}, {5, "block_mode"},  {6, "pause_alarm"},
    {7, "bbs_mode"},       {8, "extra_delay"},     {10, "max_naks"},   {12, "max_errors"}, {14, "recovery"},
    {15, "cfg_port_base"}, {17, "cfg_irq_vector"}, {19, "rx_dir"},     {59, "tx_dir"},     {99, "multi"},
};

// Keeps the last entry that starts at or before the offset. With 10 bytes read, offset 10 is the
// first one missing and the answer is "max_naks"; offset 60 lies inside "tx_dir", which starts at
// 59.
const char* field_holding(size_t offset) {
    const char* name = kFields[0].name;
    for (const auto& f : kFields)
        if (f.offset <= offset) name = f.name;
    return name;
}

// The value travels as a long so that a signed -1 and an unsigned port base both print unchanged.
void say(const char* file, const char* field, long value, const char* allowed, long fallback, bool hex = false) {
    char line[200];
    if (hex)
        std::snprintf(line, sizeof line, "%s: %s %lXh is not %s; %lXh is used\r\n", file, field, value, allowed,
                      fallback);
    else
        std::snprintf(line, sizeof line, "%s: %s %ld is not %s; %ld is used\r\n", file, field, value, allowed,
                      fallback);
    console_write(line);
}

bool is_speed(int16_t v) { return v == 0 || v == -1 || v == 300 || v == 1200 || v == 2400 || v == 4800 || v == 9600; }

bool is_uart_base(uint16_t v) { return v == 0x3F8 || v == 0x2F8 || v == 0x3E8 || v == 0x2E8; }

}  // namespace

void check_loaded_settings(const char* file, size_t got) {
    char line[200];
    if (got < sizeof(Settings)) {
        std::snprintf(line, sizeof line, "%s: %zu bytes, not 100; %s and the fields after it keep their defaults\r\n",
                      file, got, field_holding(got));
        console_write(line);
    } else if (got > sizeof(Settings)) {
        // The caller reads at most one byte beyond the record, so the real length is not known
        // here and is not printed.
        std::snprintf(line, sizeof line, "%s: longer than 100 bytes; only the first 100 are read\r\n", file);
        console_write(line);
    }

    // A file that ends inside a two-byte field leaves it half replaced, so the bounds are tested
    // whatever the length was.
    Settings& s = settings;
    const Settings& d = kDefaultSettings;
    if (s.port_index < 0 || s.port_index > 3) {
        say(file, "port_index", s.port_index, "0 to 3", d.port_index);
        s.port_index = d.port_index;
    }
    if (!is_speed(s.speed_code)) {
        say(file, "speed_code", s.speed_code, "300, 1200, 2400, 4800, 9600, 0 or -1", d.speed_code);
        s.speed_code = d.speed_code;
    }
    if (s.noise_level < -1 || s.noise_level > 10) {
        say(file, "noise_level", s.noise_level, "-1 to 10", d.noise_level);
        s.noise_level = d.noise_level;
    }
    // "/d=" takes no more than 30 seconds either.
    if (s.extra_delay > 30) {
        say(file, "extra_delay", s.extra_delay, "30 or less", d.extra_delay);
        s.extra_delay = d.extra_delay;
    }
    if (s.max_naks < 1) {
        say(file, "max_naks", s.max_naks, "1 or more", d.max_naks);
        s.max_naks = d.max_naks;
    }
    if (s.max_errors < 1) {
        say(file, "max_errors", s.max_errors, "1 or more", d.max_errors);
        s.max_errors = d.max_errors;
    }
    if (!is_uart_base(s.cfg_port_base)) {
        say(file, "cfg_port_base", s.cfg_port_base, "3F8h, 2F8h, 3E8h or 2E8h", d.cfg_port_base, true);
        s.cfg_port_base = d.cfg_port_base;
    }
    // The UARTs raise IRQ 4 or IRQ 3; any other vector would take over the
    // timer's, the keyboard's or DOS's and never see the port.
    if (s.cfg_irq_vector != 11 && s.cfg_irq_vector != 12) {
        // IRQ n arrives at vector 8 + n: IRQ 3 gives 0Bh and IRQ 4 gives 0Ch.
        say(file, "cfg_irq_vector", s.cfg_irq_vector, "Bh or Ch (IRQ 3 or 4)", d.cfg_irq_vector, true);
        s.cfg_irq_vector = d.cfg_irq_vector;
    }
}
