// Choosing a file's header byte: the byte value that occurs least often in it,
// so that as few data bytes as possible have to travel as b_header packets.
#include "protocol/header_byte.h"

#include <memory>
#include <new>

#include "screen/status_screen.h"

namespace {

constexpr uint8_t kDefaultHeaderByte = 22;
constexpr uint8_t kAttrHighlight = 62;

// Large reads keep the single pass close to the speed of the page cache; the
// counts, and so the choice, do not depend on the size of the pieces.
constexpr size_t kReadSize = 256 * 1024;

// Four interleaved tables let consecutive equal bytes increment different
// counters, so a run of one value does not serialise on one memory cell.
struct Counters {
    uint64_t lane[4][256];
};

void count_bytes(const uint8_t* p, size_t n, Counters& c) {
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        ++c.lane[0][p[i]];
        ++c.lane[1][p[i + 1]];
        ++c.lane[2][p[i + 2]];
        ++c.lane[3][p[i + 3]];
    }
    for (; i < n; ++i) ++c.lane[0][p[i]];
}

uint8_t rarest_value(const Counters& c) {
    auto total = [&c](int v) { return c.lane[0][v] + c.lane[1][v] + c.lane[2][v] + c.lane[3][v]; };
    uint8_t best = kDefaultHeaderByte;
    uint64_t least = total(kDefaultHeaderByte);
    // Never 0, 255 or CAN; only a strictly rarer value displaces the choice, so 22 wins ties.
    for (int v = 1; v <= 254; ++v) {
        if (v == 24) continue;
        if (total(v) < least) {
            best = uint8_t(v);
            least = total(v);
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

    show_message(field_message, "On line ...", 0);
    return best;
}
