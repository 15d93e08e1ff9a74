// A pty that a program beside MOLVANE uses as its modem, wired to a COM
// port's line: bytes pass both ways unchanged at the line's rate, and the
// speed and stop bits the program sets on its pty go to the line (a pty
// keeps no data bits or parity of its own: the line's stay as they are).
// Speed 0 drops DTR and RTS; CRTSCTS on the pty makes the line's CTS hold
// the program's bytes and drops RTS while the program leaves the line's
// bytes unread.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/devices/line.h"
#include "platform/pc.h"

namespace pc::host {

class ModemBridge : public pc::Device {
  public:
    ModemBridge() = default;
    ~ModemBridge() override;
    ModemBridge(const ModemBridge&) = delete;
    ModemBridge& operator=(const ModemBridge&) = delete;

    // Creates the pty, raw at the line's speed and format, and raises DTR
    // and RTS. `line` stays the caller's and must outlive the bridge. The
    // caller adds the bridge with pc::add_device (again after each machine
    // reset); the destructor takes it off.
    bool start(pc::LineBackend* line, std::string& error);
    // The program's modem: /dev/pts/N. It may be opened and closed any number
    // of times; the bridge keeps the pty alive in between.
    const std::string& path() const { return path_; }

    // While paused nothing moves either way: the program's bytes stay in the
    // pty and in the bridge, the line's bytes stay in the line (for the UART,
    // which may be lent the same back end meanwhile).
    void pause();
    // Moving again: a format the line was given meanwhile gives way to the
    // one the bridge gave it (the program's speed), DTR and RTS as before.
    void resume();
    bool paused() const { return paused_; }
    // Before the end: runs the machine (1 ms at a time, so the bridge and the
    // line are served as usual) until what the program wrote has gone to the
    // line, or `ms` of host time passed. Paced, so it takes the line's time.
    bool drain(int ms);

    // Device
    uint64_t next_event_ns() override;
    void service(uint64_t now) override;
    int wait_fd() override;
    short wait_events() override;

  private:
    // A direction's pace: a byte may go while its wire slot starts at most
    // kLeadNs ahead of now.
    struct Pace {
        uint64_t free_at = 0;
        bool held = false;  // the last look found the pace full
    };
    static constexpr size_t kBuf = 4096;
    struct Queue {
        std::array<uint8_t, kBuf> b{};
        size_t pos = 0, len = 0;
        size_t size() const { return len - pos; }
        size_t room() const { return kBuf - len; }
        void compact();
    };

    bool paced() const;
    bool may_go(Pace& p, uint64_t now) const;
    void went(Pace& p, uint64_t now) const;
    void follow_format();
    void apply_to_line(const LineFormat& f);
    void send_modem_out(bool always);
    void to_line(uint64_t now, bool master_readable);
    void to_program(uint64_t now);
    void sync_waits();
    void close_all();

    pc::LineBackend* line_ = nullptr;
    int master_ = -1;
    int slave_ = -1;  // held open so the program may close and reopen its modem
    int epoll_ = -1;  // the pty and the line's descriptor, as one to wait on
    std::string path_;
    bool paused_ = false;
    bool kick_ = false;  // look at everything at the next chance

    Queue out_;  // from the program, for the line
    Queue in_;   // from the line, for the program
    Pace out_pace_, in_pace_;
    uint64_t char_ns_ = 0;
    bool line_refused_ = false;    // the line's send() said it cannot take more now
    bool master_blocked_ = false;  // the pty took only part of what was written
    uint64_t retry_at_ = UINT64_MAX;
    uint64_t look_at_ = 0;    // when the pty's settings are looked at again
    LineFormat pty_format_;   // the pty's format as last seen
    LineFormat line_format_;  // the line's format as the bridge left it
    bool hung_up_ = false;    // the program set speed 0: DTR and RTS are down
    bool hw_flow_ = false;    // the program set CRTSCTS: CTS holds its bytes, RTS holds the line's
    bool cts_held_ = false;   // bytes wait for CTS
    uint64_t cts_look_at_ = 0;
    bool dtr_ = false, rts_ = false;  // as last given to the line

    uint32_t master_events_ = 0;  // what the epoll set waits for on each
    int line_fd_ = -1;
    uint32_t line_events_ = 0;
};

}  // namespace pc::host
