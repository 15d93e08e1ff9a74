// Shell commands from the tests (tmux and the like).
#pragma once

#include <string>

namespace mvtest {

// Runs a shell command and returns what it wrote to stdout.
std::string run(const std::string& command);
// The text as one single-quoted shell word.
std::string quote(const std::string& s);

}  // namespace mvtest
