// cable_sim: a simulated null-modem cable between two line ends (ptys or TCP
// sockets), paced at a bit rate, with reproducible line faults. Run with
// --help for the options.
#include <cstdio>
#include <string>

#include "cable/cable.h"
#include "cable/options.h"

int main(int argc, char** argv) {
    cable::Options options;
    std::string error;
    bool help = false;
    if (!cable::parse_options(argc, argv, options, error, help)) {
        if (help) {
            std::fputs(cable::usage_text(), stdout);
            return 0;
        }
        std::fprintf(stderr, "cable_sim: %s (see --help)\n", error.c_str());
        return 2;
    }
    return cable::Cable(options).run();
}
