// A status line on stderr beside the console's text (a transfer's progress).
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/pc.h"

namespace pc {

namespace {

constexpr size_t kWidth = 79;  // never the last column: a write there may wrap

enum class Place { lines, own_terminal, console_terminal };

bool shown = false;  // on the row below the console's cursor
bool console_at_line_start = true;
uint32_t console_column = 0;  // where the console's next character goes
std::string last_text;

Place place() {
    if (isatty(STDERR_FILENO) != 1) return Place::lines;
    struct stat out {
    }, err{};
    if (isatty(STDOUT_FILENO) == 1 && fstat(STDOUT_FILENO, &out) == 0 && fstat(STDERR_FILENO, &err) == 0 &&
        out.st_rdev == err.st_rdev)
        return Place::console_terminal;
    return Place::own_terminal;
}

void put(const std::string& s) {
    const char* p = s.data();
    size_t n = s.size();
    while (n > 0) {
        ssize_t w = ::write(STDERR_FILENO, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return;
        }
        p += w;
        n -= size_t(w);
    }
}

std::string clipped(const char* text) {
    std::string s(text);
    if (s.size() > kWidth) s.resize(kWidth);
    return s;
}

// The row below the cursor, reached with index (ESC D) and left with the
// cursor saved and restored: the console's column stays where it was.
constexpr const char* kBelow = "\0337\033D\r";
constexpr const char* kBack = "\033[K\0338";

uint32_t terminal_columns() {
    winsize ws{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
    return 80;
}

// The console has filled its row to the last column: the terminal holds
// the wrap until the next character, and saving and restoring the cursor
// around the status line would lose it (the next character would land on
// the last column instead of the next row).
bool console_wrap_pending() { return console_column >= terminal_columns(); }

}  // namespace

bool status_line_shares_console() { return place() == Place::console_terminal; }

void status_line(const char* text) {
    switch (place()) {
    case Place::lines: put(std::string(text) + "\n"); return;
    case Place::own_terminal: {
        std::string s = clipped(text);
        s.resize(kWidth - 1, ' ');
        put("\r" + s + "\r");
        return;
    }
    case Place::console_terminal:
        // Index then reverse index: the row below exists (the screen scrolls
        // if the cursor is on the last row) and the cursor is back.
        last_text = clipped(text);
        if (console_wrap_pending()) return;  // shown again after the console's next text
        put(std::string(shown ? "" : "\033D\033M") + kBelow + last_text + kBack);
        shown = true;
        return;
    }
}

void status_line_end(const char* text) {
    switch (place()) {
    case Place::lines: put(std::string(text) + "\n"); return;
    case Place::own_terminal: {
        std::string s = clipped(text);
        s.resize(kWidth - 1, ' ');
        put("\r" + s + "\n");
        return;
    }
    case Place::console_terminal:
        status_line_hide();
        last_text.clear();
        // A line of its own after the console's text; the console goes on below it.
        put(std::string(console_at_line_start ? "\r" : "\r\n") + clipped(text) + "\033[K\r\n");
        console_at_line_start = true;
        console_column = 0;
        return;
    }
}

bool status_line_hide() {
    if (!shown) return false;
    shown = false;
    put(std::string(kBelow) + kBack);
    return true;
}

void status_line_again() {
    if (!last_text.empty()) status_line(last_text.c_str());
}

void note_console_text(const uint8_t* bytes, size_t n) {
    if (n > 0) console_at_line_start = bytes[n - 1] == '\n' || bytes[n - 1] == '\r';
    const uint32_t columns = terminal_columns();
    for (size_t i = 0; i < n; ++i) {
        const uint8_t b = bytes[i];
        if (b == '\r' || b == '\n') {
            console_column = 0;
        } else if (b == '\b') {
            if (console_column > 0) --console_column;
        } else if (b >= 0x20 && (b < 0x80 || b >= 0xC0)) {  // one column per character, not per UTF-8 byte
            // A character after a full row starts the next one.
            console_column = console_column >= columns ? 1 : console_column + 1;
        }
    }
}

}  // namespace pc
