/*
 * Runs send_file on the virtual clock against a scripted receiver and builds the byte streams its
 * result is compared with. The answer helpers only queue what the peer will send, at a tick or
 * once given bytes have gone out, so a test calls them before send. SetUp ties the peer's per-byte
 * callback to the functions registered with after_bytes. The free functions compute the expected
 * wire from the same data, and expect_cut allows for a stream broken off at an unpredictable byte.
 */
#include "sender_fixture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/devices/keyboard.h"
#include "platform/pc.h"
#include "protocol/transfer.h"
#include "serial/serial.h"
#include "settings/settings.h"

namespace mvtest {

void SenderTest::configure() {
    fill_timeout_table();
    console_mode = 1;
    log_on = 1;
    settings.block_mode = 'q';
    baud = 300;
}

void SenderTest::SetUp() {
    ProgramTest::SetUp();
    peer->on_byte([this](ScriptedPeer& p, const SentByte&) {
        size_t count = p.sent_log().size();
        // The match is on the exact count, so a function registered for a count already passed
        // does not run. It runs inside this loop over triggers_ and must not call after_bytes,
        // which could reallocate the vector.
        for (auto& [at, f] : triggers_)
            if (at == count && f) std::exchange(f, nullptr)();
    });
}

void SenderTest::write_file(const std::string& name, const Bytes& content) {
    ProgramTest::write_file(name, content);
    std::string p = path(name);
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

Bytes file_data(size_t n, uint8_t header, const std::vector<size_t>& header_at) {
    Bytes data;
    uint8_t v = 0;
    while (data.size() + header_at.size() < n) {
        // Skipping one value makes the cycle 255 bytes long: with header 0x16, data[22] is 0x17
        // and data[255] is 0 again.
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
    // The size test comes first because the subtraction is unsigned: a stream shorter than before
    // + after would wrap to a huge cut.
    bool fits =
        sent.size() >= before.size() + after.size() && sent.size() - before.size() - after.size() <= abandoned.size();
    EXPECT_TRUE(fits) << "sent " << sent.size() << " bytes: " << hex(sent);
    if (!fits) return -1;
    size_t cut = sent.size() - before.size() - after.size();
    Bytes head = slice(sent, 0, before.size());
    Bytes middle = slice(sent, before.size(), before.size() + cut);
    Bytes tail = slice(sent, before.size() + cut, sent.size());
    EXPECT_EQ(hex(head), hex(before));
    EXPECT_EQ(hex(middle), hex(slice(abandoned, 0, cut)));
    EXPECT_EQ(hex(tail), hex(after));
    // EXPECT_EQ does not stop the function, so the comparison is repeated for the result. A cut of
    // 0 is a valid match.
    bool ok = head == before && middle == slice(abandoned, 0, cut) && tail == after;
    return ok ? long(cut) : -1;
}

Bytes init_for(const std::string& name, uint8_t header, uint32_t size) {
    return wire::b_init(kOld, name, kStamp, header, size);
}

}  // namespace mvtest
