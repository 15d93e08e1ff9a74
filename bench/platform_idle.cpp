// How much a waiting program costs the host: CPU share while polling the tick
// count, and the price of one interrupt point with nothing pending.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdio>

#include "platform/boot.h"
#include "platform/pc.h"

namespace {

double cpu_seconds() {
    rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

void report_idle_share() {
    pc::boot();  // host clock
    double cpu0 = cpu_seconds();
    uint64_t t0 = pc::now_ns();
    uint32_t start = pc::bios_ticks();
    while (pc::peek32(0x40, 0x6C) - start < 55) {  // about three seconds of waiting
    }
    double wall = double(pc::now_ns() - t0) / 1e9;
    double share = (cpu_seconds() - cpu0) / wall * 100.0;
    std::printf("waiting on the tick count for %.2f s: %.2f%% of one core (goal: under 2%%), %llu idle sleeps\n", wall,
                share, static_cast<unsigned long long>(pc::stats().idle_sleeps));
}

// note_activity keeps the idle sleep out of the measurement: this is the cost
// of the check itself, as paid by a program that is busy.
void BM_InterruptPointNothingPending(benchmark::State& state) {
    pc::boot();
    for (auto _ : state) {
        pc::note_activity();
        pc::interrupt_point();
    }
}
BENCHMARK(BM_InterruptPointNothingPending);

void BM_PortReadUnknown(benchmark::State& state) {
    pc::boot();
    for (auto _ : state) {
        pc::note_activity();
        benchmark::DoNotOptimize(pc::in8(0x300));
    }
}
BENCHMARK(BM_PortReadUnknown);

}  // namespace

int main(int argc, char** argv) {
    report_idle_share();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
