// Shared set-up for the program-control tests: a freshly booted machine on the
// virtual clock, the program's globals at their start values, a scratch
// working directory, a fake UART divisor latch, and a hook on int 21h that
// records console output and answers line input from a script.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <string>

#include "platform/boot.h"
#include "platform/pc.h"

namespace mvtest {

// The registers of one UART that the speed detection touches.
struct FakeLatch {
    uint16_t base = 0x3F8;
    uint8_t lcr = 0x03;
    uint8_t ier = 0;
    uint16_t divisor = 12;
    int accesses = 0;
    void map(uint16_t at);
    void unmap();
};

// Captures DOS console output (06h) and answers buffered input (0Ah) from
// `answers`; an empty script gives an empty line. Other calls go on to DOS.
struct DosConsoleHook {
    std::string output;
    std::deque<std::string> answers;
    void install();
    void remove();
};
DosConsoleHook& dos_console();

class ControlTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    // A fresh program start inside one test: every state back to its start,
    // the stand-in run kept.
    void restart();
    // Writes a file (binary) into the scratch directory.
    void write_file(const std::string& name, const std::string& bytes);
    std::string read_file(const std::string& name);
    std::filesystem::path dir;
    std::filesystem::path old_cwd;
    FakeLatch latch;
};

}  // namespace mvtest
