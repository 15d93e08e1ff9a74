// The vectors a resident copy takes over, in the order it hooks them, with
// where it keeps the previous handler of each.
#pragma once

#include <cstdint>

#include "platform/pc.h"

struct ResidentVector {
    uint8_t number;
    pc::IntHandler handler;
    pc::FarPtr* old;
};

// 28h, 09h, 13h, 10h.
const ResidentVector (&resident_vectors())[4];

extern pc::FarPtr old_idle_vector;
extern pc::FarPtr old_key_vector;
extern pc::FarPtr old_disk_vector;
extern pc::FarPtr old_video_vector;

void reset_go_resident_state();
void reset_popup_state();
