#include "sender_fixture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "control/program_state.h"
#include "control/settings.h"
#include "platform/boot.h"
#include "platform/devices/keyboard.h"
#include "platform/pc.h"
#include "protocol/block_size.h"
#include "protocol/packets.h"
#include "protocol/transfer.h"
#include "protocol/transfer_state.h"
#include "screen/status_screen.h"
#include "serial/serial.h"

namespace txtest {

namespace {

std::string console_capture;
void capture_console(const uint8_t* bytes, size_t n) {
    console_capture.append(reinterpret_cast<const char*>(bytes), n);
}

}  // namespace

void SenderTest::SetUp() {
    char templ[] = "/tmp/molvane_tx_XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    dir_ = templ;
    run_dir_ = dir_ + "/run";
    std::filesystem::create_directory(run_dir_);
    old_cwd_ = std::filesystem::current_path().string();
    std::filesystem::current_path(run_dir_);

    pc::MachineConfig cfg;
    cfg.clock = pc::ClockKind::virtual_clock;
    cfg.bell = false;
    pc::boot(cfg);
    console_capture.clear();
    pc::set_console_sink(capture_console);

    reset_program_state();
    fill_timeout_table();
    console_mode = 1;
    log_on = 1;
    settings.block_mode = 'q';
    baud = 300;

    peer = std::make_unique<testsupport::ScriptedPeer>(1);
    peer->on_byte([this](testsupport::ScriptedPeer& p, const testsupport::SentByte&) {
        size_t count = p.sent_log().size();
        for (auto& [at, f] : triggers_)
            if (at == count && f) std::exchange(f, nullptr)();
    });
    open_port();
    header_byte = kOld;
    build_packets();
}

void SenderTest::TearDown() {
    close_port();
    peer.reset();
    std::filesystem::current_path(old_cwd_);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

void SenderTest::write_file(const std::string& name, const Bytes& content) {
    std::string p = path(name);
    {
        std::ofstream f(p, std::ios::binary);
        f.write(reinterpret_cast<const char*>(content.data()), std::streamsize(content.size()));
    }
    struct timespec times[2] = {{kStamp, 0}, {kStamp, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
}

void SenderTest::apto_at_start(const std::string& name) { peer->feed_at(kAptoTick, wire::b_apto(kOld, name)); }

void SenderTest::ack_init(const Bytes& init, uint32_t from) { peer->when_sent(init, wire::b_ack(kOld, from)); }

void SenderTest::ack_fend(uint8_t header, uint16_t crc, uint32_t size) {
    peer->when_sent(wire::b_fend(header, crc), wire::b_ack(header, size));
}

void SenderTest::after_bytes(size_t count, std::function<void()> f) { triggers_.emplace_back(count, std::move(f)); }

void SenderTest::press_esc() { pc::keyboard_press(pc::scan::esc); }

int16_t SenderTest::send(const char* p) {
    int16_t result = send_file(p);
    // The last bytes handed to the UART are still on their way: let them go out.
    pc::advance_ticks(1);
    return result;
}

std::string SenderTest::console() const { return console_capture; }

std::string SenderTest::log_text() const {
    std::ifstream f(path("tavlin.log"), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

std::string SenderTest::field_text(const ScreenField& f) {
    std::string text;
    for (int i = 0; i < f.width; ++i)
        text += char(*pc::mem(pc::far(status_target.segment, uint16_t(f.row * 160 + (f.column + i) * 2))));
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

Bytes file_data(size_t n, uint8_t header, const std::vector<size_t>& header_at) {
    Bytes data;
    uint8_t v = 0;
    while (data.size() + header_at.size() < n) {
        if (v != header) data.push_back(v);
        v = uint8_t(v + 1);
    }
    for (size_t at : header_at) data.insert(data.begin() + long(at), header);  // ascending positions
    return data;
}

wire::SenderStream blocks(uint8_t header, const Bytes& data, uint32_t from, std::vector<size_t> sizes) {
    wire::SenderStream s(header, from);
    size_t at = from;
    for (size_t size : sizes) {
        s.data(slice(data, at, at + size)).crc();
        at += size;
    }
    return s;
}

long expect_cut(const Bytes& sent, const Bytes& before, const Bytes& abandoned, const Bytes& after) {
    bool fits =
        sent.size() >= before.size() + after.size() && sent.size() - before.size() - after.size() <= abandoned.size();
    EXPECT_TRUE(fits) << "sent " << sent.size() << " bytes: " << wire::hex(sent);
    if (!fits) return -1;
    size_t cut = sent.size() - before.size() - after.size();
    Bytes head = slice(sent, 0, before.size());
    Bytes middle = slice(sent, before.size(), before.size() + cut);
    Bytes tail = slice(sent, before.size() + cut, sent.size());
    EXPECT_EQ(wire::hex(head), wire::hex(before));
    EXPECT_EQ(wire::hex(middle), wire::hex(slice(abandoned, 0, cut)));
    EXPECT_EQ(wire::hex(tail), wire::hex(after));
    bool ok = head == before && middle == slice(abandoned, 0, cut) && tail == after;
    return ok ? long(cut) : -1;
}

Bytes init_for(const std::string& name, uint8_t header, uint32_t size) {
    return wire::b_init(kOld, name, kStamp, header, size);
}

}  // namespace txtest
