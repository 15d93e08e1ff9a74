// Turns the bytes a terminal sends for its keys into PC key strokes: xterm's
// CSI and SS3 sequences with their modifier parameter, the vt220, rxvt and
// Linux console spellings, whatever terminfo lists for $TERM, UTF-8 text, and
// a lone ESC once a short pause shows that no sequence follows it. Every byte
// fed ends up in the source of exactly one stroke, in order: bytes that make
// no PC key come out as strokes with `no_key` set.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/devices/key_words.h"

namespace pc::host {

class KeyDecoder {
  public:
    static constexpr uint64_t kEscDelayNs = 50'000'000;  // ESC alone after this pause

    // An exact byte sequence for a key; tried before the general rules.
    void add(const std::string& sequence, pc::KeyStroke key);
    // Adds the key strings of the terminfo entry for $TERM.
    void add_terminfo();

    // Bytes that arrived at `now`; the keys they complete go to `out`.
    void feed(const uint8_t* p, size_t n, uint64_t now, std::vector<pc::KeyStroke>& out);
    // Call at or after deadline(): what waited for more bytes is taken as typed.
    void expire(uint64_t now, std::vector<pc::KeyStroke>& out);
    // When expire() must be called; UINT64_MAX when nothing waits.
    uint64_t deadline() const;

  private:
    enum class Parse { done, more };
    Parse parse_one(std::vector<pc::KeyStroke>& out);
    void drop(size_t n);
    static void give_source(const uint8_t* bytes, size_t n, size_t keys_before, std::vector<pc::KeyStroke>& out);

    std::vector<std::pair<std::string, pc::KeyStroke>> table_;
    uint8_t pending_[64];
    size_t pending_len_ = 0;
    uint64_t pending_since_ = 0;
};

}  // namespace pc::host
