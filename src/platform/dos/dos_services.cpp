// int 21h: the dispatcher, DOS's own state and the small services
// (vectors, DTA, date and time, break state, version, InDOS).
#include <signal.h>

#include <array>
#include <cstdlib>
#include <ctime>

#include "platform/dos/dos_internal.h"
#include "platform/dos/dos_names.h"

namespace pc::dos {

namespace {

struct DosState {
    std::array<pc::IntHandler, 256> functions{};
    pc::FarPtr dta = pc::far(kDosDataSeg, kDosDefaultDtaOff);
    bool break_checking = false;
};

DosState& state() {
    static DosState s;
    return s;
}

void fn_current_drive(pc::Regs& r) { r.set_al(2); }  // C:, the host file system

void fn_set_dta(pc::Regs& r) { state().dta = pc::far(r.ds, r.dx); }

void fn_get_dta(pc::Regs& r) {
    r.es = state().dta.seg;
    r.bx = state().dta.off;
}

void fn_set_vector(pc::Regs& r) { pc::set_vector(r.al(), pc::far(r.ds, r.dx)); }

void fn_get_vector(pc::Regs& r) {
    pc::FarPtr v = pc::get_vector(r.al());
    r.es = v.seg;
    r.bx = v.off;
}

struct LocalNow {
    struct tm tm {};
    long centiseconds = 0;
};

LocalNow local_now() {
    LocalNow n;
    struct timespec ts {};
    clock_gettime(CLOCK_REALTIME, &ts);
    localtime_r(&ts.tv_sec, &n.tm);
    n.centiseconds = ts.tv_nsec / 10'000'000;
    return n;
}

void fn_get_date(pc::Regs& r) {
    LocalNow n = local_now();
    r.cx = uint16_t(n.tm.tm_year + 1900);
    r.set_dh(uint8_t(n.tm.tm_mon + 1));
    r.set_dl(uint8_t(n.tm.tm_mday));
    r.set_al(uint8_t(n.tm.tm_wday));
}

void fn_get_time(pc::Regs& r) {
    LocalNow n = local_now();
    r.set_ch(uint8_t(n.tm.tm_hour));
    r.set_cl(uint8_t(n.tm.tm_min));
    r.set_dh(uint8_t(n.tm.tm_sec > 59 ? 59 : n.tm.tm_sec));  // a leap second reads as 59
    r.set_dl(uint8_t(n.centiseconds));
}

void fn_version(pc::Regs& r) {
    r.ax = 0x0005;  // 5.0
    r.bx = 0;
    r.cx = 0;
}

void fn_break_state(pc::Regs& r) {
    switch (r.al()) {
    case 0x00: r.set_dl(state().break_checking ? 1 : 0); break;
    case 0x01: state().break_checking = r.dl() != 0; break;
    case 0x02: {  // set and return the old state
        bool old = state().break_checking;
        state().break_checking = r.dl() != 0;
        r.set_dl(old ? 1 : 0);
        break;
    }
    case 0x05: r.set_dl(3); break;  // booted from C:
    default: r.set_al(0xFF); break;
    }
}

void fn_indos_address(pc::Regs& r) {
    r.es = kDosDataSeg;
    r.bx = kDosInDosOff;
}

void int21(pc::Regs& r) {
    uint8_t* indos = pc::mem(pc::far(kDosDataSeg, kDosInDosOff));
    ++*indos;
    pc::IntHandler fn = state().functions[r.ah()];
    if (fn)
        fn(r);
    else
        fail(r, kDosErrInvalidFunction);
    if (*indos) --*indos;
}

// Ctrl-Break, Ctrl-C and critical error: present, and nothing to do until a
// program installs its own.
void int1b(pc::Regs&) {}
// The default Ctrl-C handler ends the program, as DOS's does; status 1, as
// for a start-up prompt answered with nothing. A program that wants Ctrl-C
// as a key points the vector elsewhere for as long as it does.
void int23(pc::Regs&) {
    end_process(current_psp());
    std::exit(1);
}
void int24(pc::Regs&) {}
void int28(pc::Regs&) {}  // DOS idle: lets resident programs run

void install_functions() {
    auto& f = state().functions;
    f.fill(nullptr);
    f[0x02] = fn_display_char;
    f[0x06] = fn_direct_console;
    f[0x09] = fn_display_string;
    f[0x0A] = fn_buffered_input;
    f[0x0B] = fn_input_status;
    f[0x19] = fn_current_drive;
    f[0x1A] = fn_set_dta;
    f[0x25] = fn_set_vector;
    f[0x2A] = fn_get_date;
    f[0x2C] = fn_get_time;
    f[0x2F] = fn_get_dta;
    f[0x30] = fn_version;
    f[0x33] = fn_break_state;
    f[0x34] = fn_indos_address;
    f[0x35] = fn_get_vector;
    f[0x36] = fn_free_space;
    f[0x41] = fn_delete;
    f[0x43] = fn_attributes;
    f[0x4E] = fn_find_first;
    f[0x4F] = fn_find_next;
    f[0x56] = fn_rename;
    f[0x73] = fn_ext_free_space;
    install_arena_functions(f);
}

}  // namespace

pc::FarPtr current_dta() { return state().dta; }
void fn_set_dta_to(pc::FarPtr dta) { state().dta = dta; }

void set_function(uint8_t ah, pc::IntHandler fn) { state().functions[ah] = fn; }

void init(const pc::MachineConfig&) {
    // A write beyond the process's file-size limit is refused like a full
    // disk, with an error the program reports, instead of killing it.
    signal(SIGXFSZ, SIG_IGN);
    auto& s = state();
    s.dta = pc::far(kDosDataSeg, kDosDefaultDtaOff);
    s.break_checking = false;
    install_functions();
    reset_find();
    reset_console();
    clear_aliases();
    *pc::mem(pc::far(kDosDataSeg, kDosCritErrOff)) = 0;
    *pc::mem(pc::far(kDosDataSeg, kDosInDosOff)) = 0;
    init_arena();
    pc::set_vector(0x21, pc::register_handler(int21, kDosSeg));
    pc::set_vector(0x1B, pc::register_handler(int1b, kDosSeg));
    pc::set_vector(0x23, pc::register_handler(int23, kDosSeg));
    pc::set_vector(0x24, pc::register_handler(int24, kDosSeg));
    pc::set_vector(0x28, pc::register_handler(int28, kDosSeg));
    pc::mark_empty_routine(int28);
}

}  // namespace pc::dos
