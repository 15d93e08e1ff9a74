#include "platform/pc.h"
#include "protocol/packets.h"
#include "serial/serial.h"

// send_packet empties the ring before the CRC goes out; emptying only moves
// the tail up to the head and clears the count, so the bytes are still in the
// buffer. Putting the tail back and counting what arrived returns them all.
void send_packet_keeping_ring(int16_t code) {
    bool enabled = pc::interrupts_enabled();
    pc::cli();
    int16_t tail = rx_ring.tail;
    int16_t head = rx_ring.head;
    uint16_t count = rx_ring.count;
    if (enabled) pc::sti();

    send_packet(code);

    pc::cli();
    uint16_t arrived = uint16_t((rx_ring.head - head) & (kRingSize - 1));
    rx_ring.tail = tail;
    rx_ring.count = uint16_t(count + arrived);
    if (enabled) pc::sti();
}
