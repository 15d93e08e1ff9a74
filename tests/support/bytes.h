// Byte strings for the tests: wire bytes, file contents, expected output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

namespace mvtest {

struct Bytes : std::vector<uint8_t> {
    Bytes() = default;
    Bytes(std::initializer_list<uint8_t> l) : std::vector<uint8_t>(l) {}
    Bytes(const std::vector<uint8_t>& v) : std::vector<uint8_t>(v) {}
    Bytes(const std::string& s) : std::vector<uint8_t>(s.begin(), s.end()) {}
    Bytes(const char* s) : Bytes(std::string(s)) {}
    Bytes(size_t n, uint8_t v) : std::vector<uint8_t>(n, v) {}
    template <std::input_iterator It>
    Bytes(It first, It last) : std::vector<uint8_t>(first, last) {}
};

// Hex dump for failure messages: "16 06 E8 03 ...".
std::string hex(const std::vector<uint8_t>& b);

inline void append(Bytes& to, const std::vector<uint8_t>& more) { to.insert(to.end(), more.begin(), more.end()); }

// Pieces one after another.
inline Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) append(all, p);
    return all;
}

}  // namespace mvtest
