// The one area of conventional memory where the program's DOS calls keep the
// buffers DOS reads and fills. With resident operation it becomes a part of
// the program's own memory block, so every offset is named here and nowhere else.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/dos/dos.h"

namespace dos_client {

// 9000h until the program's start gives it a place in its own memory.
extern uint16_t scratch_seg;

// Two paths (rename passes both; find first passes its pattern in the first).
constexpr uint16_t kFirstPathOff = 0x0000;
constexpr uint16_t kSecondPathOff = uint16_t(kFirstPathOff + kDosPathMax);
// The DTA of find first and next: it keeps the search between the calls.
constexpr uint16_t kDtaOff = uint16_t(kSecondPathOff + kDosPathMax);
// Buffered line input: maximum byte, count byte, up to 255 bytes with the CR.
constexpr uint16_t kLineOff = uint16_t(kDtaOff + kDtaLength);
constexpr size_t kLineSize = 2 + 255;
// The record of the extended free-space call (7303h).
constexpr uint16_t kSpaceRecordOff = uint16_t(kLineOff + kLineSize);
constexpr uint16_t kSpaceRecordSize = 0x2C;
constexpr size_t kScratchSize = kSpaceRecordOff + kSpaceRecordSize;

static_assert(kScratchSize <= 0x10000, "the scratch area stays inside its segment");

}  // namespace dos_client
