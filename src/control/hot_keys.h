// What a pop-up run does, by the scan code of its hot key (Ctrl with the key).
#pragma once

#include <cstdint>

constexpr uint8_t kHotSend = 0x49;     // PgUp
constexpr uint8_t kHotReceive = 0x51;  // PgDn
constexpr uint8_t kHotCommand = 0x52;  // Ins

extern uint8_t hot_key_code;  // 0 in the foreground run
