// A booted virtual PC in a private temporary directory, with helpers to
// place DOS strings in machine memory and call int 21h.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/boot.h"
#include "platform/dos/dos.h"
#include "platform/pc.h"

namespace mvtest {

namespace fs = std::filesystem;

// Scratch places in machine memory.
constexpr uint16_t kSeg = 0x3000;
constexpr uint16_t kPathA = 0x0000;
constexpr uint16_t kPathB = 0x0100;
constexpr uint16_t kDta = 0x0200;

inline void put_string(uint16_t seg, uint16_t off, const std::string& s) {
    pc::copy_in(pc::far(seg, off), s.c_str(), s.size() + 1);
}

inline std::string get_string(uint16_t seg, uint16_t off, size_t max = 256) {
    std::string s;
    for (size_t i = 0; i < max; ++i) {
        uint8_t c = *pc::mem(pc::far(seg, uint16_t(off + i)));
        if (!c) break;
        s += char(c);
    }
    return s;
}

inline pc::Regs int21(pc::Regs r) {
    pc::int86(0x21, r);
    return r;
}

// AH = function, DS:DX = the path placed at kPathA.
inline pc::Regs call_with_path(uint16_t ax, const std::string& path, uint16_t cx = 0) {
    put_string(kSeg, kPathA, path);
    pc::Regs r;
    r.ax = ax;
    r.cx = cx;
    r.ds = kSeg;
    r.dx = kPathA;
    return int21(r);
}

class DosTest : public ::testing::Test {
  protected:
    void SetUp() override {
        pc::MachineConfig cfg;
        cfg.clock = pc::ClockKind::virtual_clock;
        pc::boot(cfg);
        old_cwd_ = fs::current_path();
        std::string tmpl = (fs::temp_directory_path() / "dostest.XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        fs::current_path(dir_);
    }
    void TearDown() override {
        fs::current_path(old_cwd_);
        std::error_code ec;
        fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(dir_, ec);
    }

    // A file in the temporary directory holding `content` (its own name by default).
    void make_file(const std::string& rel, const std::string& content = "") {
        std::ofstream(dir_ / rel, std::ios::binary) << (content.empty() ? rel : content);
    }
    static std::string read_file(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    fs::path dir_;
    fs::path old_cwd_;
};

}  // namespace mvtest
