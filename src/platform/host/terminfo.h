// Terminal capabilities from the terminfo database (libtinfo), behind a small
// interface so that no curses macro leaks into the rest of the code.
#pragma once

#include <string>

namespace pc::host {

// Loads the entry for $TERM once; false when there is none.
bool terminfo_load();
// A string capability, or "" when the terminal lacks it.
std::string terminfo_string(const char* name);
// A string capability with up to two parameters (cup, setaf, ...); "" when absent.
std::string terminfo_param(const char* name, int a, int b = 0);
// A numeric capability, or -1.
int terminfo_number(const char* name);
bool terminfo_flag(const char* name);

}  // namespace pc::host
