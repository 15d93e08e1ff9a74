// Two real molvane processes over the project's cable simulator.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "support/process.h"

namespace mvtest {

std::string bin(const std::string& name);  // build/<name>: molvane, molhalt, tools/cable_sim

// A simulated null-modem cable; its two ends are ptys (or TCP with "--a listen:0").
class Cable {
  public:
    explicit Cable(std::vector<std::string> args, const std::string& capture = "");
    ~Cable();
    std::string a, b;  // what MOLVANE_COM1 takes at each end
    // Stops the simulator and returns its counter lines.
    std::string finish();

  private:
    std::unique_ptr<mvtest::Process> proc_;
    mvtest::TempDir dir_;
};

struct Copy {
    std::unique_ptr<mvtest::Process> proc;
    int wait(double seconds = 120) { return proc->wait(seconds); }
    const std::string& output() { return proc->output(); }
};

// Starts molvane in `dir` with COM1 on `line` (",clocal" added for ptys).
Copy start(const std::string& dir, const std::string& line, const std::vector<std::string>& args,
           bool keep_stdin = false, std::vector<std::pair<std::string, std::string>> env = {});

// Deterministic sample data: text lines (no byte 22, so the header byte stays 22) or random bytes.
std::string text_data(size_t n, int seed = 1);
std::string random_data(size_t n, int seed = 1);

// Bytes the capture file saw in one direction ("A>B" or "B>A") as received ("rx") or sent ("tx").
std::string captured(const std::string& capture_file, const std::string& direction, const std::string& kind);
size_t count_of(const std::string& haystack, const std::string& needle);

}  // namespace mvtest
