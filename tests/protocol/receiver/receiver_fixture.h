// A receiving MOLVANE on the virtual clock, in a directory of its own, with a
// scripted sender on COM1.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/scripted_peer.h"
#include "support/scripted_sender.h"
#include "support/wire_packets.h"

struct ScreenField;

namespace rxtest {

using wire::Bytes;
constexpr uint8_t kOld = 0x16;  // the header byte every run starts with

class ReceiverTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Files in the test's directory (host names).
    void write_file(const std::string& name, const Bytes& content);
    Bytes read_file(const std::string& name) const;
    bool exists(const std::string& name) const;
    std::string path(const std::string& name) const { return dir_ + "/" + name; }

    // What DOS reports as free on every drive, and the drive (36h) or folder
    // (7303h) last asked about.
    static void set_free_bytes(uint32_t bytes);
    static int last_free_space_drive();
    static std::string last_free_space_folder();

    // A working file left by an earlier attempt at `target`, with the record
    // that says it belongs to that name, size and time stamp.
    void plant_working_file(const std::string& target, const Bytes& data, uint32_t size, uint32_t stamp = 1);

    // Console output of the run (console_mode is on unless a test turns it off).
    std::string console() const;
    // The text of a status field as video memory shows it, trailing spaces cut.
    static std::string field_text(const ScreenField& f);
    static std::string screen_text(int row, int column, int width);

    // receive_file, and then time for the UART to put its last bytes on the line.
    int16_t receive(const char* path = nullptr);

    Bytes sent() const { return Bytes(peer->sent()); }
    // The lines of tavlin.log.
    std::string log_text() const;
    // ESC pressed at this tick.
    void press_esc_at(uint32_t tick);

    // The sender's side of one whole file: b_init for the b_apto, then for the
    // b_ack at `from` the data in blocks, each closed by b_crc, and b_fend.
    // Packets before the b_ack go under `in_use`, the header byte the run has in use.
    void script_file(const std::string& name, uint8_t header, const Bytes& data, uint32_t from = 0, size_t block = 1000,
                     uint32_t stamp = 1000, uint8_t in_use = kOld);
    // A new transfer run: the header byte back to 22.
    static void new_run();

    std::unique_ptr<testsupport::ScriptedPeer> peer;
    std::string dir_;
    std::string old_cwd_;
};

// Expected wire bytes, one packet after another.
inline Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) wire::append(all, p);
    return all;
}
// The data from `from` on in blocks, each closed by b_crc, then b_fend.
Bytes blocks(uint8_t header, const Bytes& data, uint32_t from = 0, size_t block = 1000);

inline Bytes repeat(const Bytes& b, int n) {
    Bytes all;
    for (int i = 0; i < n; ++i) wire::append(all, b);
    return all;
}

}  // namespace rxtest
