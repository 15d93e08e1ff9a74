// Removal: only while every vector the copy hooked is still its own;
// otherwise the copy turns inert until a later start revives it.
#include "dos_client/dos_client.h"
#include "platform/dos/dos.h"
#include "resident/resident.h"
#include "resident/resident_vectors.h"
#include "resident/scroll.h"
#include "settings/settings.h"

// Keeps the previous handlers of the four hooked vectors and takes the resident copy out again. If
// vectors_still_ours agrees, remove_resident restores them, stops the timer line and frees the
// memory; otherwise it leaves the vectors alone and sets the flag that makes hot keys and pop-ups
// inert. go_resident must have filled the old handlers first.
pc::FarPtr old_idle_vector{};
pc::FarPtr old_key_vector{};
pc::FarPtr old_disk_vector{};
pc::FarPtr old_video_vector{};

const ResidentVector (&resident_vectors())[4] {
    static const ResidentVector vectors[4] = {
        {0x28, on_dos_idle, &old_idle_vector},
        {0x09, on_key_interrupt, &old_key_vector},
        {0x13, on_disk_call, &old_disk_vector},
        {0x10, on_video_call, &old_video_vector},
    };
    return vectors;
}

pc::FarPtr resident_handler(pc::IntHandler handler) {
    // The program's code follows its PSP.
    return pc::register_handler(handler, uint16_t(program_psp + kPspParagraphs));
}

bool vectors_still_ours() {
    static const uint8_t order[4] = {0x10, 0x13, 0x09, 0x28};
    bool ours = true;
    for (uint8_t n : order) {
        for (const ResidentVector& v : resident_vectors())
            if (v.number == n && !(dos_get_vector(n) == resident_handler(v.handler))) ours = false;
    }
    return ours;
}

void remove_resident() {
    if (!vectors_still_ours()) {
        // Dropped, or the first pop-up after a later start revives this copy would end in another
        // removal attempt.
        quit_request = 0;
        set_removal_failed(1);
        return;
    }
    for (const ResidentVector& v : resident_vectors()) dos_set_vector(v.number, *v.old);
    stop_scroll(1);
    popup_check = nullptr;
    // The environment's segment is read from the PSP, so this block goes before the one holding
    // the PSP.
    dos_free_memory(peek_word(program_psp, kPspEnvironmentOff));
    dos_free_memory(program_psp);
}

void reset_resident_state() {
    program_psp = 0;
    program_ss = 0;
    old_idle_vector = old_key_vector = old_disk_vector = old_video_vector = {};
    reset_go_resident_state();
    reset_popup_state();
    set_scratch_segment(0x9000);
}
