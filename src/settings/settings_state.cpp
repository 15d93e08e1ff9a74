/*
 * Defines the shared records; whole-object assignment resets them without rebinding the reference
 * views.
 */
#include "settings/settings.h"

Settings settings = kDefaultSettings;
RunState run_state;

void reset_settings_state() {
    settings = kDefaultSettings;
    run_state = RunState{};
}
