// MOLVANE: reads the Linux options, boots the virtual PC and runs the program on it.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "control/command_line.h"
#include "control/entry.h"
#include "dos_client/dos_client.h"
#include "platform/boot.h"
#include "platform/host/line_open.h"
#include "platform/host/session_file.h"
#include "platform/host/stdio_line.h"
#include "protocol/progress_lines.h"
#include "resident/resident.h"

int main(int argc, char** argv) {
    CommandLine command;
    int status = read_command_line(argc, argv, command);
    if (status >= 0) return status;
    bool terminal = true;
    if (command.stdio) {
        std::string error;
        std::string line = pc::host::take_stdio_line(terminal, error);
        if (line.empty()) {
            std::fprintf(stderr, "molvane: --stdio: %s\n", error.c_str());
            return kStatusUsage;
        }
        pc::host::set_run_line(line);
    }
    if (!command.line.empty()) pc::host::set_run_line(command.line);
    if (command.speed) pc::host::set_run_line_speed(command.speed);
    progress_lines_wanted = command.verbose;
    pc::MachineConfig config;
    config.render = isatty(STDOUT_FILENO) == 1;
    config.keyboard_stdin = true;
    config.end_on_signals = true;
    pc::boot(config);
    if (!terminal) use_console_lines();
    // Inside a "/tsr" session DOS memory is the session's: the image goes
    // above the resident copy there.
    pc::host::session_attach_from_env();
    // DOS loads the program: its PSP with the command tail, its environment.
    std::string tail;
    for (int i = 1; i < argc; ++i) tail += std::string(" ") + argv[i];
    if (!start_program_image(tail.c_str(), environ) && pc::host::in_session()) {
        // No room left in the session's memory: a private arena then.
        pc::host::session_leave();
        start_program_image(tail.c_str(), environ);
    }
    // The program's end is DOS's end of process: its memory is given back.
    dos_end_process(uint8_t(program_main(argc, argv)));
}
