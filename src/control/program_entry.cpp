// The start of the program: resident check, settings file, option word, file
// words, usage text and prompts, then one foreground run or going resident.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "control/batch.h"
#include "control/entry.h"
#include "control/file_list.h"
#include "control/transfer_run.h"
#include "dos_client/dos_client.h"
#include "platform/devices/line.h"
#include "platform/pc.h"
#include "resident/resident.h"
#include "resident/scroll.h"
#include "screen/bios_services.h"
#include "serial/serial.h"
#include "session/session.h"
#include "settings/settings.h"

namespace {

void print_stdout_line(const char* text) {
    std::fputs(text, stdout);
    std::fflush(stdout);
}

// The port named in tavlin.cfg also chooses the UART that is driven, so that
// the BIOS set-up and the register writes of a run meet the same port. "/p="
// and the COM3/COM4 override still come after this.
void follow_settings_port() {
    if (settings.port_index >= 0 && settings.port_index <= 3) select_port(int16_t(settings.port_index + 1));
}

// A file that cannot be sent is named at once, not after the receiver's
// time-outs, and before the option pass opens the line (reading its speed).
// The line is not opened at all when none of the files can be sent; a batch
// with some goes on, and the others fail in it as they always did.
bool sendable_files(const char* current, bool multi, bool old) {
    uint16_t tried = 0;
    return readable_send_files(current, multi, old, tried) > 0 || tried == 0;
}

// The option word asks for a send that starts without prompts.
bool word_sends(const char* first) {
    return std::strstr(first, "/tx") && !std::strstr(first, "/rx") && !std::strstr(first, "/quit") &&
           !std::strchr(first, '?');
}

bool usage_wanted(const char* first, uint16_t words, int16_t resident) {
    if (first && std::strchr(first, '?')) return true;
    if (settings_loaded || resident || stay_resident) return false;
    if (words == 0) return true;
    return words == 1 && transmit == 1 && old_mode && !settings.multi;
}

// The three prompts build a command line of their own. Returns false when an
// answer ends the program.
bool unsendable = false;  // the prompts named a file that cannot be sent

bool run_prompts() {
    int16_t answer = 0;
    if (prompt_input(port_prompt, &answer, 'i', 1) == 0 || answer < 1 || answer > 4) return false;
    char command[40];
    std::snprintf(command, sizeof command, "molvane /p=%d", answer);
    answer = 0;
    if (prompt_input(direction_prompt, &answer, 'i', 1) == 0) return false;
    if (answer == 1) {
        std::strcat(command, "/tx");
    } else if (answer == 3) {
        std::strcat(command, "/tx");
        if (prompt_input(name_prompt, typed_name, 's', 58) == 0) return false;
        if (name_count == 0 && !sendable_files(typed_name, settings.multi, old_mode)) {
            unsendable = true;
            return false;
        }
    } else if (answer == 2) {
        std::strcat(command, "/rx");
    } else {
        return false;
    }
    parse_options(command, 1);
    return true;
}

void set_scroll_cells() {
    uint16_t columns = pc::peek16(pc::kBiosSeg, pc::kBdaColumns);
    uint16_t segment = detect_adapter() == 0 ? 0xB000 : 0xB800;
    scroll_line.scroll_cells = pc::far(segment, uint16_t(columns * 40u + 4u));
}

}  // namespace

int program_main(int argc, char** argv) {
    uint16_t words = argc > 1 ? uint16_t(argc - 1 > 0xFFFF ? 0xFFFF : argc - 1) : 0;
    char* first = words ? argv[1] : nullptr;

    // Only the lower-case spelling counts: the word is tested as typed.
    if (first && std::strstr(first, "/tsr")) stay_resident = 1;
    int16_t resident = find_resident_copy("MOLVANE");
    arg_count = uint16_t(argc);
    unsendable = false;
    std::memset(typed_name, 0, sizeof typed_name);
    release_name_list();

    if (first) {
        for (char* p = first; *p; ++p) *p = char(std::tolower(static_cast<unsigned char>(*p)));
        if (resident) {
            if (std::strstr(first, "/quit"))
                console_write("Hot ctrl-ins and comand /quit\r\n");
            else
                print_stdout_line("Already resident\r\n");
            return 1;
        }
        settings_loaded = uint8_t(load_settings());
        if (settings_loaded) follow_settings_port();
        // The names come before the option pass, so that a file that cannot
        // be sent is reported before the line is opened.
        if (words >= 2 && !stay_resident) {
            uint16_t count = uint16_t(words - 1);
            expand_file_list(count, argv + 2);
        }
        if (!stay_resident && word_sends(first) &&
            !sendable_files(name_count ? name_list[0] : nullptr, settings.multi || std::strstr(first, "/multi"),
                            std::strstr(first, "/old")))
            return kStatusNoInput;
        parse_options(first, 1);
        if (quit_request) {
            // Nothing is resident to remove; running a transfer instead would
            // surprise whoever asked for the removal.
            print_stdout_line("Not resident\r\n");
            return 1;
        }
    } else {
        settings_loaded = uint8_t(load_settings());
        if (settings_loaded) {
            follow_settings_port();
            parse_options(nullptr, 2);
        }
    }

    if (usage_wanted(first, words, resident)) {
        console_write(usage_text_1);
        console_write(usage_text_2);
        console_write(usage_text_3);
        if (stay_resident) return 1;
        if (!run_prompts()) return unsendable ? kStatusNoInput : 1;
    }

    set_scroll_cells();

    if (stay_resident && !resident) {
        console_write(resident_banner);
        // The words after the option word are the program the companion runs.
        std::vector<std::string> child_words;
        for (int i = 2; i < argc; ++i) child_words.emplace_back(argv[i]);
        session::prepare_companion(child_words, transfer_run, uart_ports.data);
        int status = go_resident();
        if (status >= 0) return status > 255 ? 255 : status;
        return 1;
    }
    if (!stay_resident && !resident) {
        // Without a terminal that can show the status screen the run says
        // what it does in console lines, as with "/bios".
        if (!pc::full_screen_available()) {
            console_mode = 1;
            msg_line = 0;
        }
        // The line is opened (and whatever that reports is written, a wait for
        // a peer included) before the status screen covers the terminal.
        pc::open_line_at(uart_ports.data);
        // Another program holds the port's line: its one message has been
        // written, and the run ends with a status of its own.
        if (pc::line_busy_at(uart_ports.data)) return kStatusLineBusy;
        foreground_run = 1;
        foreground_transfer();
        // More failures must neither wrap to success nor read as one of the
        // statuses of a run that never started.
        return run_failures > kMaxFailureStatus ? kMaxFailureStatus : int(run_failures);
    }
    print_stdout_line("Already resident\r\n");
    return 1;
}
