// `cat` of 20 MB of text through the child's screen: feed() of what the child
// wrote in pty-sized chunks and render() of the frames the user's terminal
// gets, as the session companion does, in MB/s of the child's output. The
// companion's goal (cat of 20 MB at most twice as long as inside tmux) needs
// this part well above the terminal's own speed.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "platform/host/child_screen.h"

namespace {

constexpr size_t kTextBytes = 20u * 1000 * 1000;
constexpr size_t kChunk = 4096;  // what one read of a pty gives

// Text like a source tree's: lines of 0 to 110 characters, now and then
// UTF-8 (accents, CJK) and coloured matches like grep's.
const std::string& text() {
    static const std::string t = [] {
        std::string s;
        s.reserve(kTextBytes + 256);
        uint32_t x = 12345;
        auto next = [&x] {
            x = x * 1103515245u + 12345u;
            return (x >> 16) & 0x7FFF;
        };
        static const char* const kWords[] = {"int",    "return", "const", "std::string", "for", "(size_t", "i",
                                             "=",      "0;",     "if",    "while",       "{",   "}",       "//",
                                             "buffer", "bytes",  "the",   "line",        "->",  "nullptr", "42"};
        size_t line = 0;
        while (s.size() < kTextBytes) {
            const size_t len = next() % 111;
            std::string l;
            if (line % 20 == 7)
                l += "gr\xc3\xbc\xc3\x9f"
                     "e \xe6\x97\xa5\xe6\x9c\xac ";
            while (l.size() < len) {
                if (line % 10 == 3 && next() % 8 == 0) l += "\x1b[01;31m\x1b[K";
                l += kWords[next() % (sizeof kWords / sizeof kWords[0])];
                if (line % 10 == 3) l += "\x1b[m\x1b[K";
                l += ' ';
            }
            s += l;
            s += "\r\n";
            ++line;
        }
        return s;
    }();
    return t;
}

// Arguments: rows, columns, bytes fed between two renders (0: one render at the end).
void BM_ChildScreenCat(benchmark::State& state) {
    const int rows = int(state.range(0)), cols = int(state.range(1));
    const size_t render_every = size_t(state.range(2));
    const std::string& t = text();
    size_t frame_bytes = 0, frames = 0;
    for (auto _ : state) {
        pc::host::ChildScreen screen(rows, cols);
        size_t since = 0;
        for (size_t at = 0; at < t.size(); at += kChunk) {
            const size_t n = std::min(kChunk, t.size() - at);
            screen.feed(t.data() + at, n);
            since += n;
            if (render_every && since >= render_every) {
                frame_bytes += screen.render(false).size();
                ++frames;
                since = 0;
            }
        }
        frame_bytes += screen.render(false).size();
        ++frames;
        benchmark::DoNotOptimize(frame_bytes);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(t.size()));
    state.counters["frames"] = double(frames) / double(state.iterations());
    state.counters["frame_bytes"] = double(frame_bytes) / double(frames);
}
BENCHMARK(BM_ChildScreenCat)
    ->Args({24, 80, 4096})
    ->Args({24, 80, 65536})
    ->Args({24, 80, 0})
    ->Args({50, 200, 4096})
    ->Args({50, 200, 65536})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
