// Shared by the DOS service files only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/pc.h"

namespace pc::dos {

// ------------------------------------------------------------ machine memory
// Raw reads and writes that wrap inside their segment as the 8086 does. They
// are no interrupt points: a DOS call that copies a path is one step.
uint8_t get8(uint16_t seg, uint16_t off);
void put8(uint16_t seg, uint16_t off, uint8_t v);
void put16(uint16_t seg, uint16_t off, uint16_t v);
void put32(uint16_t seg, uint16_t off, uint32_t v);
uint16_t get16(uint16_t seg, uint16_t off);
uint32_t get32(uint16_t seg, uint16_t off);
// The zero-terminated string at seg:off, at most max - 1 characters; false
// when no zero byte comes within max bytes.
bool get_asciiz(uint16_t seg, uint16_t off, size_t max, std::string& out);

// ------------------------------------------------------------ results
inline void succeed(pc::Regs& r) { r.set_carry(false); }
inline void fail(pc::Regs& r, uint16_t code) {
    r.ax = code;
    r.set_carry(true);
}

// ------------------------------------------------------------ paths
struct DosPath {
    char drive = 0;  // 'A'..'Z', or 0 when none was given
    bool absolute = false;
    std::vector<std::string> parts;  // components as written
};
// Splits a DOS path. The last component may hold '*' and '?' when
// wildcards_last is set. Returns 0 or a DOS error code.
uint16_t parse_path(std::string_view text, bool wildcards_last, DosPath& out);
// The host directory named by the first `count` components (each resolved
// as DOS would find it). Returns 0 or kDosErrPathNotFound.
uint16_t resolve_directory(const DosPath& p, size_t count, std::string& host_dir);
// The host name in host_dir that the DOS name `name` opens: the exact host
// name, an 8.3 name in any case, or a host name in other case. False if none.
bool resolve_name(const std::string& host_dir, const std::string& name, std::string& host_name);
std::string join(const std::string& host_dir, const std::string& name);
// The DOS path in DS:DX (or another register pair) mapped for `use`.
uint16_t map_machine_path(uint16_t seg, uint16_t off, PathUse use, std::string& host);

// DOS attribute, time and date of a host entry.
struct EntryInfo {
    uint8_t attr = 0;
    uint16_t time = 0;
    uint16_t date = 0;
    uint32_t size = 0;
};
bool entry_info(const std::string& host_path, const std::string& host_name, EntryInfo& info);

// ------------------------------------------------------------ services
pc::FarPtr current_dta();
void fn_set_dta_to(pc::FarPtr dta);
void init_arena();
void install_arena_functions(std::array<pc::IntHandler, 256>& f);
void reset_find();
void reset_console();

void fn_display_char(pc::Regs& r);    // 02h
void fn_direct_console(pc::Regs& r);  // 06h
void fn_display_string(pc::Regs& r);  // 09h
void fn_buffered_input(pc::Regs& r);  // 0Ah
void fn_input_status(pc::Regs& r);    // 0Bh
void fn_free_space(pc::Regs& r);      // 36h
void fn_delete(pc::Regs& r);          // 41h
void fn_attributes(pc::Regs& r);      // 43h
void fn_find_first(pc::Regs& r);      // 4Eh
void fn_find_next(pc::Regs& r);       // 4Fh
void fn_rename(pc::Regs& r);          // 56h
void fn_ext_free_space(pc::Regs& r);  // 7303h

}  // namespace pc::dos
