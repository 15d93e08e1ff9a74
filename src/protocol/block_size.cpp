// Block sizes: quick mode grows by a step per good block and halves on a
// go-back; calculated mode takes the square root of ten times the expected
// bytes between two errors.
#include "protocol/block_size.h"

#include "protocol/line_stats.h"
#include "protocol/transfer_state.h"
#include "screen/status_screen.h"
#include "serial/serial.h"
#include "settings/settings.h"

BlockStats block_stats;

// Seconds per error at noise levels 0 to 10; a higher level puts errors closer together.
const uint16_t noise_table[11] = {3495, 600, 450, 300, 240, 180, 150, 120, 90, 60, 30};

namespace {

constexpr int16_t kMaxBlock = 4096;
constexpr uint8_t kSmallLimit = 80, kSmallAfterWarning = 60;
constexpr uint16_t kAttrAlarm = 60;
constexpr uint16_t kWarningPause = 54;
constexpr int8_t kFallbackNoise = 5;
constexpr int8_t kNoisiest = 10;

// baud is kept signed; as a speed it is a plain 16-bit count.
uint16_t line_speed() { return uint16_t(baud); }
uint32_t errors_so_far() { return uint16_t(transfer.error_count); }

// Raises a size below min_block to that minimum and counts such small sizes in a row; one size
// that reaches the minimum clears the count.
int16_t apply_minimum_rule(int32_t size, int16_t phase) {
    if (size >= block_stats.min_block) {
        block_stats.small_count = 0;
        return int16_t(size);
    }
    ++block_stats.small_count;
    if (block_stats.small_count < kSmallLimit) return block_stats.min_block;
    if (phase == -1) {
        show_message(field_message, "Too noise...", kAttrAlarm);
        delay_ticks(kWarningPause);
        // Restarting at 60 instead of 0 brings the next warning after 20 further small sizes, not
        // 80.
        block_stats.small_count = kSmallAfterWarning;
    } else {
        block_stats.small_count = 0;
    }
    return block_stats.min_block;
}

int32_t quick_size(int16_t current, int16_t phase) {
    const uint16_t speed = line_speed();
    if (phase == 1) {
        block_stats.small_count = 0;
        switch (speed) {
        case 300: block_stats.min_block = 12; return 128;
        case 1200: block_stats.min_block = 48; return 256;
        case 2400: block_stats.min_block = 96; return 512;
        default: block_stats.min_block = 256; return 1024;
        }
    }
    const int16_t min = block_stats.min_block;
    // At 2400 a current size of 512 gives (512 - 96) / 2 = 208; 200 gives 52, which
    // apply_minimum_rule lifts to 96 and counts as small.
    if (phase == -1) return current < min ? min : (int32_t(current) - min) >> 1;
    const int32_t cap = speed == 300 ? 512 : speed == 1200 ? 2048 : kMaxBlock;
    const int32_t size = int32_t(current) + block_stats.min_block;
    return size > cap ? cap : size;
}

void load_statistics() {
    const int8_t level = settings.noise_level;
    if (level >= 0) {
        // Only a settings file can bring a level above the table; the status
        // screen shows it as "high", so it counts as the noisiest level.
        block_stats.stat_seconds = noise_table[level > kNoisiest ? kNoisiest : level];
        block_stats.stat_errors = 1;
        block_stats.stat_runs = 1;
        return;
    }
    std::FILE* f = open_line_stats("rb");
    if (!f) {
        // While this level stays set, later loads take the table branch above and do not look for
        // the file.
        settings.noise_level = kFallbackNoise;
        block_stats.stat_seconds = noise_table[kFallbackNoise];
        block_stats.stat_errors = 1;
        block_stats.stat_runs = 1;
        return;
    }
    read_line_stats(f, block_stats.stat_seconds, block_stats.stat_errors, block_stats.stat_runs);
    std::fclose(f);
    // Both counts are divisors in start_calculated, so a zero from the file must not get through.
    if (block_stats.stat_errors == 0) block_stats.stat_errors = 1;
    if (block_stats.stat_runs == 0) block_stats.stat_runs = 1;
}

void start_calculated() {
    block_stats.small_count = 0;
    switch (line_speed()) {
    case 300: block_stats.min_block = 12; break;
    case 1200: block_stats.min_block = 48; break;
    case 2400: block_stats.min_block = 96; break;
    default: block_stats.min_block = 128; break;
    }
    load_statistics();
    // Exact in 64 bits and saturated: years of statistics at a high speed must
    // not wrap into a tiny expectation.
    BlockStats& b = block_stats;
    // Ten line bits carry one byte: 2400 baud with 180 seconds and 1 error gives 43200 bytes per
    // error.
    b.bytes_per_error = saturate32(uint64_t(line_speed()) * b.stat_seconds / (10 * uint64_t(b.stat_errors)));
    // Average errors per run, kept tenfold so that integer division retains one decimal.
    b.usual_errors = saturate32(10 * uint64_t(b.stat_errors) / b.stat_runs);
}

int32_t calculated_size(uint32_t position) {
    const uint64_t e = errors_so_far();
    const uint64_t hundred = 100 * e;
    const uint64_t usual = block_stats.usual_errors;
    // History counts while this transfer's errors lie between 0.3 and 1.7 times the average: at 10
    // per run, usual is 100 and 3 to 17 errors pass. Zero errors must pass too, since the other
    // branch divides by e.
    const bool trust_history = e == 0 || (3 * usual <= hundred && hundred <= 17 * usual);
    const uint64_t done = position > transfer.start_offset ? position - transfer.start_offset : 0;
    const uint64_t q = trust_history ? (done + block_stats.bytes_per_error) * 10 / (e + 1) : done * 10 / e;
    const uint32_t root = isqrt(saturate32(q));
    return root > uint32_t(kMaxBlock) ? kMaxBlock : int32_t(root);
}

}  // namespace

// Newton's iteration, ended once b and value / b differ by at most 1, so the result can be one
// above the rounded-down root: 8 gives 3, and 0 gives 1.
uint32_t isqrt(uint32_t value) {
    uint64_t b = 2;
    for (;;) {
        const uint64_t c = value / b;
        const uint64_t d = c > b ? c - b : b - c;
        if (d <= 1) return uint32_t(b);
        b = (b + c) / 2;
        if (b == 0) return 0;
    }
}

// A transfer has to open with phase 1, which sets min_block and, in calculated mode, loads the
// statistics that later calls use.
int16_t next_block_size(uint32_t position, int16_t current, int16_t phase) {
    int32_t size;
    if (settings.block_mode == 'q') {
        size = quick_size(current, phase);
    } else {
        if (phase == 1) start_calculated();
        size = calculated_size(position);
    }
    return apply_minimum_rule(size, phase);
}

void reset_block_size_state() { block_stats = BlockStats{}; }
