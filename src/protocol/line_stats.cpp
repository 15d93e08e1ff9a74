// Reading and updating the line statistics in tavlin.dat.
#include "protocol/line_stats.h"

#include <unistd.h>

#include <cctype>

#include "dos_client/dos_client.h"
#include "protocol/block_size.h"
#include "protocol/packets.h"
#include "protocol/transfer_state.h"
#include "serial/serial.h"

namespace {

// The numbers sit at the start of the file; a line longer than this is not ours.
constexpr size_t kReadLimit = 256;

constexpr uint32_t kDefaultSeconds = 300, kDefaultErrors = 1;
constexpr uint16_t kDefaultRuns = 1;

// One unsigned decimal number as %lu reads it (blanks first, an optional '+'),
// saturated at `max`. False when no digit is there.
bool parse_number(const char*& p, const char* end, uint64_t max, uint64_t& value) {
    while (p < end && std::isspace(static_cast<unsigned char>(*p))) ++p;
    if (p < end && *p == '+') ++p;
    if (p == end || !std::isdigit(static_cast<unsigned char>(*p))) return false;
    uint64_t v = 0;
    for (; p < end && std::isdigit(static_cast<unsigned char>(*p)); ++p) {
        v = v * 10 + uint64_t(*p - '0');
        if (v > max) v = max + 1;  // stays above max however many digits follow
    }
    value = v > max ? max : v;
    return true;
}

}  // namespace

// Through the DOS view of the files, as every other file of the program.
std::FILE* open_line_stats(const char* mode) { return dos_fopen(kLineStatsFile, mode); }

int read_line_stats(std::FILE* f, uint32_t& seconds, uint32_t& errors, uint16_t& runs) {
    char text[kReadLimit];
    const size_t got = std::fread(text, 1, sizeof text, f);
    const char* p = text;
    const char* end = text + got;
    uint64_t v = 0;
    if (!parse_number(p, end, UINT32_MAX, v)) return 0;
    seconds = uint32_t(v);
    if (!parse_number(p, end, UINT32_MAX, v)) return 1;
    errors = uint32_t(v);
    if (!parse_number(p, end, UINT16_MAX, v)) return 2;
    runs = uint16_t(v);
    return 3;
}

LineStatsText format_line_stats(uint32_t seconds, uint32_t errors, uint16_t runs) {
    LineStatsText out{};
    out.length = std::snprintf(out.text, sizeof out.text, "%-10lu %-10lu %-5u\r\n", (unsigned long)seconds,
                               (unsigned long)errors, unsigned(runs));
    return out;
}

void update_line_stats() {
    // Without the line speed the run's time on the line is unknown; its errors
    // alone would make the line look noisier than it is, so nothing is recorded.
    const uint16_t speed = uint16_t(baud);
    if (speed == 0) return;

    uint32_t seconds = kDefaultSeconds, errors = kDefaultErrors;
    uint16_t runs = kDefaultRuns;
    std::FILE* f = open_line_stats("r+b");
    if (f) {
        uint32_t s = 0, e = 0;
        uint16_t r = 0;
        // A file whose three numbers cannot all be read holds no history worth adding to.
        if (read_line_stats(f, s, e, r) == 3) {
            seconds = s;
            errors = e;
            runs = r;
        }
    } else {
        f = open_line_stats("wb");
        if (!f) return;
    }

    const uint32_t last_position = get_le32(packets.b_crc + kPositionField);
    const uint64_t bytes = last_position > transfer.start_offset ? uint64_t(last_position - transfer.start_offset) : 0;
    errors = saturate32(uint64_t(errors) + uint16_t(transfer.error_count));
    seconds = saturate32(uint64_t(seconds) + bytes * 10 / speed);
    if (runs < UINT16_MAX) ++runs;

    const LineStatsText line = format_line_stats(seconds, errors, runs);
    std::rewind(f);
    const bool written = std::fwrite(line.text, 1, size_t(line.length), f) == size_t(line.length);
    // A longer line left over from before must not trail the new one.
    if (written && std::fflush(f) == 0) {
        [[maybe_unused]] const int ignored = ftruncate(fileno(f), line.length);
    }
    std::fclose(f);
}
