// The session companion's prefix key, for terminals that cannot send
// Ctrl-PgUp, Ctrl-PgDn or Ctrl-Ins (the Linux console sends PgUp for both
// PgUp and Ctrl-PgUp): Ctrl-] and then PgUp or u gives Ctrl-PgUp, PgDn or d
// gives Ctrl-PgDn, Ins or i gives Ctrl-Ins. Ctrl-] twice types one Ctrl-];
// Ctrl-] and any other key types both.
#pragma once

#include <vector>

#include "platform/devices/key_words.h"

namespace pc::host {

class PrefixKey {
  public:
    static constexpr uint8_t kPrefixByte = 0x1D;  // Ctrl-]

    // One stroke as decoded; what the keyboard should press goes to `out`.
    void filter(const pc::KeyStroke& k, std::vector<pc::KeyStroke>& out);
    bool held() const { return held_; }

  private:
    bool held_ = false;
    pc::KeyStroke prefix_;
};

}  // namespace pc::host
