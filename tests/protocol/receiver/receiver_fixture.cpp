/*
 * Stands in for the DOS side of a receive run and scripts the sender's answers. Two handlers
 * installed by configure() answer the free-space calls from one file-level byte count and note the
 * drive or folder asked about, which tests read back through the static accessors. The remaining
 * helpers plant leftover working files, queue the peer's packets and run the receiver.
 */
#include "receiver_fixture.h"

#include <algorithm>

#include "platform/devices/keyboard.h"
#include "platform/dos/dos.h"
#include "platform/pc.h"
#include "protocol/packets.h"
#include "protocol/transfer.h"
#include "protocol/transfer_state.h"
#include "serial/serial.h"
#include "settings/settings.h"

namespace mvtest {

namespace {

uint32_t free_bytes = 0x7FFFFFFF;
int free_drive = -1;

// Function 36h with a disk of 512-byte sectors, one per cluster: the free
// bytes given, in whole sectors.
void free_space_call(pc::Regs& r) {
    free_drive = r.dl();
    uint32_t clusters = free_bytes / 512;
    uint16_t sectors = 1;
    // AX and BX are 16 bits wide, so clusters are halved and sectors per cluster doubled until the
    // count fits. The default 0x7FFFFFFF gives 4194303 clusters, which after six halvings becomes
    // 65535 clusters of 64 sectors. Bits lost in halving round the free space down.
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
    // The total stays above the free count, which is at most 0x7FFFFF for a 32-bit byte count.
    put32(0x10, 0xFFFFFF);
    pc::copy_in(pc::far(r.es, r.di), record, sizeof record);
    r.set_carry(false);
}

}  // namespace

void ReceiverTest::set_free_bytes(uint32_t bytes) { free_bytes = bytes; }
int ReceiverTest::last_free_space_drive() { return free_drive; }
std::string ReceiverTest::last_free_space_folder() { return free_folder; }

void ReceiverTest::plant_working_file(const std::string& target, const Bytes& data, uint32_t size, uint32_t stamp) {
    // Without a dot, find returns npos and the whole name becomes the stem.
    std::string stem = target.substr(0, target.find('.'));
    write_file(stem + ".BAD", data);
    std::string record =
        "MOLVANE working file\r\n" + target + "\r\n" + std::to_string(size) + " " + std::to_string(stamp) + "\r\n";
    write_file(stem + ".BAI", Bytes(record.begin(), record.end()));
}

// Console output stays on unless a test turns it off.
void ReceiverTest::configure() {
    // These are file-level variables that outlive a test, so each setup must reset them.
    free_bytes = 0x7FFFFFFF;
    free_drive = -1;
    free_folder.clear();
    pc::dos::set_function(0x36, free_space_call);
    pc::dos::set_function(0x73, ext_free_space_call);
    fill_timeout_table();
    console_mode = 1;
    log_on = 1;
}

int16_t ReceiverTest::receive(const char* path) {
    int16_t result = receive_file(path);
    pc::advance_ticks(2);
    return result;
}

Bytes blocks(uint8_t header, const Bytes& data, uint32_t from, size_t block) {
    wire::SenderStream s(header, from);
    for (size_t at = from; at < data.size(); at += block) {
        // The last block may be short: 1500 bytes in blocks of 1000 give 1000 and 500. With `from`
        // at the end of the data, only the b_fend goes out.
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
    peer->at(tick, [](ScriptedPeer&) { pc::keyboard_press(pc::scan::esc); });
}

}  // namespace mvtest
