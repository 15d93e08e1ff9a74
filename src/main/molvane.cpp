// MOLVANE: boots the virtual PC and runs the program on it.
#include <unistd.h>

#include "control/entry.h"
#include "platform/boot.h"

int main(int argc, char** argv) {
    pc::MachineConfig config;
    config.render = isatty(STDOUT_FILENO) == 1;
    config.keyboard_stdin = true;
    config.end_on_signals = true;
    pc::boot(config);
    return program_main(argc, argv);
}
