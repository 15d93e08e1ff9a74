/*
 * Reads stdin, turns its bytes into key strokes and passes them one at a time to the machine's
 * keyboard. service() is the whole path: read_some() decodes, the prefix filter goes over the
 * strokes when it is on, push() queues them and feed() presses the one at the head when the
 * keyboard can take it. Once stdin has ended and the queue is empty, feed() reports the end of
 * input, once per init. The state sits in one static device, which host_keyboard_init() resets.
 */
#include "platform/host/host_keyboard.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/bios/bios.h"
#include "platform/devices/keyboard.h"
#include "platform/host/key_decoder.h"
#include "platform/host/prefix_key.h"
#include "platform/host/terminal.h"

namespace pc::host {

namespace {

constexpr size_t kQueueSize = 512;

struct HostKeyboard : pc::Device {
    bool active = false;
    bool terminal = false;
    bool eof = false;
    bool eof_reported = false;
    bool last_was_cr = false;
    KeyDecoder decoder;
    bool prefix_on = false;
    PrefixKey prefix;
    pc::KeyStroke queue[kQueueSize];
    size_t head = 0, count = 0;

    size_t room() const { return kQueueSize - count; }
    void push(const pc::KeyStroke& k) {
        if (count == kQueueSize) return;
        queue[(head + count) % kQueueSize] = k;
        ++count;
    }
    bool can_feed() const { return count > 0 && pc::keyboard_codes_pending() == 0 && pc::keyboard_buffer_free() > 0; }

    // Stops offering stdin at end of file and while fewer than 64 places are free, the same test
    // service() makes, so that input nobody will read yet does not keep waking the caller.
    int wait_fd() override { return active && !eof && room() >= 64 ? STDIN_FILENO : -1; }
    uint64_t next_event_ns() override {
        if (!active) return UINT64_MAX;
        if (can_feed()) return 0;
        return decoder.deadline();
    }
    void service(uint64_t now) override {
        if (!active) return;
        std::vector<pc::KeyStroke> keys;
        if (!eof && room() >= 64 && readable()) read_some(now, keys);
        // At end of file no further byte can complete a sequence, so the latest possible time
        // makes the decoder give up what it still holds.
        decoder.expire(eof ? UINT64_MAX : now, keys);
        if (prefix_on) {
            std::vector<pc::KeyStroke> filtered;
            for (const auto& k : keys) prefix.filter(k, filtered);
            keys.swap(filtered);
        }
        for (const auto& k : keys) push(k);
        feed();
    }

    bool readable() {
        pollfd p{STDIN_FILENO, POLLIN, 0};
        // Events other than POLLIN count too: a hang-up has to reach read() for the end to be
        // noticed.
        return poll(&p, 1, 0) > 0 && p.revents != 0;
    }

    void read_some(uint64_t now, std::vector<pc::KeyStroke>& keys) {
        uint8_t buf[256];
        // service() calls this only with room() at 64 or more, so the subtraction cannot wrap and
        // at least 56 bytes are asked for.
        size_t want = std::min(sizeof buf, room() - 8);
        ssize_t n = ::read(STDIN_FILENO, buf, want);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
        if (n <= 0) {
            eof = true;  // end of file, or the terminal hung up
            return;
        }
        pc::note_activity();
        if (terminal) {
            decoder.feed(buf, size_t(n), now, keys);
            return;
        }
        // Plain bytes: a line end (CR, LF or CR LF) is the Enter key.
        for (ssize_t i = 0; i < n; ++i) {
            uint8_t b = buf[i];
            // The flag outlives the call, since CR and LF may come in separate reads. CR LF LF
            // gives Enter, a stroke without a key, then Enter.
            bool lf_after_cr = b == '\n' && last_was_cr;
            last_was_cr = b == '\r';
            pc::KeyStroke k;
            if (lf_after_cr)
                k.no_key = true;
            else if (b == '\r' || b == '\n')
                k = pc::KeyStroke{pc::scan::enter, 0, 0};
            else
                k = pc::stroke_for_char(b);
            k.set_source(&b, 1);
            keys.push_back(k);
        }
    }

    void feed() {
        if (can_feed()) {
            // More keys behind this one: a paste, not a finger.
            pc::keyboard_press(queue[head], count > 1);
            head = (head + 1) % kQueueSize;
            --count;
        }
        // Waits for the queue to drain, so that keys typed before the end come first.
        if (eof && count == 0 && !eof_reported) {
            eof_reported = true;
            pc::keyboard_set_host_eof(true);
        }
    }
};

HostKeyboard device;

void buffer_changed() { pc::reschedule(); }

}  // namespace

void host_keyboard_init(const pc::MachineConfig& cfg) {
    device.active = false;
    device.head = device.count = 0;
    device.eof = device.eof_reported = device.last_was_cr = false;
    device.decoder = KeyDecoder{};
    device.prefix_on = false;
    device.prefix = PrefixKey{};
    if (!cfg.keyboard_stdin) {
        terminal_raw_input(false);
        return;
    }
    device.active = true;
    pc::keyboard_set_listener(buffer_changed);
    pc::add_device(&device);
    if (fcntl(STDIN_FILENO, F_GETFL) == -1) {
        device.eof = true;  // no stdin at all
        // The queue is empty here, so this reports the end of input at once.
        device.feed();
        return;
    }
    device.terminal = stdin_is_terminal();
    if (device.terminal && !terminal_in_foreground()) {
        // Reading keys in the background would stop the program (SIGTTIN): no keys.
        static const char note[] = "Not the terminal's foreground job: console lines, and no keys are read\n";
        ssize_t n = ::write(STDERR_FILENO, note, sizeof note - 1);
        (void)n;
        device.eof = true;
        device.feed();
        return;
    }
    if (device.terminal) {
        device.decoder.add_terminfo();
        terminal_raw_input(true);
    }
}

void host_keyboard_use_prefix(bool on) {
    device.prefix_on = on;
    device.prefix = PrefixKey{};
}

}  // namespace pc::host
