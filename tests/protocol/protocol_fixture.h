// The protocol tests' set-up is the program's on a fresh virtual PC (a scripted
// peer on COM1 with the port open, header byte 22 stamped into the packets, a
// private current directory for tavlin.dat), with the line's last bytes let out.
#pragma once

#include <cstdint>

#include "platform/pc.h"
#include "protocol/block_size.h"
#include "protocol/packets.h"
#include "protocol/transfer_state.h"
#include "screen/status_screen.h"
#include "serial/serial.h"
#include "settings/settings.h"
#include "support/program_test.h"
#include "support/wire_packets.h"

namespace mvtest {

class ProtocolTest : public ProgramTest {
  protected:
    // Lets the transmitter finish: the last bytes of a packet are still in the UART when send_packet returns.
    void settle() { delay_ticks(2); }
    Bytes sent_now() {
        settle();
        Bytes b = peer->sent();
        peer->clear_sent();
        return b;
    }
};

}  // namespace mvtest
