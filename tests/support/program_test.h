// The program on a fresh virtual PC: a private temporary directory as the
// current one, the virtual clock, every program state at its start, a
// scripted peer on COM1 with the port open, header byte 22 in the packets,
// and the DOS console captured. The protocol, sender and receiver fixtures
// build on it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "support/bytes.h"
#include "support/scripted_peer.h"
#include "support/video_memory.h"

namespace mvtest {

constexpr uint8_t kOld = 0x16;  // the header byte every run starts with

class ProgramTest : public ::testing::Test {
  public:
    // The run's current directory is the test's directory, or the folder
    // `run_folder` inside it.
    explicit ProgramTest(std::string run_folder = "") : run_folder_(std::move(run_folder)) {}

    void SetUp() override;
    void TearDown() override;
    // The fixture's own settings: after the reset, before the port opens.
    virtual void configure() {}

    // Files of the run's directory (host names).
    std::string path(const std::string& name) const { return run_dir_ + "/" + name; }
    void write_file(const std::string& name, const Bytes& content);
    Bytes read_file(const std::string& name) const;
    bool exists(const std::string& name) const;
    // The lines of tavlin.log.
    std::string log_text() const;

    // What DOS wrote to the console since set-up or clear_console().
    static std::string console();
    static void clear_console();

    Bytes sent() const { return Bytes(peer->sent()); }

    std::unique_ptr<ScriptedPeer> peer;
    std::string dir_;      // the test's own directory
    std::string run_dir_;  // the current directory of the run: dir_ or a folder in it
    std::string old_cwd_;

  private:
    std::string run_folder_;
};

}  // namespace mvtest
