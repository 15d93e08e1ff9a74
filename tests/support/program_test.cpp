/*
 * Builds a fresh machine around each test and takes it down again. SetUp enters a new directory,
 * boots, resets the program state, lets configure() adjust it, and only then attaches the peer and
 * opens the port. Console bytes reach one string shared by all tests, since the sink is a plain
 * function, so SetUp empties it. The file helpers work on run_dir_.
 */
#include "support/program_test.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "control/program_state.h"
#include "platform/boot.h"
#include "platform/pc.h"
#include "protocol/packets.h"
#include "protocol/transfer_state.h"
#include "serial/serial.h"

namespace mvtest {

namespace {

std::string console_capture;
void capture_console(const uint8_t* bytes, size_t n) {
    console_capture.append(reinterpret_cast<const char*>(bytes), n);
}

}  // namespace

void ProgramTest::SetUp() {
    std::string templ = (std::filesystem::temp_directory_path() / "molvane_test_XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so templ holds the real name afterwards.
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    dir_ = templ;
    run_dir_ = dir_;
    if (!run_folder_.empty()) {
        run_dir_ = dir_ + "/" + run_folder_;
        std::filesystem::create_directory(run_dir_);
    }
    old_cwd_ = std::filesystem::current_path().string();
    std::filesystem::current_path(run_dir_);

    pc::MachineConfig cfg;
    cfg.clock = pc::ClockKind::virtual_clock;
    cfg.bell = false;
    pc::boot(cfg);
    clear_console();
    pc::set_console_sink(capture_console);

    reset_program_state();
    configure();

    peer = std::make_unique<ScriptedPeer>(1);
    open_port();
    // Set ahead of build_packets(), so the packets are built with this value in force.
    header_byte = kOld;
    build_packets();
}

void ProgramTest::TearDown() {
    // The port closes while its peer is still attached, as the peer's destructor detaches the
    // line.
    close_port();
    peer.reset();
    pc::set_console_sink(nullptr);
    // Leave the directory before it is removed.
    std::filesystem::current_path(old_cwd_);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

void ProgramTest::write_file(const std::string& name, const Bytes& content) {
    std::ofstream f(path(name), std::ios::binary);
    f.write(reinterpret_cast<const char*>(content.data()), std::streamsize(content.size()));
}

Bytes ProgramTest::read_file(const std::string& name) const {
    std::ifstream f(path(name), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

bool ProgramTest::exists(const std::string& name) const {
    struct stat st;
    // lstat does not follow links, so a dangling symbolic link counts as existing.
    return lstat(path(name).c_str(), &st) == 0;
}

std::string ProgramTest::log_text() const {
    Bytes b = read_file("tavlin.log");
    return std::string(b.begin(), b.end());
}

std::string ProgramTest::console() { return console_capture; }
void ProgramTest::clear_console() { console_capture.clear(); }

}  // namespace mvtest
