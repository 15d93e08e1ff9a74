// The keyboard controller: a queue of scan codes from the keyboard, port 0x60
// holding the last one delivered, IRQ 1 for each delivery.
#include <algorithm>

#include "platform/devices/keyboard.h"
#include "platform/devices/keyboard_internal.h"

namespace pc {

namespace {

struct Pending {
    uint8_t code;
    uint64_t earliest;  // the keyboard sends it no sooner
    uint64_t min_gap;   // nor sooner than this after the code before it
    uint8_t source_len;
    uint8_t source[kKeySourceMax];
};

// However late a code comes, the keyboard needs this long for the next one.
constexpr uint64_t kMinGapNs = 1'000'000;

constexpr size_t kQueueSize = 1024;  // codes; a keyboard that overruns this drops keys

// The BIOS's look at its buffer, after the last queued code is in or when
// host input ends: input may then be closed.
void (*settled)() = nullptr;

void notify_settled() {
    if (settled) settled();
}

struct Controller : Device {
    Pending queue[kQueueSize];
    size_t head = 0, count = 0;
    uint8_t data = 0;             // port 0x60
    uint8_t data_source_len = 0;  // the terminal's bytes behind the code in `data`
    uint8_t data_source[kKeySourceMax] = {};
    bool unacknowledged = false;  // the code in `data` waits for its acknowledge
    bool held_clear = false;      // port 0x61 bit 7 is high
    uint64_t last_delivery_ns = 0;
    bool host_eof = false;

    void reset() {
        head = count = 0;
        data = 0;
        data_source_len = 0;
        unacknowledged = held_clear = host_eof = false;
        last_delivery_ns = 0;
    }
    bool can_deliver() const { return count > 0 && !unacknowledged && !held_clear; }
    uint64_t due() const { return std::max(queue[head].earliest, last_delivery_ns + queue[head].min_gap); }
    uint64_t next_event_ns() override { return can_deliver() ? due() : UINT64_MAX; }
    void service(uint64_t now) override {
        if (!can_deliver() || due() > now) return;
        data = queue[head].code;
        data_source_len = queue[head].source_len;
        std::copy_n(queue[head].source, data_source_len, data_source);
        head = (head + 1) % kQueueSize;
        --count;
        unacknowledged = true;
        last_delivery_ns = now;
        irq_raise(1);
        irq_lower(1);
        note_activity();
        if (count == 0) notify_settled();  // the last code is in: maybe input has ended
    }
    void push(uint8_t code, uint64_t gap, const KeyStroke* source = nullptr, uint64_t min_gap = kMinGapNs) {
        if (count == kQueueSize) return;
        // Timed from the code before it, or from now when the keyboard is idle.
        uint64_t base =
            count > 0 ? queue[(head + count - 1) % kQueueSize].earliest : std::max(now_ns(), last_delivery_ns);
        Pending& p = queue[(head + count) % kQueueSize];
        p.code = code;
        p.earliest = base + gap;
        p.min_gap = min_gap;
        p.source_len = source ? source->source_len : 0;
        if (source) std::copy_n(source->source, p.source_len, p.source);
        ++count;
        reschedule();
    }
};

Controller controller;

// How a finger types: the gap between a press's codes and the hold of a key.
uint64_t scan_gap_ns = kScanGapNs;
uint64_t key_hold_ns = kKeyHoldNs;

uint8_t read_data(uint16_t, void*) { return controller.data; }
void write_data(uint16_t, uint8_t, void*) {}  // commands to the keyboard itself are not modelled

}  // namespace

namespace kbd {

void controller_init(void (*on_settled)()) {
    controller.reset();
    scan_gap_ns = kScanGapNs;
    key_hold_ns = kKeyHoldNs;
    settled = on_settled;
    map_ports(0x60, 1, read_data, write_data, nullptr);
    add_device(&controller);
}

void controller_clear_line(bool high) {
    if (high) controller.unacknowledged = false;
    if (controller.held_clear != high) {
        controller.held_clear = high;
        reschedule();
    }
}

bool host_eof() { return controller.host_eof; }

}  // namespace kbd

void keyboard_scan_code(uint8_t code, uint64_t gap_ns) { controller.push(code, gap_ns); }

void keyboard_press(const KeyStroke& k, bool burst) {
    const uint64_t gap = burst ? kBurstGapNs : scan_gap_ns;
    const uint64_t hold = burst ? kBurstGapNs : key_hold_ns;
    const uint64_t min_gap = burst ? kBurstGapNs : kMinGapNs;
    auto push = [&](uint8_t code, uint64_t after, const KeyStroke* with = nullptr) {
        controller.push(code, after, with, min_gap);
    };
    // The terminal's bytes ride on the code where the BIOS makes the key:
    // the make code, the Alt release of a keypad entry, or a lone 00h (the
    // keyboard's "no key" code) when they make no key at all.
    const KeyStroke* source = k.source_len ? &k : nullptr;
    if (k.no_key) {
        if (source) push(0x00, gap, source);
        return;
    }
    // Modifiers go down first and come up last, in the opposite order.
    static constexpr struct {
        uint8_t mod, scan;
    } kModKeys[3] = {{kModCtrl, scan::ctrl}, {kModAlt, scan::alt}, {kModShift, scan::left_shift}};
    const uint8_t mods = k.scan != 0 ? k.mods : uint8_t(k.mods | kModAlt);
    for (const auto& m : kModKeys)
        if (mods & m.mod) push(m.scan, gap);
    if (k.scan != 0) {
        push(k.scan, gap, source);
        source = nullptr;
        push(uint8_t(k.scan | scan::break_bit), hold);
    } else {
        // Alt + the decimal digits on the keypad, without leading zeros.
        char digits[4];
        int n = 0;
        uint8_t v = k.code;
        do {
            digits[n++] = char(v % 10);
            v = uint8_t(v / 10);
        } while (v != 0);
        while (n > 0) {
            uint8_t s = keypad_scan_for_digit(digits[--n]);
            push(s, gap);
            push(uint8_t(s | scan::break_bit), hold);
        }
    }
    for (int i = 2; i >= 0; --i) {
        if (!(mods & kModKeys[i].mod)) continue;
        const bool alt_entry = source && kModKeys[i].mod == kModAlt;
        push(uint8_t(kModKeys[i].scan | scan::break_bit), gap, alt_entry ? source : nullptr);
    }
}

bool keyboard_press_word(uint16_t key_word) {
    KeyStroke k;
    if (!stroke_for_key_word(key_word, k)) return false;
    keyboard_press(k);
    return true;
}

void keyboard_type(const char* text) {
    for (const char* p = text; *p; ++p) keyboard_press(stroke_for_char(uint8_t(*p)));
}

void keyboard_set_typing(uint64_t gap_ns, uint64_t hold_ns) {
    scan_gap_ns = gap_ns;
    key_hold_ns = hold_ns;
}

size_t keyboard_codes_pending() { return controller.count; }
uint8_t keyboard_data() { return controller.data; }

size_t keyboard_data_source(const uint8_t*& bytes) {
    bytes = controller.data_source;
    return controller.data_source_len;
}

void keyboard_set_host_eof(bool eof) {
    controller.host_eof = eof;
    if (!eof) set_input_closed(false);
    notify_settled();
}

}  // namespace pc
