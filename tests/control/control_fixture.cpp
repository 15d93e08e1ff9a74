/*
 * Builds the world a control test runs in: a machine booted on the virtual clock, a simulated UART
 * at 3F8h and an INT 21h handler that collects output and feeds scripted input. The port callbacks
 * get their FakeLatch through the context pointer, while the DOS hook is a plain function and
 * works on one file-wide object. SetUp does not install that hook, so a test that wants it pairs
 * install with remove itself.
 */
#include "control_fixture.h"
#include "control/program_state.h"
#include "control/transfer_run.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "control/file_list.h"
#include "serial/serial.h"
#include "settings/settings.h"

namespace mvtest {

namespace {

uint8_t latch_read(uint16_t port, void* ctx) {
    auto* l = static_cast<FakeLatch*>(ctx);
    ++l->accesses;
    // With bit 7 of the line control register set, offsets 0 and 1 address the divisor latch
    // instead of data and interrupt enable. A divisor of 12 then reads as 0Ch and 00h.
    bool dlab = l->lcr & 0x80;
    switch (port - l->base) {
    case 0: return dlab ? uint8_t(l->divisor & 0xFF) : 0;
    case 1: return dlab ? uint8_t(l->divisor >> 8) : l->ier;
    case 3: return l->lcr;
    default: return 0;
    }
}

void latch_write(uint16_t port, uint8_t value, void* ctx) {
    auto* l = static_cast<FakeLatch*>(ctx);
    ++l->accesses;
    bool dlab = l->lcr & 0x80;
    switch (port - l->base) {
    case 0:
        if (dlab) l->divisor = uint16_t((l->divisor & 0xFF00) | value);
        break;
    case 1:
        if (dlab)
            l->divisor = uint16_t((l->divisor & 0x00FF) | (value << 8));
        else
            l->ier = value;
        break;
    case 3: l->lcr = value; break;
    default: break;
    }
}

DosConsoleHook hook;
pc::FarPtr previous_dos;

void dos_hook_handler(pc::Regs& r) {
    // DL = FFh asks function 06h for input, not output, so that call goes on to the previous
    // handler.
    if (r.ah() == 0x06 && r.dl() != 0xFF) {
        hook.output.push_back(char(r.dl()));
        return;
    }
    if (r.ah() == 0x0A) {
        // The caller's buffer starts with its size, which counts the closing CR; the length byte
        // stored after it does not. With size 5 the answer "README" is stored as 4, "READ", CR.
        uint8_t max = pc::peek8(r.ds, r.dx);
        std::string line;
        if (!hook.answers.empty()) {
            line = hook.answers.front();
            hook.answers.pop_front();
        }
        // Without this return, max - 1 would be -1, which as a size_t cuts nothing.
        if (max == 0) return;
        if (line.size() > size_t(max - 1)) line.resize(max - 1);
        hook.output += line + "\r";
        pc::poke8(r.ds, uint16_t(r.dx + 1), uint8_t(line.size()));
        pc::copy_in(pc::far(r.ds, uint16_t(r.dx + 2)), line.data(), line.size());
        pc::poke8(r.ds, uint16_t(r.dx + 2 + line.size()), '\r');
        return;
    }
    pc::call_handler(previous_dos, r);
}

}  // namespace

void FakeLatch::map(uint16_t at) {
    base = at;
    pc::unmap_ports(at, 8);
    pc::map_ports(at, 8, latch_read, latch_write, this);
}

void FakeLatch::unmap() { pc::unmap_ports(base, 8); }

DosConsoleHook& dos_console() { return hook; }

void DosConsoleHook::install() {
    output.clear();
    answers.clear();
    previous_dos = pc::get_vector(0x21);
    pc::set_vector(0x21, pc::register_handler(dos_hook_handler, 0x1F00));
}

void DosConsoleHook::remove() { pc::set_vector(0x21, previous_dos); }

void ControlTest::SetUp() {
    pc::MachineConfig cfg;
    cfg.clock = pc::ClockKind::virtual_clock;
    cfg.bell = false;
    pc::boot(cfg);
    latch.map(0x3F8);
    restart();
    old_cwd = std::filesystem::current_path();
    std::string pattern = (std::filesystem::temp_directory_path() / "molvane-control-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir = pattern;
    std::filesystem::current_path(dir);
}

void ControlTest::restart() {
    reset_program_state();
    // Program entry is tested on its own here: the run it starts only counts one failure.
    foreground_transfer = [] { run_failures = 1; };
}

void ControlTest::TearDown() {
    // restart() replaced this global pointer, so the real run is put back for whatever follows in
    // the same process.
    foreground_transfer = transfer_run;
    release_name_list();
    // The process leaves the scratch directory before it is deleted.
    std::filesystem::current_path(old_cwd);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

void ControlTest::write_file(const std::string& name, const std::string& bytes) {
    std::filesystem::create_directories((dir / name).parent_path());
    std::ofstream out(dir / name, std::ios::binary);
    out << bytes;
}

std::string ControlTest::read_file(const std::string& name) {
    std::ifstream in(dir / name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace mvtest
