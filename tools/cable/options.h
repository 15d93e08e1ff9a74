// Command line of the cable simulator.
#pragma once

#include <cstdint>
#include <string>

#include "cable/fault_model.h"

namespace cable {

enum class EndKind { pty, listen, connect };

struct EndSpec {
    EndKind kind = EndKind::pty;
    std::string host = "127.0.0.1";  // listen address or host to connect to
    uint16_t port = 0;               // 0 with listen: any free port
};

enum class CutMode {
    hangup,  // both ends are hung up: sockets closed, pty masters closed
    silence  // ends stay open, nothing passes any more
};

constexpr uint64_t no_limit = UINT64_MAX;

struct Options {
    EndSpec a;
    EndSpec b;
    std::string paths_file;
    uint32_t bps = 9600;  // 0: no pacing
    uint32_t bits_per_byte = 10;
    size_t buffer = 256;
    uint64_t seed = 1;
    FaultSettings faults_ab;
    FaultSettings faults_ba;
    uint64_t cut_after = no_limit;  // bytes crossing in both directions together
    uint64_t cut_after_ab = no_limit;
    uint64_t cut_after_ba = no_limit;
    double cut_at_seconds = 0;  // 0: never
    CutMode cut_mode = CutMode::hangup;
    std::string capture;
    double max_seconds = 0;  // 0: no limit
    bool stay = false;       // keep running when both peers have closed
};

// Returns false with a message in `error` on a bad command line; `help` is
// set when the usage text was asked for.
bool parse_options(int argc, char** argv, Options& options, std::string& error, bool& help);

bool parse_end_spec(const std::string& text, EndSpec& desc, std::string& error);

const char* usage_text();

}  // namespace cable
