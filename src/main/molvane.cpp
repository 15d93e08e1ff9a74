// MOLVANE: reads the Linux options, boots the virtual PC and runs the program on it.
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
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
#include "session/session.h"

namespace {

// The option word asks to stay resident (only the lower-case spelling counts,
// as program entry tests it), not for the usage text or a removal.
bool starts_companion(int argc, char** argv) {
    if (argc < 2) return false;
    const std::string word = argv[1];
    std::string lower = word;
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    return word.find("/tsr") != std::string::npos && lower.find('?') == std::string::npos &&
           lower.find("/quit") == std::string::npos;
}

}  // namespace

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
    // "/tsr" outside a session starts one: the resident copy's memory is then
    // the memory of every molvane started inside it.
    const bool companion = !pc::host::in_session() && starts_companion(argc, argv);
    if (companion) {
        std::string path, error;
        if (pc::host::session_create(path, error))
            session::add_child_environment(std::string(pc::host::kSessionVariable) + "=" + path);
        else
            std::fprintf(stderr, "molvane: %s\n", error.c_str());
    }
    // DOS loads the program: its PSP with the command tail, its environment.
    std::string tail;
    for (int i = 1; i < argc; ++i) tail += std::string(" ") + argv[i];
    if (!start_program_image(tail.c_str(), environ) && pc::host::in_session()) {
        // No room left in the session's memory: a private arena then.
        pc::host::session_leave();
        start_program_image(tail.c_str(), environ);
    }
    // The program's end is DOS's end of process: its memory is given back.
    const int result = program_main(argc, argv);
    // The companion's program has ended: its session goes with it.
    if (companion && pc::host::in_session()) pc::host::session_end();
    dos_end_process(uint8_t(result));
}
