// The common abort exit of a receive.
#include "dos_client/dos_client.h"
#include "protocol/packets.h"
#include "protocol/receive_call.h"
#include "protocol/transfer_log.h"
#include "screen/status_screen.h"
#include "screen/video.h"
#include "settings/settings.h"

Ended abort_receive(ReceiveCall& call, const char* message, uint16_t attribute, bool send_can) {
    show_message(field_message, message, attribute);
    if (send_can) send_packet(kCan);
    close_working_file(call.work);
    if (console_mode) {
        console_write("** recovery possible **\r\n");
    } else {
        set_position(13, 40, status_target);
        put_string("** recovery is possible **", status_target);
    }
    // Before a b_init no target is known and nothing was received: no log line then.
    if (call.target_known) log_transfer(call.target, -1, 0);
    return ended(-2);
}
