// The driver over a real TCP line on 127.0.0.1 (host clock): the line comes
// from MOLVANE_COM1, and a peer that hangs up is a carrier loss.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "control/program_state.h"
#include "platform/boot.h"
#include "platform/pc.h"
#include "serial/serial.h"
#include "settings/settings.h"
#include "support/loopback_listener.h"

namespace {

using mvtest::Listener;

TEST(SerialOverTcp, BytesArriveAndAHangUpEndsTheWaitAsCarrierLoss) {
    Listener listener;
    std::string desc = "tcp:127.0.0.1:" + std::to_string(listener.port);
    setenv("MOLVANE_COM1", desc.c_str(), 1);
    pc::boot();  // host clock
    reset_program_state();
    open_port();  // the first touch of COM1 connects
    unsetenv("MOLVANE_COM1");
    int far = accept(listener.fd, nullptr, nullptr);
    ASSERT_GE(far, 0);

    ASSERT_EQ(write(far, "AB", 2), 2);
    ASSERT_EQ(serial_get(180), 0);
    EXPECT_EQ(last_byte, 'A');
    ASSERT_EQ(serial_get(0), 0);
    EXPECT_EQ(last_byte, 'B');

    serial_put(0x16);
    serial_put(0x06);
    delay_ticks(1);  // the program runs on while the bytes go out
    char got[2] = {};
    pollfd p{far, POLLIN, 0};
    for (size_t n = 0; n < 2 && poll(&p, 1, 5000) > 0;) n += size_t(read(far, got + n, 2 - n));
    EXPECT_EQ(got[0], 0x16);
    EXPECT_EQ(got[1], 0x06);

    close(far);
    uint32_t t = tick_count();
    EXPECT_EQ(serial_get(1000), -1);
    EXPECT_LT(uint32_t(tick_count() - t), 100u) << "ended by the lost carrier, not by the deadline";
    EXPECT_EQ(pc::in8(uart_ports.msr) & 0x80, 0);
    carrier_check = 1;
    EXPECT_EQ(carrier_ok(), 0);
    close_port();
}

}  // namespace
