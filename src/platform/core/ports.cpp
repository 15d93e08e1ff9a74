// The I/O port bus: devices claim ranges; an unclaimed port reads 0xFF.
#include "platform/core/machine_state.h"

namespace pc {
namespace detail {
PortSlot ports[65536];
}
using detail::ports;

void map_ports(uint16_t first, uint16_t count, PortRead rd, PortWrite wr, void* ctx) {
    for (uint32_t p = first; p < uint32_t(first) + count && p < 65536; ++p) ports[p] = {rd, wr, ctx};
}

void unmap_ports(uint16_t first, uint16_t count) {
    for (uint32_t p = first; p < uint32_t(first) + count && p < 65536; ++p) ports[p] = {};
}

void* port_owner(uint16_t port) { return ports[port].ctx; }

}  // namespace pc
