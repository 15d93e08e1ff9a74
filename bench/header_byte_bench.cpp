// choose_header_byte over a 256 MiB file that sits in the page cache: the pass
// delays the start of every file sent, so it must run near memory speed
// (goal: at least 1 GB/s).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "control/program_state.h"
#include "platform/boot.h"
#include "protocol/header_byte.h"
#include "settings/settings.h"

namespace {

constexpr size_t kFileSize = size_t(256) << 20;

struct BenchFile {
    std::FILE* file = nullptr;
    char path[64] = "/tmp/header_byte_benchXXXXXX";

    // Text-like bytes with a few values left out: the realistic case for a
    // counting pass (runs of equal bytes, a skewed histogram).
    BenchFile() {
        const int fd = mkstemp(path);
        if (fd < 0) std::abort();
        file = fdopen(fd, "w+b");
        std::vector<uint8_t> chunk(size_t(1) << 20);
        std::mt19937 rng(7);
        for (size_t i = 0; i < chunk.size(); ++i) {
            const uint32_t r = rng();
            chunk[i] = uint8_t((r & 0x300) ? 0x20 + (r % 0x5E) : (r >> 16) % 200);
        }
        for (size_t done = 0; done < kFileSize; done += chunk.size())
            if (std::fwrite(chunk.data(), 1, chunk.size(), file) != chunk.size()) std::abort();
        std::fflush(file);
    }
    ~BenchFile() {
        std::fclose(file);
        unlink(path);
    }
};

void BM_ChooseHeaderByte256MiB(benchmark::State& state) {
    reset_program_state();
    pc::boot();
    static BenchFile data;
    choose_header_byte(data.file);  // warms the page cache
    for (auto _ : state) benchmark::DoNotOptimize(choose_header_byte(data.file));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFileSize));
}
BENCHMARK(BM_ChooseHeaderByte256MiB)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_ChooseHeaderByteOneValue(benchmark::State& state) {
    // Every byte the same: the worst case for a single counter table.
    reset_program_state();
    pc::boot();
    char path[] = "/tmp/header_byte_sameXXXXXX";
    const int fd = mkstemp(path);
    std::FILE* f = fdopen(fd, "w+b");
    std::vector<uint8_t> chunk(size_t(1) << 20, 0x41);
    for (size_t done = 0; done < kFileSize; done += chunk.size()) std::fwrite(chunk.data(), 1, chunk.size(), f);
    std::fflush(f);
    choose_header_byte(f);
    for (auto _ : state) benchmark::DoNotOptimize(choose_header_byte(f));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFileSize));
    std::fclose(f);
    unlink(path);
}
BENCHMARK(BM_ChooseHeaderByteOneValue)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
