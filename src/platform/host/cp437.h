// Code page 437, the PC's character set, as Unicode: every one of the 256
// codes is a visible glyph (0x00 is a blank, 0x01..0x1F and 0x7F the PC's
// pictures), so text memory never sends a control byte to a terminal.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pc::host {

extern const char32_t kCp437[256];

// UTF-8 of code `c`, 1 to 3 bytes, without a terminating zero.
size_t cp437_to_utf8(uint8_t c, char out[4]);
// The nearest ASCII character of code `c`, for a terminal whose locale is not
// UTF-8: lines and corners of the box characters become '-', '=', '|' and
// '+', blocks '#', other non-ASCII glyphs '?'.
char cp437_to_ascii(uint8_t c);
// Whether the terminal's locale (LC_ALL, LC_CTYPE or LANG, the first that is
// set) speaks UTF-8.
bool locale_is_utf8();
// The glyph of `c` as the terminal takes it: UTF-8, or its ASCII stand-in.
size_t cp437_glyph(uint8_t c, bool utf8, char out[4]);
// The code whose glyph is `u`, or -1 when code page 437 has none.
int cp437_from_unicode(char32_t u);
// Decodes one UTF-8 sequence at p[0..n): its length, 0 when more bytes are
// needed, -1 when p[0] does not start a valid sequence.
int utf8_decode(const uint8_t* p, size_t n, char32_t& u);

}  // namespace pc::host
