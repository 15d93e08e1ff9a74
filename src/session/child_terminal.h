// The companion's end of the child's pseudo-terminal as a device of the
// machine: what the child writes goes to the output sink as it comes, keys
// handed over go to the child in order. Paused (a pop-up), nothing is read,
// so what the child wrote waits in the pty, and no key is taken.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/pc.h"

namespace session {

class ChildTerminal : public pc::Device {
  public:
    using OutputSink = void (*)(const char* bytes, size_t n);
    static constexpr size_t kMaxQueuedKeys = 65536;  // bytes for a child that reads none

    void attach(int master, OutputSink sink);
    void detach();
    void set_paused(bool paused);
    bool paused() const { return paused_; }
    // Queues bytes for the child; false (nothing taken) while paused or detached.
    bool send(const uint8_t* bytes, size_t n);
    // Reads what is left to read (at the end, once the child is gone).
    void drain();
    size_t queued() const { return to_child_.size(); }

    uint64_t next_event_ns() override { return UINT64_MAX; }
    int wait_fd() override;
    short wait_events() override;
    void service(uint64_t now) override;

  private:
    bool read_some();
    void write_some();

    int fd_ = -1;
    OutputSink sink_ = nullptr;
    bool paused_ = false;
    bool hung_up_ = false;  // every process of the child closed its side
    std::string to_child_;
};

}  // namespace session
