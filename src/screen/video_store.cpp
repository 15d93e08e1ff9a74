#include "screen/video_store.h"

#include "platform/pc.h"

namespace {

constexpr uint8_t kRetraceBit = 0x01;

// Let a retrace under way finish, then catch the start of the next one with
// interrupts off, so no interrupt can push the access past its end.
void wait_retrace_start(uint16_t status_port) {
    while (pc::in8(status_port) & kRetraceBit) {}
    pc::cli();
    while (!(pc::in8(status_port) & kRetraceBit)) {}
}

}  // namespace

void retrace_store(uint16_t status_port, uint16_t segment, uint16_t offset, uint8_t value) {
    wait_retrace_start(status_port);
    pc::poke8(segment, offset, value);
    pc::sti();
}

uint8_t retrace_load(uint16_t status_port, uint16_t segment, uint16_t offset) {
    wait_retrace_start(status_port);
    const uint8_t v = pc::peek8(segment, offset);
    pc::sti();
    return v;
}
