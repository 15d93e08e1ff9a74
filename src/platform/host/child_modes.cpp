/*
 * Follows a byte stream with a small state machine to learn which input modes and cursor style a
 * program has chosen, and writes the sequences that turn one set of modes into another. feed keeps
 * its state between calls, so a sequence may be split across chunks. It gathers a CSI sequence in
 * csi_ and hands it to csi_done at the final byte, which passes private mode numbers to
 * set_private. That method and transition share one table, the first going from number to bit and
 * the second from bit to number.
 */
#include "platform/host/child_modes.h"

#include <cstring>
#include <string>

namespace pc::host {

namespace {
struct PrivateMode {
    long number;
    uint32_t bit;
};
// The order here is also the order in which transition writes its sequences.
constexpr PrivateMode kPrivateModes[] = {
    {1, kModeCursorKeys},   {66, kModeKeypad},       {9, kModeMouseX10},          {1000, kModeMouseClick},
    {1002, kModeMouseDrag}, {1003, kModeMouseMove},  {1004, kModeFocus},          {1005, kModeMouseUtf8},
    {1006, kModeMouseSgr},  {1015, kModeMouseUrxvt}, {2004, kModeBracketedPaste},
};
}  // namespace

void ChildModes::feed(const char* bytes, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        if (state_ == State::kGround) {
            // Text: only an ESC matters.
            const void* esc = std::memchr(bytes + i, 0x1B, n - i);
            if (!esc) return;
            i = size_t(static_cast<const char*>(esc) - bytes);
        }
        const uint8_t b = uint8_t(bytes[i]);
        // CAN and SUB abandon any sequence, ESC starts a new one (but ends a string: ST).
        if (b == 0x18 || b == 0x1A) {
            state_ = State::kGround;
            continue;
        }
        switch (state_) {
        case State::kGround:
            if (b == 0x1B) state_ = State::kEscape;
            break;
        case State::kEscape:
            // Ground is the default outcome, so an unrecognised byte after ESC ends the sequence
            // without a branch of its own.
            state_ = State::kGround;
            if (b == '[') {
                state_ = State::kCsi;
                csi_len_ = 0;
                csi_overflow_ = false;
            } else if (b == ']' || b == 'P' || b == '_' || b == '^' || b == 'X') {
                // The payload of these strings is passed over unparsed until BEL, ST or another
                // ESC sequence.
                state_ = State::kString;
            } else if (b == '=') {
                modes_ |= kModeKeypad;
            } else if (b == '>') {
                modes_ &= ~uint32_t(kModeKeypad);
            } else if (b == 'c') {
                modes_ = 0;  // full reset
                cursor_style_ = 0;
            } else if (b == 0x1B) {
                state_ = State::kEscape;
            } else if (b >= 0x20 && b <= 0x2F) {
                state_ = State::kEscapeIntermediate;  // a charset or line-size sequence
            }
            break;
        case State::kEscapeIntermediate:
            if (b == 0x1B)
                state_ = State::kEscape;
            else if (b >= 0x30 && b <= 0x7E)
                state_ = State::kGround;
            break;
        case State::kCsi:
            if (b == 0x1B) {
                state_ = State::kEscape;
            } else if (b >= 0x40 && b <= 0x7E) {
                // The final byte is stored too, because csi_done tells sequences apart by it. A
                // sequence of more than 64 bytes, final included, sets the overflow flag and is
                // dropped whole.
                if (csi_len_ < sizeof csi_)
                    csi_[csi_len_++] = char(b);
                else
                    csi_overflow_ = true;
                if (!csi_overflow_) csi_done();
                state_ = State::kGround;
            } else if (b >= 0x20) {
                if (csi_len_ < sizeof csi_)
                    csi_[csi_len_++] = char(b);
                else
                    csi_overflow_ = true;
            }
            break;
        case State::kString:
            if (b == 0x1B)
                state_ = State::kStringEscape;
            else if (b == 0x07)
                state_ = State::kGround;
            break;
        case State::kStringEscape:
            if (b == '\\') {
                state_ = State::kGround;
            } else {
                // Any other ESC inside a string ends it and starts a new sequence.
                state_ = State::kEscape;
                // Steps back so that the same byte is handled again as the one after ESC: a '['
                // here opens a CSI. At i == 0 the unsigned index wraps, and the loop's increment
                // brings it back to 0.
                --i;
            }
            break;
        }
    }
}

void ChildModes::csi_done() {
    // feed has stored at least the final byte, so the length is 1 or more.
    const char final = csi_[csi_len_ - 1];
    // DECSTR, soft reset: cursor keys and keypad back to normal.
    if (final == 'p' && csi_len_ == 2 && csi_[0] == '!') {
        modes_ &= ~uint32_t(kModeCursorKeys | kModeKeypad);
        return;
    }
    // DECSCUSR: CSI Ps SP q.
    if (final == 'q' && csi_len_ >= 2 && csi_[csi_len_ - 2] == ' ') {
        int style = 0;
        for (size_t p = 0; p + 2 < csi_len_; ++p) {
            // The test on style stops the number before it can overflow. CSI 5 SP q gives 5, no
            // digits give 0, and a value above 6 leaves the earlier style in place.
            if (csi_[p] < '0' || csi_[p] > '9' || style > 6) return;
            style = style * 10 + (csi_[p] - '0');
        }
        if (style <= 6) cursor_style_ = style;
        return;
    }
    if ((final != 'h' && final != 'l') || csi_[0] != '?') return;
    const bool on = final == 'h';
    // Only a plain list of numbers: checked whole before any of it applies.
    for (size_t p = 1; p < csi_len_ - 1; ++p)
        if ((csi_[p] < '0' || csi_[p] > '9') && csi_[p] != ';') return;
    size_t p = 1;
    while (p < csi_len_ - 1) {
        long value = 0;
        bool digits = false;
        for (; p < csi_len_ - 1 && csi_[p] != ';'; ++p) {
            // Growth stops once the value reaches 100000, so it stays below a million and fits a
            // long. No table entry is that large, so an overlong number matches nothing.
            if (value < 100000) value = value * 10 + (csi_[p] - '0');
            digits = true;
        }
        // ?1002;1006h sets both modes, while an empty parameter, as in ?;1006h, is skipped rather
        // than read as 0.
        if (digits) set_private(value, on);
        ++p;
    }
}

void ChildModes::set_private(long param, bool on) {
    for (const PrivateMode& m : kPrivateModes)
        if (m.number == param) {
            if (on)
                modes_ |= m.bit;
            else
                modes_ &= ~m.bit;
        }
}

std::string ChildModes::transition(uint32_t from, uint32_t to) {
    std::string s;
    for (const PrivateMode& m : kPrivateModes) {
        // Modes that are equal on both sides write nothing. The keypad is left to the end, where
        // it is switched with ESC = or ESC > instead of its number.
        if (m.bit == kModeKeypad || ((from ^ to) & m.bit) == 0) continue;
        s += "\x1b[?" + std::to_string(m.number) + ((to & m.bit) ? "h" : "l");
    }
    if ((from ^ to) & kModeKeypad) s += (to & kModeKeypad) ? "\x1b=" : "\x1b>";
    return s;
}

}  // namespace pc::host
