// The keyboard handler that raises a pop-up request on a hot key, and the
// counters of BIOS disk and video calls in progress.
#include "resident/resident.h"
#include "resident/resident_vectors.h"

const uint16_t hotkey_scans[3] = {0x49, 0x51, 0x52};  // PgUp, PgDn, Ins
uint16_t popup_request = 0;
uint16_t in_disk_bios = 0;
uint16_t in_video_bios = 0;

namespace {

bool is_hot_scan(uint8_t scan) {
    for (uint16_t s : hotkey_scans)
        if (s == scan) return true;
    return false;
}

}  // namespace

void on_key_interrupt(pc::Regs& r) {
    pc::Regs work = r;
    work.flags = uint16_t(work.flags & ~pc::kFlagDirection);
    uint8_t scan = pc::in8(0x60);
    uint8_t shift = pc::peek8(0x0000, 0x0417);
    if (is_hot_scan(scan) && (shift & kHotkeyShiftMask) == kHotkeyShiftMask && removal_failed() == 0) {
        // Left unacknowledged at the keyboard: the pop-up's run reads the
        // code from port 60h and acknowledges it then.
        pc::out8(0x20, 0x20);
        if (!popup_active) {
            popup_request = 1;
        } else {
            // Swallowed: no run will take this one, and a keyboard that
            // waits for its acknowledge would hold back every later key,
            // the ESC that aborts the transfer among them.
            uint8_t v = pc::in8(0x61);
            pc::out8(0x61, uint8_t(v | 0x80));
            pc::out8(0x61, v);
        }
        return;
    }
    pc::call_handler(old_key_vector, work);
}

void on_disk_call(pc::Regs& r) {
    ++in_disk_bios;
    // The BIOS's flags (carry above all) go back to the caller.
    pc::call_handler(old_disk_vector, r);
    --in_disk_bios;
}

void on_video_call(pc::Regs& r) {
    ++in_video_bios;
    const uint16_t caller_flags = r.flags;
    pc::call_handler(old_video_vector, r);
    r.flags = caller_flags;
    --in_video_bios;
}
