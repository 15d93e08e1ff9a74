// The status screen as it must look, built from its layout (label positions,
// rules and junctions), for comparing video memory and terminal captures.
#pragma once

#include <array>
#include <string>

namespace mvtest {

// Rows 0..21 of the box, 80 code page 437 bytes each: the double frame and
// the template inside it, before any field is written.
std::array<std::string, 22> expected_box();

// UTF-8 for a code page 437 byte of the status screen (ASCII and line pieces).
std::string cp437_utf8(unsigned char c);
std::string cp437_utf8(const std::string& row);

}  // namespace mvtest
