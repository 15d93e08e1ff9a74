/*
 * Builds the packets a scripted peer sends or a test expects. Each b_ function lays out the fields
 * for one packet code and hands them to packet, which puts the header byte and code in front and
 * the CRC behind. Numbers inside the fields go low byte first, while the packet's own CRC goes
 * high byte first. can_abort is a bare byte burst without code or CRC, and stream mixes plain data
 * with b_header packets.
 */
#include "wire_packets.h"

#include <algorithm>

namespace mvtest::wire {

uint16_t crc16(const uint8_t* data, size_t n, uint16_t crc) {
    for (size_t i = 0; i < n; ++i) {
        crc = uint16_t(crc ^ (uint16_t(data[i]) << 8));
        // The top bit decides whether the polynomial is applied after the shift: 0x8000 becomes
        // 0x1021, 0x4000 becomes 0x8000. The cast drops the bit shifted out.
        for (int bit = 0; bit < 8; ++bit) crc = uint16_t(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}

Bytes le32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

Bytes packet(uint8_t header, uint8_t code, const Bytes& fields) {
    // Sized once and filled: growing a two-byte vector by insert trips a false
    // -Warray-bounds in GCC 12 at -O2 and above.
    Bytes p(2 + fields.size(), 0);
    p[0] = header;
    p[1] = code;
    std::copy(fields.begin(), fields.end(), p.begin() + 2);
    // The CRC covers the header byte and the code as well as the fields, so it is taken before its
    // own two bytes are added.
    uint16_t crc = crc16(p);
    p.push_back(uint8_t(crc >> 8));
    p.push_back(uint8_t(crc));
    return p;
}

Bytes b_return(uint8_t header, uint32_t position) { return packet(header, 1, le32(position)); }

Bytes b_init_raw_name(uint8_t header, const Bytes& name13, uint32_t time_stamp, uint8_t file_header, uint32_t size) {
    Bytes fields = name13;
    // Shorter names are padded with zeros and longer ones cut, so the fields after the name keep
    // their offsets.
    fields.resize(13, 0);
    fields.push_back(0);
    append(fields, le32(time_stamp));
    fields.push_back(file_header);
    fields.push_back(0);
    append(fields, le32(size));
    return packet(header, 2, fields);
}

Bytes b_init(uint8_t header, const std::string& name, uint32_t time_stamp, uint8_t file_header, uint32_t size) {
    Bytes name13(name.begin(), name.end());
    name13.resize(13, 0);
    // The last of the 13 bytes is forced to zero, which leaves at most 12 characters of the name.
    name13[12] = 0;
    return b_init_raw_name(header, name13, time_stamp, file_header, size);
}

Bytes b_fend(uint8_t header, uint16_t data_crc) {
    return packet(header, 3, {uint8_t(data_crc), uint8_t(data_crc >> 8)});
}
// The field is the header's complement to 256, so the header byte itself is not repeated there:
// 0x30 gives 0xD0.
Bytes b_header(uint8_t header) { return packet(header, 4, {uint8_t(256 - header)}); }

Bytes b_crc(uint8_t header, uint32_t position, uint16_t data_crc) {
    Bytes fields = le32(position);
    fields.push_back(uint8_t(data_crc));
    fields.push_back(uint8_t(data_crc >> 8));
    return packet(header, 5, fields);
}

Bytes b_ack(uint8_t header, uint32_t position) { return packet(header, 6, le32(position)); }
Bytes b_xon(uint8_t header) { return packet(header, 17, {uint8_t(256 - header)}); }
Bytes b_xoff(uint8_t header, uint32_t position) { return packet(header, 19, le32(position)); }
Bytes b_nak(uint8_t header, uint32_t position) { return packet(header, 21, le32(position)); }

Bytes b_apto(uint8_t header, const std::string& name) {
    Bytes fields(name.begin(), name.end());
    // Unlike b_init, no terminator is forced here: a name of 13 characters fills the field.
    fields.resize(13, 0);
    return packet(header, 65, fields);
}

Bytes b_end(uint8_t header) {
    // The 16-bit complement of the header: 0x30 gives 0xFFD0, sent as D0 FF.
    uint16_t filler = uint16_t(65536 - header);
    return packet(header, 70, {uint8_t(filler), uint8_t(filler >> 8)});
}

Bytes can_abort(uint8_t header) { return {header, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18}; }

Bytes stream(uint8_t header, const Bytes& data) {
    Bytes out;
    for (uint8_t b : data) {
        if (b == header)
            append(out, b_header(header));
        else
            out.push_back(b);
    }
    return out;
}

}  // namespace mvtest::wire
