// What a sender puts on the line for one file, built up piece by piece for a
// scripted peer: data bytes (a byte equal to the header byte as b_header),
// b_crc with the running CRC, b_fend, b_return (the CRC starting over).
//
//   wire::SenderStream s(0x30, 1000);      // header byte 0x30, from offset 1000
//   s.data(block1).crc().data(block2).crc().fend();
//   peer.when_sent(wire::b_ack(0x16, 1000), s.bytes);
#pragma once

#include <cstdint>

#include "wire_packets.h"

namespace mvtest::wire {

struct SenderStream {
    uint8_t header;
    uint32_t position;
    uint16_t running_crc = 0;
    Bytes bytes;

    explicit SenderStream(uint8_t header_byte, uint32_t from = 0) : header(header_byte), position(from) {}

    // Data bytes as streamed; they count in the running CRC and the position.
    SenderStream& data(const Bytes& d) {
        append(bytes, stream(header, d));
        running_crc = crc16(d, running_crc);
        position += uint32_t(d.size());
        return *this;
    }
    // b_crc at the current position with the running CRC.
    SenderStream& crc() { return raw(b_crc(header, position, running_crc)); }
    SenderStream& fend() { return raw(b_fend(header, running_crc)); }
    // Going back: b_return with the position, the CRC starting over.
    SenderStream& go_back(uint32_t to) {
        position = to;
        running_crc = 0;
        return raw(b_return(header, to));
    }
    // Any bytes at all (damaged packets, wrong positions).
    SenderStream& raw(const Bytes& b) {
        append(bytes, b);
        return *this;
    }
};

// Bytes 0, 1, 2, ... kept clear of the given values (header bytes).
Bytes pattern(size_t n, uint32_t seed = 1, std::initializer_list<uint8_t> avoid = {});

}  // namespace mvtest::wire
