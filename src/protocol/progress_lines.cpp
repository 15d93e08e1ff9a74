#include "protocol/progress_lines.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/pc.h"
#include "protocol/transfer_state.h"
#include "settings/settings.h"

bool progress_lines_wanted = false;

namespace {

constexpr uint64_t kIntervalNs = 250'000'000;  // four lines a second at most
constexpr uint64_t kNsPerSecond = 1'000'000'000;

struct Progress {
    bool active = false;
    char name[64] = {};
    uint32_t size = 0;
    uint32_t first = 0, last = 0;  // positions at the start and most recently seen
    uint64_t started_ns = 0, written_ns = 0;
    bool written = false;
};
Progress progress;

bool wanted() { return progress_lines_wanted || (console_mode && isatty(STDERR_FILENO) == 1); }

// On a terminal the line is rewritten in place, below the console's text
// when that goes to the same terminal; elsewhere every line stays. Over the
// full screen only the last line is written, as console text, which appears
// once the screen is given back.
void write_line(const char* text, bool last) {
    if (!console_mode && pc::status_line_shares_console()) {
        if (!last) return;
        std::string line = std::string(text) + "\r\n";
        pc::console_out(reinterpret_cast<const uint8_t*>(line.data()), line.size());
        return;
    }
    if (last)
        pc::status_line_end(text);
    else
        pc::status_line(text);
}

uint64_t rate(uint64_t now) {
    uint64_t elapsed = now - progress.started_ns;
    uint32_t moved = progress.last > progress.first ? progress.last - progress.first : 0;
    return elapsed ? uint64_t(moved) * kNsPerSecond / elapsed : 0;
}

}  // namespace

void progress_line_file(const char* name, uint32_t size) {
    if (!wanted()) return;
    progress = Progress{};
    progress.active = true;
    std::snprintf(progress.name, sizeof progress.name, "%s", name);
    progress.size = size;
    progress.started_ns = pc::now_ns();
}

void progress_line_position(uint32_t position) {
    if (!progress.active) return;
    uint64_t now = pc::now_ns();
    if (!progress.written && progress.last == 0) progress.first = position;  // a resume starts past 0
    progress.last = position;
    if (progress.written && now - progress.written_ns < kIntervalNs) return;
    progress.written = true;
    progress.written_ns = now;
    uint64_t bps = rate(now);
    uint32_t left = position < progress.size ? progress.size - position : 0;
    char eta[16] = "--:--";
    if (bps) {
        uint64_t s = left / bps;
        std::snprintf(eta, sizeof eta, "%02u:%02u", unsigned(s / 60 % 100), unsigned(s % 60));
    }
    char text[160];
    std::snprintf(text, sizeof text, "%s: %lu/%lu bytes, %lu B/s, ETA %s, %d errors", progress.name,
                  (unsigned long)position, (unsigned long)progress.size, (unsigned long)bps, eta,
                  int(transfer.error_count));
    write_line(text, false);
}

void progress_line_end(int16_t result, const char* message) {
    if (!progress.active) return;
    progress.active = false;
    uint64_t now = pc::now_ns();
    uint64_t tenths = (now - progress.started_ns) / (kNsPerSecond / 10);
    char text[200];
    std::snprintf(text, sizeof text, "%s: %s (%s), %lu/%lu bytes in %lu.%lu s, %lu B/s, %d errors", progress.name,
                  result >= 0 ? "done" : "FAILED", message && *message ? message : "no message",
                  (unsigned long)progress.last, (unsigned long)progress.size, (unsigned long)(tenths / 10),
                  (unsigned long)(tenths % 10), (unsigned long)rate(now), int(transfer.error_count));
    write_line(text, true);
}
