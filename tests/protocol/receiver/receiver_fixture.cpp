#include "receiver_fixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "control/program_state.h"
#include "control/settings.h"
#include "platform/boot.h"
#include "platform/dos/dos.h"
#include "platform/devices/keyboard.h"
#include "platform/pc.h"
#include "protocol/block_size.h"
#include "protocol/packets.h"
#include "protocol/transfer.h"
#include "protocol/transfer_state.h"
#include "screen/status_screen.h"
#include "serial/serial.h"

namespace rxtest {

namespace {

std::string console_capture;
void capture_console(const uint8_t* bytes, size_t n) {
    console_capture.append(reinterpret_cast<const char*>(bytes), n);
}

uint32_t free_bytes = 0x7FFFFFFF;
int free_drive = -1;

// Function 36h with a disk of 512-byte sectors, one per cluster: the free
// bytes given, in whole sectors.
void free_space_call(pc::Regs& r) {
    free_drive = r.dl();
    uint32_t clusters = free_bytes / 512;
    uint16_t sectors = 1;
    while (clusters > 0xFFFF) {
        clusters /= 2;
        sectors = uint16_t(sectors * 2);
    }
    r.ax = sectors;
    r.bx = uint16_t(clusters);
    r.cx = 512;
    r.dx = 0xFFFF;
}

std::string free_folder;

// Function 7303h: the same free bytes, in clusters of one 512-byte sector.
void ext_free_space_call(pc::Regs& r) {
    char c;
    free_folder.clear();
    for (uint16_t i = 0; (c = char(*pc::mem(pc::far(r.ds, uint16_t(r.dx + i))))) != 0; ++i) free_folder += c;
    uint8_t record[0x2C] = {};
    auto put32 = [&](int at, uint32_t v) {
        for (int i = 0; i < 4; ++i) record[at + i] = uint8_t(v >> (8 * i));
    };
    record[0] = 0x2C;
    put32(0x04, 1);
    put32(0x08, 512);
    put32(0x0C, free_bytes / 512);
    put32(0x10, 0xFFFFFF);
    pc::copy_in(pc::far(r.es, r.di), record, sizeof record);
    r.set_carry(false);
}

}  // namespace

void ReceiverTest::set_free_bytes(uint32_t bytes) { free_bytes = bytes; }
int ReceiverTest::last_free_space_drive() { return free_drive; }
std::string ReceiverTest::last_free_space_folder() { return free_folder; }

void ReceiverTest::plant_working_file(const std::string& target, const Bytes& data, uint32_t size, uint32_t stamp) {
    std::string stem = target.substr(0, target.find('.'));
    write_file(stem + ".BAD", data);
    std::string record = "MOLVANE working file\r\n" + target + "\r\n" + std::to_string(size) + " " +
                         std::to_string(stamp) + "\r\n";
    write_file(stem + ".BAI", Bytes(record.begin(), record.end()));
}

void ReceiverTest::SetUp() {
    char templ[] = "/tmp/molvane_rx_XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    dir_ = templ;
    old_cwd_ = std::filesystem::current_path().string();
    std::filesystem::current_path(dir_);

    pc::MachineConfig cfg;
    cfg.clock = pc::ClockKind::virtual_clock;
    cfg.bell = false;
    pc::boot(cfg);
    console_capture.clear();
    pc::set_console_sink(capture_console);
    free_bytes = 0x7FFFFFFF;
    free_drive = -1;
    free_folder.clear();
    pc::dos::set_function(0x36, free_space_call);
    pc::dos::set_function(0x73, ext_free_space_call);

    reset_program_state();
    fill_timeout_table();
    console_mode = 1;
    log_on = 1;

    peer = std::make_unique<testsupport::ScriptedPeer>(1);
    open_port();
    header_byte = kOld;
    build_packets();
}

void ReceiverTest::TearDown() {
    close_port();
    peer.reset();
    std::filesystem::current_path(old_cwd_);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

int16_t ReceiverTest::receive(const char* path) {
    int16_t result = receive_file(path);
    pc::advance_ticks(2);
    return result;
}

void ReceiverTest::write_file(const std::string& name, const Bytes& content) {
    std::ofstream f(path(name), std::ios::binary);
    f.write(reinterpret_cast<const char*>(content.data()), std::streamsize(content.size()));
}

Bytes ReceiverTest::read_file(const std::string& name) const {
    std::ifstream f(path(name), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

bool ReceiverTest::exists(const std::string& name) const {
    struct stat st;
    return lstat(path(name).c_str(), &st) == 0;
}

std::string ReceiverTest::console() const { return console_capture; }

std::string ReceiverTest::screen_text(int row, int column, int width) {
    std::string text;
    for (int i = 0; i < width; ++i)
        text += char(*pc::mem(pc::far(status_target.segment, uint16_t(row * 160 + (column + i) * 2))));
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

std::string ReceiverTest::field_text(const ScreenField& f) { return screen_text(f.row, f.column, f.width); }

std::string ReceiverTest::log_text() const {
    Bytes b = read_file("tavlin.log");
    return std::string(b.begin(), b.end());
}

Bytes blocks(uint8_t header, const Bytes& data, uint32_t from, size_t block) {
    wire::SenderStream s(header, from);
    for (size_t at = from; at < data.size(); at += block) {
        size_t end = std::min(data.size(), at + block);
        s.data(Bytes(data.begin() + long(at), data.begin() + long(end))).crc();
    }
    return s.fend().bytes;
}

void ReceiverTest::script_file(const std::string& name, uint8_t header, const Bytes& data, uint32_t from, size_t block,
                               uint32_t stamp, uint8_t in_use) {
    peer->when_sent(wire::b_apto(in_use), wire::b_init(in_use, name, stamp, header, uint32_t(data.size())));
    peer->when_sent(wire::b_ack(in_use, from), blocks(header, data, from, block));
}

void ReceiverTest::new_run() {
    header_byte = kOld;
    build_packets();
}

void ReceiverTest::press_esc_at(uint32_t tick) {
    peer->at(tick, [](testsupport::ScriptedPeer&) { pc::keyboard_press(pc::scan::esc); });
}

}  // namespace rxtest
