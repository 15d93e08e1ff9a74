// Watches the child's output for the terminal modes that decide what the
// user's keys and mouse send (the emulator keeps them to itself), so the
// user's terminal can be put in the same modes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace pc::host {

enum ChildMode : uint32_t {
    kModeCursorKeys = 1u << 0,       // DECCKM, ?1
    kModeKeypad = 1u << 1,           // ESC = / ESC >, ?66
    kModeMouseX10 = 1u << 2,         // ?9
    kModeMouseClick = 1u << 3,       // ?1000
    kModeMouseDrag = 1u << 4,        // ?1002
    kModeMouseMove = 1u << 5,        // ?1003
    kModeFocus = 1u << 6,            // ?1004
    kModeMouseUtf8 = 1u << 7,        // ?1005
    kModeMouseSgr = 1u << 8,         // ?1006
    kModeMouseUrxvt = 1u << 9,       // ?1015
    kModeBracketedPaste = 1u << 10,  // ?2004
};
constexpr int kChildModeCount = 11;

class ChildModes {
  public:
    void feed(const char* bytes, size_t n);
    uint32_t modes() const { return modes_; }
    // The cursor style the child set (DECSCUSR 1..6), 0 for the terminal's own
    // (never set, set to 0, or a full reset since).
    int cursor_style() const { return cursor_style_; }
    void reset() { *this = ChildModes{}; }

    // The sequences that take a terminal from modes `from` to `to`.
    static std::string transition(uint32_t from, uint32_t to);

  private:
    void csi_done();
    void set_private(long param, bool on);

    enum class State : uint8_t {
        kGround,
        kEscape,
        kEscapeIntermediate,
        kCsi,
        kString,
        kStringEscape
    } state_ = State::kGround;
    uint32_t modes_ = 0;
    int cursor_style_ = 0;
    char csi_[64] = {};
    size_t csi_len_ = 0;
    bool csi_overflow_ = false;
};

}  // namespace pc::host
