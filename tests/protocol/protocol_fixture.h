// Shared set-up for the protocol tests: a fresh machine on the virtual clock,
// a scripted peer on COM1 with the port open, header byte 22 stamped into the
// packets, and a private current directory for tavlin.dat.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "control/program_state.h"
#include "control/settings.h"
#include "platform/boot.h"
#include "platform/pc.h"
#include "protocol/block_size.h"
#include "protocol/packets.h"
#include "protocol/transfer_state.h"
#include "screen/status_screen.h"
#include "serial/serial.h"
#include "support/scripted_peer.h"

namespace protocol_test {

using testsupport::Bytes;
using testsupport::hex;
using testsupport::ScriptedPeer;

// CRC-16/XMODEM bit by bit, independent of crc_table.
inline uint16_t bitwise_crc(const Bytes& bytes) {
    uint16_t crc = 0;
    for (uint8_t b : bytes) {
        crc = uint16_t(crc ^ (b << 8));
        for (int i = 0; i < 8; ++i) crc = uint16_t((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}

// A whole packet as it goes on the wire: header, code, fields, CRC high byte first.
inline Bytes wire(uint8_t header, uint8_t code, const Bytes& fields) {
    Bytes b{header, code};
    b.insert(b.end(), fields.begin(), fields.end());
    const uint16_t crc = bitwise_crc(b);
    b.push_back(uint8_t(crc >> 8));
    b.push_back(uint8_t(crc & 0xFF));
    return b;
}

inline Bytes le32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }
inline Bytes cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The characters of a status field, trailing blanks dropped.
inline std::string field_text(const ScreenField& f, int extra = 0) {
    std::string s;
    const uint8_t* p = pc::mem(pc::far(0xB800, uint16_t((f.row * 80 + f.column) * 2)));
    for (int i = 0; i < f.width + extra; ++i) s += char(p[2 * i]);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    return s;
}
inline uint8_t cell_char(int row, int column) { return pc::mem(pc::far(0xB800, uint16_t((row * 80 + column) * 2)))[0]; }
inline uint8_t cell_attr(int row, int column) { return pc::mem(pc::far(0xB800, uint16_t((row * 80 + column) * 2)))[1]; }
inline Bytes screen_bytes() {
    const uint8_t* p = pc::mem(pc::far(0xB800, 0));
    return std::vector<uint8_t>(p, p + 80 * 25 * 2);
}

// Console lines written through DOS.
std::string& console_text();
void capture_console();

class ProtocolTest : public ::testing::Test {
protected:
    void SetUp() override {
        char dir_template[] = "/tmp/protocol_testXXXXXX";
        ASSERT_NE(mkdtemp(dir_template), nullptr);
        dir_ = dir_template;
        old_dir_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_);

        reset_program_state();
        pc::MachineConfig cfg;
        cfg.clock = pc::ClockKind::virtual_clock;
        cfg.bell = false;
        pc::boot(cfg);
        peer_ = std::make_unique<ScriptedPeer>(1);
        open_port();
        header_byte = 0x16;
        build_packets();
    }
    void TearDown() override {
        close_port();
        peer_.reset();
        pc::set_console_sink(nullptr);
        std::filesystem::current_path(old_dir_);
        std::filesystem::remove_all(dir_);
    }

    ScriptedPeer& peer() { return *peer_; }
    // Lets the transmitter finish: the last bytes of a packet are still in the UART when send_packet returns.
    void settle() { delay_ticks(2); }
    Bytes sent_now() {
        settle();
        Bytes b = peer_->sent();
        peer_->clear_sent();
        return b;
    }

private:
    std::unique_ptr<ScriptedPeer> peer_;
    std::filesystem::path dir_, old_dir_;
};

}  // namespace protocol_test
