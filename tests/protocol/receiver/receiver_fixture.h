// A receiving MOLVANE on the virtual clock, in a directory of its own, with a
// scripted sender on COM1.
#pragma once

#include <cstdint>
#include <string>

#include "support/program_test.h"
#include "support/scripted_sender.h"
#include "support/wire_packets.h"

namespace mvtest {

class ReceiverTest : public ProgramTest {
  protected:
    void configure() override;

    // What DOS reports as free on every drive, and the drive (36h) or folder
    // (7303h) last asked about.
    static void set_free_bytes(uint32_t bytes);
    static int last_free_space_drive();
    static std::string last_free_space_folder();

    // A working file left by an earlier attempt at `target`, with the record
    // that says it belongs to that name, size and time stamp.
    void plant_working_file(const std::string& target, const Bytes& data, uint32_t size, uint32_t stamp = 1);

    // receive_file, and then time for the UART to put its last bytes on the line.
    int16_t receive(const char* path = nullptr);

    // ESC pressed at this tick.
    void press_esc_at(uint32_t tick);

    // The sender's side of one whole file: b_init for the b_apto, then for the
    // b_ack at `from` the data in blocks, each closed by b_crc, and b_fend.
    // Packets before the b_ack go under `in_use`, the header byte the run has in use.
    void script_file(const std::string& name, uint8_t header, const Bytes& data, uint32_t from = 0, size_t block = 1000,
                     uint32_t stamp = 1000, uint8_t in_use = kOld);
    // A new transfer run: the header byte back to 22.
    static void new_run();
};

// The data from `from` on in blocks, each closed by b_crc, then b_fend.
Bytes blocks(uint8_t header, const Bytes& data, uint32_t from = 0, size_t block = 1000);

inline Bytes repeat(const Bytes& b, int n) {
    Bytes all;
    for (int i = 0; i < n; ++i) append(all, b);
    return all;
}

}  // namespace mvtest
