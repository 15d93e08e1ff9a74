// A sending MOLVANE on the virtual clock, in a directory of its own, with a
// scripted receiver on COM1. Block sizes are those of quick mode at 300 bit/s
// (128, 140, 152, ... and after a go-back (current - 12) / 2), so that the
// wire of a small file is short and known.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "support/program_test.h"
#include "support/scripted_sender.h"
#include "support/wire_packets.h"

namespace mvtest {

constexpr uint32_t kStamp = 700000000;  // modification time of the files the tests write
constexpr uint32_t kAptoTick = 25;      // after the quiet-line wait, inside the first hunt

class SenderTest : public ProgramTest {
  public:
    SenderTest() : ProgramTest("run") {}
    void SetUp() override;
    void configure() override;

    // A file under the run directory (host path relative to it), with kStamp as its time.
    void write_file(const std::string& name, const Bytes& content);

    // The receiver's start: one b_apto (asking for `name`) at kAptoTick.
    void apto_at_start(const std::string& name = "");
    // The receiver's answers to a clean transfer: b_ack at `from` for the
    // b_init, b_ack for the b_fend with `crc`.
    void ack_init(const Bytes& init, uint32_t from = 0);
    void ack_fend(uint8_t header, uint16_t crc, uint32_t size);
    // Calls f once the program has sent `count` bytes in all.
    void after_bytes(size_t count, std::function<void()> f);
    void press_esc();

    int16_t send(const char* path);

  private:
    std::vector<std::pair<size_t, std::function<void()>>> triggers_;
};

inline Bytes slice(const Bytes& b, size_t from, size_t to) {
    return Bytes(b.begin() + long(from), b.begin() + long(to));
}
// n bytes cycling through every value but `header`, then the header byte
// value at `header_at` positions: the file's rarest value, so its header byte.
Bytes file_data(size_t n, uint8_t header, const std::vector<size_t>& header_at = {});

// The stream of `data` from `from` in blocks of the given sizes, each closed by b_crc.
wire::SenderStream blocks(uint8_t header, const Bytes& data, uint32_t from, std::vector<size_t> sizes);

// Checks that sent == before + (a prefix of `abandoned`) + after, and returns
// the length of that prefix (-1 when the shape does not match).
long expect_cut(const Bytes& sent, const Bytes& before, const Bytes& abandoned, const Bytes& after);

// The b_init of a file written by write_file.
Bytes init_for(const std::string& name, uint8_t header, uint32_t size);

}  // namespace mvtest
