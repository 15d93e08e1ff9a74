// The screen of the program the session companion runs in a pseudo-terminal:
// a terminal emulator (libvterm's parser and state, over cells of our own)
// takes everything the child writes; render() brings the user's terminal up
// to date with it, mirror() gives the top-left 80x25 in CP437 and PC
// attributes for the machine's video memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace pc::host {

struct MirrorCell {
    uint8_t ch = ' ';
    uint8_t attr = 0x07;
};

struct ChildCursor {
    int row = 0, column = 0;
    bool visible = true;
};

class ChildScreen {
  public:
    ChildScreen(int rows, int cols);  // UTF-8, alternate screen allowed
    ~ChildScreen();
    ChildScreen(const ChildScreen&) = delete;
    ChildScreen& operator=(const ChildScreen&) = delete;

    // What the child wrote; a sequence may be split anywhere between calls.
    void feed(const char* bytes, size_t n);
    // What the emulator answers the child (device attributes, cursor reports):
    // to be written to the child's pty.
    std::string take_replies();

    // The contents stay (no reflow); the next render repaints everything.
    void resize(int rows, int cols);
    int rows() const;
    int cols() const;

    // Sequences that bring the user's terminal (already in its alternate
    // screen, entered by the caller, and of the same size) up to date with
    // everything changed since the last call: only the cells that changed,
    // unless `full` (after a pop-up, SIGCONT, resize: the terminal's contents
    // are unknown). Cells in full Unicode (wide and combining characters),
    // colours as the child gave them (16, 256, RGB), bold, underline, italic,
    // blink, reverse, strike; the cursor's place, visibility and shape; the
    // window title; and the terminal modes the child's keys and mouse depend
    // on (cursor keys, keypad, mouse reporting, focus, bracketed paste,
    // reverse screen). One string, to be written at once; empty when nothing
    // changed. A render looks at every row changed since the last one, so a
    // caller renders once per frame (when the child's output pauses, and at
    // most some tens of times a second while it streams), not per read.
    std::string render(bool full);
    bool dirty() const;  // something changed since the last render

    // Sequences that give the user's terminal back its usual modes (those
    // render() may have changed): cursor keys, keypad, mouse, focus and paste
    // reporting off, normal screen, cursor visible in its default shape,
    // attributes reset. For the end of the session, before leaving the
    // alternate screen.
    std::string release();

    // The top-left 80x25 in CP437 (characters without a glyph there become
    // '?', combining marks dropped) and PC attributes: ANSI colour order to
    // PC order, 256-colour and RGB colours to the nearest of the PC's 16,
    // bold brightens the foreground, then reverse swaps foreground and
    // background, blink sets bit 7. Cells outside the child's size are blank.
    void mirror(MirrorCell out[25][80]) const;
    ChildCursor cursor() const;

    bool take_bell();  // the child rang the bell since the last call

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace pc::host
