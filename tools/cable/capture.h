// Text record of everything that crosses the cable.
//
// One record a line, time in seconds since the simulator started:
//   0.012345 A>B tx 48656c6c6f    bytes read from the sender at A
//   0.017551 A>B rx 48656c6c6f    bytes that arrived at end B, after faults
//   0.500000 A up                 a peer attached (A down: it went away)
//   1.250000 cut                  the cable was cut
// Lines starting with '#' are comments. Long runs are split over several lines.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

namespace cable {

class Capture {
  public:
    Capture() = default;
    ~Capture();
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    bool open(const std::string& path, std::string& error);
    bool active() const { return file_ != nullptr; }

    void bytes(int64_t elapsed_ns, const char* direction, const char* kind, std::span<const uint8_t> data);
    void event(int64_t elapsed_ns, const std::string& text);
    void close();

  private:
    std::FILE* file_ = nullptr;
};

}  // namespace cable
