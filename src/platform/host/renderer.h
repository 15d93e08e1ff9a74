// Shows the machine's text screen on the user's terminal. Active only when the
// machine is configured to render and stdout is a terminal. While the program's
// own full screen is up, video memory is drawn in the terminal's alternate
// screen at most 30 frames a second of machine time; otherwise DOS console
// output appears as lines on the normal screen and stays in the scroll-back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/pc.h"

namespace pc::host {

void renderer_init(const pc::MachineConfig& cfg);
bool renderer_active();
// The program's full screen came up or went away (from video_set_fullscreen).
void renderer_fullscreen(bool on);
// The session companion keeps the terminal in its alternate screen (showing
// the child's screen) and repaints it after each full screen: a full screen
// that goes away then leaves the alternate screen on and shows no held console
// lines.
void renderer_share_screen(bool on);

constexpr uint64_t kFrameIntervalNs = 1'000'000'000 / 30;

// DOS console bytes as the terminal should get them: CP437 as UTF-8, with
// only CR, LF, backspace, tab and bell passed on as controls.
std::string console_text(const uint8_t* bytes, size_t n);

}  // namespace pc::host
