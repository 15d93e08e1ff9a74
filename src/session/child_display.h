// What the user sees of the child. On a terminal that shows full screens the
// child's screen is kept by the terminal emulator and painted in the
// terminal's alternate screen, cell for cell as the child drew it; its top-
// left 80x25 is mirrored into video memory through the BIOS video service,
// so that a pop-up covers it and gives it back as on DOS. Without such a
// terminal the child's bytes go to stdout as they come.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/host/child_screen.h"

namespace session {

class ChildDisplay {
  public:
    // `emulate`: stdout is a terminal that shows full screens.
    void start(bool emulate, int rows, int columns);
    bool emulated() const { return screen_ != nullptr; }

    void output(const char* bytes, size_t n);
    // The emulator's answers to the child's queries, for the child.
    std::string take_replies();
    // Brings the terminal up to date (`full`: its contents are unknown).
    void paint(bool full);
    void resize(int rows, int columns);
    // Video memory gets what changed since the last mirror (int 10h).
    void mirror();
    bool mirror_due() const { return screen_ && mirror_dirty_; }
    // The terminal's usual modes and its normal screen back.
    void end();

  private:
    void write_row(int row, const pc::host::MirrorCell* cells);

    std::unique_ptr<pc::host::ChildScreen> screen_;
    bool mirror_dirty_ = false;
    uint16_t buffer_seg_ = 0;  // a DOS block for the strings handed to int 10h
};

}  // namespace session
