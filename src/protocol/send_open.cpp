// Opening the file to send and filling in its announcement.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "protocol/file_names.h"
#include "protocol/header_byte.h"
#include "protocol/packets.h"
#include "protocol/send_call.h"
#include "protocol/transfer_state.h"
#include "screen/status_screen.h"
#include "settings/settings.h"

namespace {

Ended not_found() {
    show_message(field_message, "File not found", kAttrAlert);
    return ended(-1);
}

// The path given, or the name the receiver asked for in the send directory.
bool choose_path(SendCall& call, const char* path) {
    if (path) {
        size_t n = std::strlen(path);
        if (n >= sizeof call.path) return false;
        std::memcpy(call.path, path, n + 1);
        return true;
    }
    // The receiver names a file, never a place: only a plain name is taken.
    FieldName name;
    if (!asked_name(packets.b_apto + kNameField, name)) return false;
    return join_path(settings.tx_dir, sizeof settings.tx_dir, name, call.path, sizeof call.path);
}

uint32_t time_stamp(const struct stat& st) {
    if (st.st_mtime < 0) return 0;
    if (uint64_t(st.st_mtime) > UINT32_MAX) return UINT32_MAX;
    return uint32_t(st.st_mtime);
}

}  // namespace

SendStep open_and_describe(SendCall& call, const char* path) {
    if (!choose_path(call, path)) return not_found();
    call.file = dos_fopen(call.path, "rb");
    if (!call.file) return not_found();
    if (std::setvbuf(call.file, file_buffer, _IOFBF, kFileBufferSize) != 0) {
        show_message(field_message, "No Memory", kAttrField);
        send_packet(kCan);
        return close_with(call, -2);
    }

    struct stat st {};
    if (fstat(fileno(call.file), &st) != 0 || st.st_size < 0) {
        show_message(field_message, "File not found", kAttrAlert);
        return close_with(call, -1);
    }
    // b_init carries the size in 32 bits: a larger file cannot be announced truly.
    if (uint64_t(st.st_size) > UINT32_MAX) {
        show_message(field_message, "File too large (4 GB or more)", kAttrAlert);
        return close_with(call, -1);
    }
    call.size = uint32_t(st.st_size);

    std::memset(packets.b_init + kNameField, 0, size_t(kInitHeaderByte + 2 - kNameField));
    fill_name_field(packets.b_init + kNameField, call.path);
    put_le32(packets.b_init + kInitTime, time_stamp(st));
    put_le32(packets.b_init + kInitSize, call.size);
    transfer.file_size = call.size;
    packets.b_init[kInitHeaderByte] = choose_header_byte(call.file);
    return SendNext::go_on;
}
