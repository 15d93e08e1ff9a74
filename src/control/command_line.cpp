/*
 * Splits argv into the Linux options, which fill a CommandLine, and the words behind them, which
 * are moved down to start at argv[1]. options_end first limits how many words getopt_long may look
 * at; the loop then takes the options, and the first word left over must hold a DOS option or a
 * question mark. The speed is also published in line_speed_override, which parse_options reads, so
 * read_command_line has to run before it.
 */
#include "control/command_line.h"

#include <getopt.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "control/entry.h"
#include "settings/settings.h"

// Stays 0 unless read_command_line gets to its end; a refused command line leaves it alone.
uint32_t line_speed_override = 0;

void use_console_lines() {
    console_mode = 1;
    msg_line = 0;
}

namespace {

const char kVersion[] = "molvane 4.40 (TAVLIN)\n";

const char kHelp[] =
    "Usage: molvane [--line LINE] [--speed N] [--stdio] [--verbose] [/OPTIONS [FILE...]]\n"
    "Moves files over a serial line with the TAVLIN protocol.\n"
    "\n"
    "  -h, --help        this text, then exit\n"
    "  -V, --version     the version, then exit\n"
    "  -l, --line LINE   the line of the COM port the run uses (overrides MOLVANE_COMn):\n"
    "                    /dev/ttyUSB0[,clocal], tcp:HOST:PORT, listen:[ADDR:]PORT, pty,\n"
    "                    fd:N; ',nullmodem' and ',BPS' as in MOLVANE_COMn\n"
    "  -s, --speed N     the line's bit rate, any the line supports (115200, 230400 ...)\n"
    "      --stdio       the line is stdin/stdout (a terminal program's file-transfer\n"
    "                    helper); the screen and keys use /dev/tty, or console lines\n"
    "                    go to stderr when there is none\n"
    "  -v, --verbose     progress lines on stderr\n"
    "  --                the end of the options: every further word is the option\n"
    "                    word or a file\n"
    "\n"
    "The DOS options form one word without spaces, before the file names:\n"
    "  /p=1../p=4 port   /tx send   /rx receive (default)   /b=300../b=9600 speed\n"
    "  /multi  send the files of TX_FILES.TXT   /off  no resume   /bios  console lines\n"
    "  /log  tavlin.log   /bbs  unattended   /n=0../n=10 noise   /s=q quick sizing\n"
    "  /d=N  N seconds more per time-out   /dcd  no carrier check   /cts  wait for CTS\n"
    "  /old  the older start   /debug  serial.dat   /?  the DOS usage text and prompts\n"
    "\n"
    "Examples:\n"
    "  molvane --line /dev/ttyUSB0 --speed 115200 /tx REPORT.TXT\n"
    "  molvane --line listen:0.0.0.0:5000 /rx\n"
    "  picocom --send-cmd 'molvane --stdio /tx' --receive-cmd 'molvane --stdio /rx' /dev/ttyUSB0\n"
    "\n"
    "Exit status: the number of failed transfers (2 when the carrier was lost, 63 at\n"
    "most); 64 a wrong command line, 66 a file to send cannot be read, 75 the line\n"
    "is held by another program. See molvane(1).\n";

// The option words of the DOS command line; the first word must hold one.
const char* const kDosOptions[] = {"/quit",  "/bbs", "/p=",  "/tx",  "/rx",  "/debug", "/off",
                                   "/pause", "/n=",  "/s=",  "/d=",  "/log", "/l=",    "/bios",
                                   "/multi", "/old", "/dcd", "/cts", "/b=",  "/tsr"};

// A match anywhere in the word is enough, because the option parser searches by substring too.
// Only a copy is lowered, so "/TX" passes and argv keeps its spelling.
bool is_option_word(const char* word) {
    std::string lower(word);
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (lower.find('?') != std::string::npos) return true;
    for (const char* option : kDosOptions)
        if (lower.find(option) != std::string::npos) return true;
    return false;
}

int usage_error(const char* what) {
    std::fprintf(stderr, "molvane: %s\nTry 'molvane --help' for the options.\n", what);
    return kStatusUsage;
}

// The digit test refuses the blanks and signs that strtoul would accept, and the length limit
// keeps the value from overflowing. "115200" is taken, "49" and "4000001" are not; `out` changes
// only on success.
bool read_speed(const char* text, uint32_t& out) {
    if (!*text || std::strspn(text, "0123456789") != std::strlen(text) || std::strlen(text) > 8) return false;
    unsigned long v = std::strtoul(text, nullptr, 10);
    if (v < 50 || v > 4000000) return false;
    out = uint32_t(v);
    return true;
}

// With "/tsr" the words after the option word are the program the session
// runs, its own options included: the Linux options end at that word.
int options_end(int argc, char** argv) {
    // In "-s 9600 /tsr prog -x" the value 9600 is stepped over, "/tsr" is found at index 3 and 4
    // is returned, so getopt_long never sees -x. Without "/tsr" the whole of argv is scanned.
    for (int i = 1; i < argc; ++i) {
        const char* w = argv[i];
        // getopt_long stops at this word by itself, so no shorter limit is needed.
        if (std::strcmp(w, "--") == 0) return argc;
        if (w[0] == '-' && w[1]) {
            // Only these bare forms have their value in the next word; unskipped, that value would
            // pass for the option word. "--line=X" and "-lX" carry theirs along.
            const bool takes_value = std::strcmp(w, "-l") == 0 || std::strcmp(w, "-s") == 0 ||
                                     std::strcmp(w, "--line") == 0 || std::strcmp(w, "--speed") == 0;
            if (takes_value) ++i;
            continue;
        }
        return std::strstr(w, "/tsr") ? i + 1 : argc;
    }
    return argc;
}

}  // namespace

int read_command_line(int& argc, char** argv, CommandLine& out) {
    // Above every character code, so it cannot collide with a short option's letter.
    enum { kStdio = 1000 };
    static const option longs[] = {
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, 'V'},
        {"line", required_argument, nullptr, 'l'},
        {"speed", required_argument, nullptr, 's'},
        {"stdio", no_argument, nullptr, kStdio},
        {"verbose", no_argument, nullptr, 'v'},
        {nullptr, 0, nullptr, 0},
    };
    // getopt's own messages are switched off because usage_error writes them.
    opterr = 0;
    optind = 1;
    const int parsed = options_end(argc, argv);
    for (;;) {
        int index = 0;
        // The leading colon in the option string makes a missing value come back as ':' instead of
        // '?', which gives it a message of its own.
        int c = getopt_long(parsed, argv, ":hVl:s:v", longs, &index);
        if (c == -1) break;
        switch (c) {
        // The text may still sit in the buffer after fputs; flushing here turns a failed write
        // into status 1.
        case 'h': std::fputs(kHelp, stdout); return std::fflush(stdout) == 0 ? 0 : 1;
        case 'V': std::fputs(kVersion, stdout); return std::fflush(stdout) == 0 ? 0 : 1;
        case 'l':
            // An empty description would read as no --line at all further on.
            if (!*optarg) return usage_error("--line needs a line description");
            out.line = optarg;
            break;
        case 's':
            if (!read_speed(optarg, out.speed)) {
                std::string m = std::string("--speed ") + optarg + ": not a bit rate from 50 to 4000000";
                return usage_error(m.c_str());
            }
            break;
        case kStdio: out.stdio = true; break;
        case 'v': out.verbose = true; break;
        case ':': {
            std::string m = std::string("option ") + argv[optind - 1] + " needs a value";
            return usage_error(m.c_str());
        }
        default: {
            // optopt holds an unknown short letter, which may sit inside a group such as "-vx";
            // for an unknown long option it is 0 and the whole word is shown.
            std::string m = optopt ? std::string("unknown option -") + char(optopt)
                                   : std::string("unknown option ") + argv[optind - 1];
            return usage_error(m.c_str());
        }
        }
    }
    if (out.stdio && !out.line.empty()) return usage_error("--stdio and --line both name the line: give one");
    // getopt_long has moved the options in front; the DOS words follow them.
    int words = argc - optind;
    // optind is at least 1, so each word moves down or stays and copying upwards overwrites
    // nothing still needed. With "--stdio /tx A.TXT", optind is 2, two words move and argc becomes
    // 3.
    for (int i = 0; i < words; ++i) argv[1 + i] = argv[optind + i];
    argc = 1 + words;
    argv[argc] = nullptr;
    if (words > 0 && !is_option_word(argv[1])) {
        std::string m = std::string("\"") + argv[1] +
                        "\" is not an option word: the DOS options come first, as one word, then the files "
                        "(molvane /tx " +
                        argv[1] + ")";
        return usage_error(m.c_str());
    }
    line_speed_override = out.speed;
    return -1;
}
