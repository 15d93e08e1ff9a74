// Choosing a file's header byte: the byte value that occurs least often in it,
// so that as few data bytes as possible have to travel as b_header packets.
#include "protocol/header_byte.h"

#include <cstring>
#include <memory>
#include <new>

#include "screen/status_screen.h"

namespace {

constexpr uint8_t kDefaultHeaderByte = 22;
constexpr uint8_t kAttrHighlight = 62;

// Large reads keep the single pass close to the speed of the page cache; the
// counts, and so the choice, do not depend on the size of the pieces.
constexpr size_t kReadSize = 64 * 1024;

// Four interleaved 32-bit tables let neighbouring equal bytes increment
// different counters, so a run of one value does not wait on one memory cell;
// after each read they are added into 64-bit totals (a read is far below 2^32
// bytes, and the totals hold for any file length).
struct Counters {
    uint32_t lane[4][256];
    uint64_t total[256];
};

void count_bytes(const uint8_t* p, size_t n, Counters& c) {
    size_t i = 0;
    // Whole words are loaded, so the counter stores never make the bytes be read again.
    for (; i + 16 <= n; i += 16) {
        uint64_t w, v;
        std::memcpy(&w, p + i, sizeof w);
        std::memcpy(&v, p + i + 8, sizeof v);
        ++c.lane[0][w & 0xFF];
        ++c.lane[1][v & 0xFF];
        ++c.lane[2][(w >> 8) & 0xFF];
        ++c.lane[3][(v >> 8) & 0xFF];
        ++c.lane[0][(w >> 16) & 0xFF];
        ++c.lane[1][(v >> 16) & 0xFF];
        ++c.lane[2][(w >> 24) & 0xFF];
        ++c.lane[3][(v >> 24) & 0xFF];
        ++c.lane[0][(w >> 32) & 0xFF];
        ++c.lane[1][(v >> 32) & 0xFF];
        ++c.lane[2][(w >> 40) & 0xFF];
        ++c.lane[3][(v >> 40) & 0xFF];
        ++c.lane[0][(w >> 48) & 0xFF];
        ++c.lane[1][(v >> 48) & 0xFF];
        ++c.lane[2][w >> 56];
        ++c.lane[3][v >> 56];
    }
    for (; i < n; ++i) ++c.lane[0][p[i]];
    for (int b = 0; b < 256; ++b) {
        c.total[b] += uint64_t(c.lane[0][b]) + c.lane[1][b] + c.lane[2][b] + c.lane[3][b];
        c.lane[0][b] = c.lane[1][b] = c.lane[2][b] = c.lane[3][b] = 0;
    }
}

uint8_t rarest_value(const Counters& c) {
    uint8_t best = kDefaultHeaderByte;
    uint64_t least = c.total[kDefaultHeaderByte];
    // Never 0, 255 or CAN; only a strictly rarer value displaces the choice, so 22 wins ties.
    for (int v = 1; v <= 254; ++v) {
        if (v == 24) continue;
        if (c.total[v] < least) {
            best = uint8_t(v);
            least = c.total[v];
        }
    }
    return best;
}

}  // namespace

uint8_t choose_header_byte(std::FILE* file) {
    show_message(field_message, "Header determination... ", kAttrHighlight);

    uint8_t best = kDefaultHeaderByte;
    std::unique_ptr<Counters> counters(new (std::nothrow) Counters());
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kReadSize]);
    if (counters && buffer && file) {
        std::rewind(file);
        // A read error ends the pass like the end of the file: the choice is made from what was counted.
        for (;;) {
            const size_t got = std::fread(buffer.get(), 1, kReadSize, file);
            if (got == 0) break;
            count_bytes(buffer.get(), got, *counters);
        }
        best = rarest_value(*counters);
    }

    show_message(field_message, "On line ...", kAttrField);
    return best;
}
