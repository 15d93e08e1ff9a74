/*
 * Writes a text log of the bytes and events on the cable, each line starting with the elapsed
 * time, and does nothing while no file is open, so callers need not check whether a capture was
 * asked for.
 */
#include "cable/capture.h"

#include <cerrno>
#include <cstring>

namespace cable {

namespace {

constexpr size_t bytes_per_line = 64;

void put_time(std::FILE* f, int64_t elapsed_ns) {
    // The time is cut, not rounded, to microseconds: 2003456789 ns is written as 2.003456.
    std::fprintf(f, "%lld.%06lld", static_cast<long long>(elapsed_ns / 1'000'000'000),
                 static_cast<long long>(elapsed_ns % 1'000'000'000 / 1000));
}

}  // namespace

Capture::~Capture() { close(); }

bool Capture::open(const std::string& path, std::string& error) {
    file_ = std::fopen(path.c_str(), "w");
    if (!file_) {
        error = "cannot write capture file " + path + ": " + std::strerror(errno);
        return false;
    }
    std::fputs("# cable_sim capture: <seconds> <A>B|B>A> <tx|rx> <hex> | <seconds> <event>\n", file_);
    return true;
}

void Capture::bytes(int64_t elapsed_ns, const char* direction, const char* kind, std::span<const uint8_t> data) {
    if (!file_) return;
    // 150 bytes make lines of 64, 64 and 22, all with the same time; empty data writes no line.
    for (size_t at = 0; at < data.size(); at += bytes_per_line) {
        put_time(file_, elapsed_ns);
        std::fprintf(file_, " %s %s ", direction, kind);
        size_t end = at + bytes_per_line < data.size() ? at + bytes_per_line : data.size();
        for (size_t i = at; i < end; ++i) std::fprintf(file_, "%02x", data[i]);
        std::fputc('\n', file_);
    }
}

void Capture::event(int64_t elapsed_ns, const std::string& text) {
    if (!file_) return;
    put_time(file_, elapsed_ns);
    std::fprintf(file_, " %s\n", text.c_str());
}

void Capture::close() {
    if (file_) std::fclose(file_);
    // Clearing the pointer lets the destructor run after an explicit close without closing twice.
    file_ = nullptr;
}

}  // namespace cable
