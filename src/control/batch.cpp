#include "control/batch.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "control/file_list.h"
#include "dos_client/dos_client.h"
#include "protocol/packets.h"
#include "protocol/progress_lines.h"
#include "protocol/transfer.h"
#include "screen/bios_services.h"
#include "screen/status_screen.h"
#include "serial/serial.h"
#include "settings/settings.h"

namespace {

constexpr size_t kJoinedPathSize = 260;  // host paths may be longer than DOS's
char joined_path[kJoinedPathSize];

// "%s\%s" into a buffer of its own: the name's storage is only as long as the name.
const char* with_directory(const char* dir, const char* name) {
    std::snprintf(joined_path, sizeof joined_path, "%s\\%s", dir, name);
    return joined_path;
}

bool directory_applies(const char* dir, const char* name) {
    return settings_loaded && dir[0] != 0 && std::strchr(name, '\\') == nullptr;
}

// One file, with its last progress line.
int16_t send_logged(const char* name) {
    int16_t result = send_file(name);
    progress_line_end(result, last_message_text());
    return result;
}

int16_t receive_logged(const char* name) {
    int16_t result = receive_file(name);
    progress_line_end(result, last_message_text());
    return result;
}

void count_failure(int16_t result) {
    if (result == -1 || result == -2) ++run_failures;
}

// The announcement (name, time stamp, header byte, size) of the file last
// refused: the sender repeats a b_init that got no b_ack, and each repeat
// is refused again, but the run has failed one file, not ten.
uint8_t refused_init[kInitSize + 4 - kNameField];
bool refused_any = false;

bool same_as_refused() {
    return refused_any && std::memcmp(refused_init, packets.b_init + kNameField, sizeof refused_init) == 0;
}

void count_receive(int16_t result) {
    if (result == -1) {
        if (same_as_refused()) return;
        std::memcpy(refused_init, packets.b_init + kNameField, sizeof refused_init);
        refused_any = true;
    }
    count_failure(result);
}

// Up to four b_end, each waiting for the receiver's b_ack.
void end_of_batch_exchange() {
    for (int i = 0; i < 4; ++i) {
        send_packet(kEnd);
        int16_t r = receive_packet(timeout_table[2], 0);
        if (r == kAck || r == kCan) return;
        if (esc_pressed()) return;
        if (carrier_ok() == 0) return;
    }
}

// One send of a batch; false when the batch stops here.
bool send_one(const char* name, int16_t& last) {
    last = send_logged(name);
    count_failure(last);
    if (last <= -2) return false;
    if (esc_pressed()) {
        send_packet(kEnd);
        ++run_failures;
        return false;
    }
    return carrier_ok() != 0;
}

// Names from TX_FILES.TXT, one per "%59[^\r\n]\r\n", up to a line that starts with 0x1A.
bool send_list_file(int16_t& last) {
    std::FILE* list = dos_fopen("TX_FILES.TXT", "rb");
    if (!list) {
        show_message(field_message, "TX_FILES.TXT not found", kAttrField);
        ++run_failures;
        return false;
    }
    bool sent_any = false;
    char line[60];
    while (std::fscanf(list, "%59[^\r\n]\r\n", line) == 1) {
        if (static_cast<unsigned char>(line[0]) == 0x1A) break;
        sent_any = true;
        if (!send_one(line, last)) break;
    }
    std::fclose(list);
    return sent_any;
}

}  // namespace

void run_receive_batch(const char* current) {
    if (arg_count <= 2)
        current = nullptr;
    else if (current && directory_applies(settings.rx_dir, current))
        current = with_directory(settings.rx_dir, current);

    refused_any = false;
    if (old_mode) {
        count_failure(receive_logged(current));
        return;
    }
    int16_t result;
    do {
        result = receive_logged(current);
        count_receive(result);
        if (esc_pressed()) {
            send_packet(kCan);
            ++run_failures;
            return;
        }
    } while (result >= -1);
}

void run_send_batch(const char* current) {
    bool joined = false;
    if (current && name_count <= 1 && directory_applies(settings.tx_dir, current)) {
        current = with_directory(settings.tx_dir, current);
        joined = true;
    }
    if (old_mode) {
        count_failure(send_logged(current));
        return;
    }
    int16_t last = -1;
    if (settings.multi) {
        // A list that sent nothing still ends the batch, so that the receiver
        // stops asking instead of running into its own time-outs.
        if (!send_list_file(last)) last = 0;
    } else if (name_count != 0) {
        for (uint16_t i = 0; i < name_count; ++i)
            if (!send_one(i == 0 && joined ? current : name_list[i], last)) break;
    } else {
        last = send_logged(current);
        count_failure(last);
    }
    if (last >= 0) end_of_batch_exchange();
}

uint16_t readable_send_files(const char* current, bool multi, bool old, uint16_t& tried) {
    tried = 0;
    if (multi && !old) return 0;
    tried = old || name_count == 0 ? (current ? 1 : 0) : name_count;
    uint16_t readable = 0;
    for (uint16_t i = 0; i < tried; ++i) {
        const char* path = i == 0 ? current : name_list[i];
        if (i == 0 && name_count <= 1 && directory_applies(settings.tx_dir, path))
            path = with_directory(settings.tx_dir, path);
        std::FILE* f = dos_fopen(path, "rb");
        if (!f) {
            std::fprintf(stderr, "molvane: cannot open %s: %s\n", path, std::strerror(errno));
            continue;
        }
        std::fclose(f);
        ++readable;
    }
    std::fflush(stderr);
    return readable;
}
