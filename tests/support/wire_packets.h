// Packets as they appear on the line, built independently of the program's
// own packet layer, for scripted peers and for asserting wire bytes.
#pragma once

#include <cstdint>
#include <string>

#include "support/bytes.h"

namespace mvtest::wire {

// CRC-16/XMODEM (polynomial 0x1021, start 0), computed bit by bit: the
// check that does not share the program's table.
uint16_t crc16(const uint8_t* data, size_t n, uint16_t crc = 0);
inline uint16_t crc16(const Bytes& b, uint16_t crc = 0) { return crc16(b.data(), b.size(), crc); }

// Header byte, code, fields, then the CRC high byte first.
Bytes packet(uint8_t header, uint8_t code, const Bytes& fields = {});

Bytes b_return(uint8_t header, uint32_t position);
Bytes b_init(uint8_t header, const std::string& name, uint32_t time_stamp, uint8_t file_header, uint32_t size);
// A name field given byte for byte (13 bytes), for names no sender of ours would send.
Bytes b_init_raw_name(uint8_t header, const Bytes& name13, uint32_t time_stamp, uint8_t file_header, uint32_t size);
Bytes b_fend(uint8_t header, uint16_t data_crc);
Bytes b_header(uint8_t header);
Bytes b_crc(uint8_t header, uint32_t position, uint16_t data_crc);
Bytes b_ack(uint8_t header, uint32_t position);
Bytes b_xon(uint8_t header);
Bytes b_xoff(uint8_t header, uint32_t position);
Bytes b_nak(uint8_t header, uint32_t position);
Bytes b_apto(uint8_t header, const std::string& name = "");
Bytes b_end(uint8_t header);
// The abort burst: the header byte and six CAN bytes.
Bytes can_abort(uint8_t header);

// Data bytes as a sender streams them: each byte equal to the header byte
// goes as a b_header packet.
Bytes stream(uint8_t header, const Bytes& data);

Bytes le32(uint32_t v);

}  // namespace mvtest::wire
