// The cost of one byte on each path it takes through the machine and the
// driver, on the host clock over a line that always has a byte and always
// takes one (no system call, no waiting): UART receive register, the receive
// interrupt into the ring, serial_get, one pass of serial_get's wait, the
// receiver's per-byte stream path, serial_put and the sender's per-byte
// stream path.
#include <benchmark/benchmark.h>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <thread>

#include "settings/settings.h"
#include "platform/boot.h"
#include "platform/devices/line.h"
#include "platform/host/line_open.h"
#include "platform/pc.h"
#include "protocol/packets.h"
#include "screen/bios_services.h"
#include "serial/serial.h"

namespace {

class EndlessLine final : public pc::LineBackend {
  public:
    EndlessLine() {
        counts_send_moves = true;  // sending moves none of its events
        counts_modem_moves = true;  // its modem lines never change, as the host lines tell
    }
    pc::ModemIn modem_in(uint64_t) override { return {}; }
    int receive(uint64_t) override { return next_++ & 0xFF; }
    bool send(uint8_t, uint64_t) override { return true; }
    bool wants_pacing() const override { return false; }
    // Once, to start: after that the UART looks for the next byte itself.
    uint64_t next_event_ns() override { return next_ == 0 ? 0 : UINT64_MAX; }

  private:
    unsigned next_ = 0;
};

// A receiver that stays silent while all goes well: the sender's line.
class SilentLine final : public pc::LineBackend {
  public:
    SilentLine() {
        counts_send_moves = true;
        input_only_through_service = true;
        counts_modem_moves = true;
    }
    pc::ModemIn modem_in(uint64_t) override { return {}; }
    int receive(uint64_t) override { return pc::kRxNone; }
    bool send(uint8_t, uint64_t) override { return true; }
    bool wants_pacing() const override { return false; }
};

void boot_with(std::unique_ptr<pc::LineBackend> line, bool open) {
    pc::boot();
    reset_settings_state();
    reset_serial_state();
    fill_timeout_table();
    pc::set_line_pacing(false);
    pc::attach_line(1, std::move(line));
    if (open) open_port();
}

void boot_endless(bool open) { boot_with(std::make_unique<EndlessLine>(), open); }

void per_byte(benchmark::State& state) {
    state.SetItemsProcessed(int64_t(state.iterations()));
    state.counters["ns/byte"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The UART alone: the program polls LSR and reads the data register.
void BM_UartReceiveRegister(benchmark::State& state) {
    boot_endless(false);
    for (auto _ : state) {
        while (!(pc::in8(uart_ports.lsr) & 0x01)) {}
        benchmark::DoNotOptimize(pc::in8(uart_ports.data));
    }
    per_byte(state);
}
BENCHMARK(BM_UartReceiveRegister);

// The receive interrupt fills the ring; the foreground only empties it.
void BM_InterruptIntoRing(benchmark::State& state) {
    boot_endless(true);
    for (auto _ : state) {
        while (rx_ring.head == rx_ring.tail) pc::interrupt_point();
        rx_flush();
    }
    close_port();
    per_byte(state);
}
BENCHMARK(BM_InterruptIntoRing);

// The interrupt, the ring and serial_get: the byte input of every protocol loop.
void BM_SerialGet(benchmark::State& state) {
    boot_endless(true);
    for (auto _ : state) {
        if (serial_get(18) != 0) state.SkipWithError("no byte");
        benchmark::DoNotOptimize(last_byte);
    }
    close_port();
    per_byte(state);
}
BENCHMARK(BM_SerialGet);

// One pass of serial_get's wait while the ring is empty (a long deadline:
// tick count, carrier through the MSR, the keyboard through int 16h).
void BM_SerialGetWaitPass(benchmark::State& state) {
    boot_endless(false);
    start_deadline(270);
    for (auto _ : state) {
        pc::note_activity();  // keep the idle sleep out: this is the pass itself
        benchmark::DoNotOptimize(ticks_since(deadline_mark));
        benchmark::DoNotOptimize(pc::in8(uart_ports.msr));
        benchmark::DoNotOptimize(esc_pressed());
    }
    per_byte(state);
}
BENCHMARK(BM_SerialGetWaitPass);

// The three calls of that pass one by one: the ESC poll (int 16h, then the
// DOS idle int 28h), the carrier test (the MSR) and the tick count.
template <typename Call>
void one_wait_call(benchmark::State& state, Call call) {
    boot_endless(false);
    carrier_check = 1;
    for (auto _ : state) {
        pc::note_activity();
        benchmark::DoNotOptimize(call());
    }
    per_byte(state);
}
void BM_EscPoll(benchmark::State& state) { one_wait_call(state, esc_pressed); }
BENCHMARK(BM_EscPoll);
void BM_CarrierTest(benchmark::State& state) { one_wait_call(state, carrier_ok); }
BENCHMARK(BM_CarrierTest);
void BM_TickCount(benchmark::State& state) { one_wait_call(state, tick_count); }
BENCHMARK(BM_TickCount);

// What the receiver's data stream does for each raw data byte: serial_get,
// the running CRC, the ESC poll and the carrier test.
void BM_ReceiveStreamByte(benchmark::State& state) {
    boot_endless(true);
    carrier_check = 1;
    uint16_t crc = 0;
    for (auto _ : state) {
        if (serial_get(timeout_table[15]) != 0) state.SkipWithError("no byte");
        crc = crc_update(crc, last_byte);
        benchmark::DoNotOptimize(esc_pressed());
        benchmark::DoNotOptimize(carrier_ok());
    }
    benchmark::DoNotOptimize(crc);
    close_port();
    per_byte(state);
}
BENCHMARK(BM_ReceiveStreamByte);

// The sender's byte output, unpaced: THRE poll and the data register.
void BM_SerialPut(benchmark::State& state) {
    boot_endless(true);
    uint8_t b = 0;
    for (auto _ : state) serial_put(b++);
    close_port();
    per_byte(state);
}
BENCHMARK(BM_SerialPut);

// serial_put unpaced over a host socket whose far end a second thread reads
// as fast as it can: the line's buffer and its writes included.
void BM_SerialPutSocket(benchmark::State& state) {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) {
        state.SkipWithError("socketpair");
        return;
    }
    std::atomic<bool> done{false};
    std::thread reader([&] {
        static uint8_t buf[256 * 1024];
        while (read(sv[1], buf, sizeof buf) > 0) {}
        done = true;
    });
    pc::boot();
    reset_settings_state();
    reset_serial_state();
    fill_timeout_table();
    pc::set_line_pacing(false);
    pc::attach_line(1, pc::host::line_from_fd(1, sv[0], "115200"));
    open_port();
    uint8_t b = 0;
    for (auto _ : state) serial_put(b++);
    close_port();
    pc::detach_line(1);  // drains and closes the socket: the reader sees its end
    reader.join();
    close(sv[1]);
    per_byte(state);
}
BENCHMARK(BM_SerialPutSocket);

// What the sender's data stream does for each data byte: serial_put, the
// running CRC, the ESC poll, the carrier test and the look for an answer.
void BM_SendStreamByte(benchmark::State& state) {
    boot_with(std::make_unique<SilentLine>(), true);
    carrier_check = 1;
    uint16_t crc = 0;
    uint8_t b = 0;
    for (auto _ : state) {
        serial_put(b);
        crc = crc_update(crc, b++);
        benchmark::DoNotOptimize(esc_pressed());
        benchmark::DoNotOptimize(carrier_ok());
        benchmark::DoNotOptimize(rx_empty());
    }
    benchmark::DoNotOptimize(crc);
    close_port();
    per_byte(state);
}
BENCHMARK(BM_SendStreamByte);

}  // namespace

BENCHMARK_MAIN();
