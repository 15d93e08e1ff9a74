// The Linux words in front of the DOS option word: --help, --version,
// --line, --speed, --stdio, --verbose and "--".
#pragma once

#include <cstdint>
#include <string>

struct CommandLine {
    std::string line;      // --line: the description of the run's line ("" : MOLVANE_COMn)
    uint32_t speed = 0;    // --speed: the line's bit rate (0: the line's own or /b=)
    bool stdio = false;    // --stdio: the line is stdin/stdout
    bool verbose = false;  // --verbose: progress lines on stderr
};

// Takes the Linux options out of argv (the program name stays first, the DOS
// option word and file words follow in their order; argc is updated). Returns
// -1 to go on with the run, or the exit status when the words were answered
// (--help, --version) or wrong (an unknown option, a first word that is no
// option word), with the message written.
int read_command_line(int& argc, char** argv, CommandLine& out);

// The --speed in force for the label and the option passes (0: none).
extern uint32_t line_speed_override;

// Console lines instead of the full screen, as "/bios" gives (for --stdio
// without a terminal).
void use_console_lines();
