// The receive interrupt must not be lost when the line's bytes are read in
// from the host while the program runs with interrupts disabled.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/boot.h"
#include "platform/devices/line.h"
#include "platform/host/line_open.h"
#include "platform/pc.h"

namespace {

int received = 0;
uint8_t last = 0;

void receive_handler(pc::Regs&) {
    if (pc::in8(0x3FD) & 0x01) {
        last = pc::in8(0x3F8);
        ++received;
    }
    pc::out8(0x20, 0x20);
}

TEST(UartReceiveInterrupt, ABytePickedUpWhileInterruptsAreOffIsDeliveredOnceTheyAreOn) {
    pc::MachineConfig cfg;
    cfg.clock = pc::ClockKind::virtual_clock;
    pc::boot(cfg);
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    pc::attach_line(1, pc::host::line_from_fd(1, sv[0], "9600"));
    pc::set_vector(0x0C, pc::register_handler(receive_handler));
    pc::out8(0x3F9, 0x01);                           // receive interrupt on
    pc::out8(0x3FC, 0x0B);                           // DTR, RTS, OUT2
    pc::out8(0x21, uint8_t(pc::in8(0x21) & ~0x10));  // IRQ 4 unmasked
    received = 0;

    const uint8_t byte = 0x5A;
    ASSERT_EQ(write(sv[1], &byte, 1), 1);
    pc::cli();
    // A program busy with interrupts off: the machine's idle looks read the
    // descriptor in the meantime.
    for (int i = 0; i < 5000; ++i) pc::in8(0x300);
    EXPECT_EQ(received, 0);
    pc::sti();
    for (int i = 0; i < 5000 && received == 0; ++i) pc::in8(0x300);
    EXPECT_EQ(received, 1);
    EXPECT_EQ(last, byte);
    close(sv[1]);
}

}  // namespace
