/*
 * Looks up terminal capabilities through terminfo calls and returns them as plain C++ values. Each
 * query goes through the one-time load first, and its outcome is kept, so a failed load is not
 * tried again.
 */
#include "platform/host/terminfo.h"

#include <curses.h>
#include <term.h>
#include <unistd.h>

namespace pc::host {

namespace {
int load_state = 0;  // 0 not tried, 1 loaded, -1 none

// tputs passes its output function no context, so put_one finds its target string here; it is set
// only while padded runs.
std::string* tputs_out = nullptr;
int put_one(int c) {
    tputs_out->push_back(char(c));
    return c;
}

// The string as tputs sends it: delays ("$<5>") applied by the library, not written.
std::string padded(const char* s) {
    std::string out;
    tputs_out = &out;
    tputs(s, 1, put_one);
    tputs_out = nullptr;
    return out;
}
}  // namespace

bool terminfo_load() {
    if (load_state == 0) {
        int err = 0;
        int fd = isatty(STDOUT_FILENO) ? STDOUT_FILENO : STDIN_FILENO;
        // With err given, setupterm returns on failure; with a null pointer it would print a
        // message and exit.
        load_state = setupterm(nullptr, fd, &err) == OK ? 1 : -1;
    }
    return load_state == 1;
}

std::string terminfo_string(const char* name) {
    if (!terminfo_load()) return {};
    char* s = tigetstr(name);
    // tigetstr returns -1 when the name is not a string capability, null when the terminal lacks
    // it.
    if (s == nullptr || s == reinterpret_cast<char*>(-1)) return {};
    return padded(s);
}

std::string terminfo_param(const char* name, int a, int b) {
    if (!terminfo_load()) return {};
    char* s = tigetstr(name);
    if (s == nullptr || s == reinterpret_cast<char*>(-1)) return {};
    char* out = tiparm(s, a, b);
    return out ? padded(out) : std::string();
}

int terminfo_number(const char* name) {
    if (!terminfo_load()) return -1;
    int n = tigetnum(name);
    return n < 0 ? -1 : n;
}

bool terminfo_flag(const char* name) {
    if (!terminfo_load()) return false;
    return tigetflag(name) > 0;
}

}  // namespace pc::host
