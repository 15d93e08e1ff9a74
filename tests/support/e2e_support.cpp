/*
 * Runs end-to-end tests with real processes: a simulator process supplies two line ends, and
 * start() hands one end to a program copy through its environment. A Cable must therefore exist
 * before the copies that use it and stay alive while they talk, because finish() or its destructor
 * stops the simulator. The sample data is repeatable from its seed, and a capture file can be
 * decoded by captured() to see which bytes crossed.
 */
#include "support/e2e_support.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

namespace mvtest {

std::string bin(const std::string& name) { return std::string(MOLVANE_BIN_DIR) + "/" + name; }

Cable::Cable(std::vector<std::string> args, const std::string& capture) {
    std::vector<std::string> argv = {bin("tools/cable_sim"), "--paths-file", dir_.file("paths"), "--max-seconds",
                                     "280"};
    argv.insert(argv.end(), args.begin(), args.end());
    if (!capture.empty()) argv.insert(argv.end(), {"--capture", capture});
    mvtest::Options opt;
    opt.stdin_null = true;
    proc_ = std::make_unique<mvtest::Process>(argv, opt);
    // A loaded host may take seconds to start a sanitized simulator: the
    // bound is generous, and a simulator that has died ends the wait at once.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The simulator fills the paths file in its own time, so the file is read afresh every 20 ms.
    // The ends are taken only once both lines are present; a file with just "A=" so far leaves a
    // empty and the loop goes on.
    while (a.empty() && proc_->running() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::istringstream in(mvtest::read_file(dir_.file("paths")));
        std::string line, pa, pb;
        while (std::getline(in, line)) {
            if (line.rfind("A=", 0) == 0) pa = line.substr(2);
            if (line.rfind("B=", 0) == 0) pb = line.substr(2);
        }
        if (!pa.empty() && !pb.empty()) a = pa, b = pb;
    }
    // This marks the test as failed but does not stop it: the test runs on with a and b empty.
    if (a.empty()) ADD_FAILURE() << "the cable simulator gave no line ends:\n" << proc_->output();
}

Cable::~Cable() { finish(); }

std::string Cable::finish() {
    if (!proc_) return "";
    proc_->signal(SIGTERM);
    // SIGTERM leaves the simulator time to print its last lines; after 10 seconds wait() kills it.
    proc_->wait(10);
    std::string out = proc_->output();
    // Dropping the process makes a second call, such as the destructor's after an explicit
    // finish(), return an empty string.
    proc_.reset();
    return out;
}

Copy start(const std::string& dir, const std::string& line, const std::vector<std::string>& args, bool keep_stdin,
           std::vector<std::pair<std::string, std::string>> env) {
    std::vector<std::string> argv = {bin("molvane")};
    argv.insert(argv.end(), args.begin(), args.end());
    mvtest::Options opt;
    opt.cwd = dir;
    opt.keep_stdin = keep_stdin;
    opt.stdin_null = !keep_stdin;
    // A pty such as "/dev/pts/3" becomes "/dev/pts/3,clocal"; a line not under /dev/ passes
    // unchanged.
    std::string device = line.rfind("/dev/", 0) == 0 ? line + ",clocal" : line;
    opt.env = {{"MOLVANE_COM1", device}};
    // The caller's entries go last and the child sets them in order with overwrite, so they can
    // replace MOLVANE_COM1.
    opt.env.insert(opt.env.end(), env.begin(), env.end());
    return Copy{std::make_unique<mvtest::Process>(argv, opt)};
}

std::string text_data(size_t n, int seed) {
    std::mt19937 rng{uint32_t(seed)};
    static const char* words[] = {"serial", "line", "block", "modem", "cable", "transfer", "TAVLIN", "resume"};
    std::string s;
    while (s.size() < n) {
        s += words[rng() % 8];
        s += (rng() % 9 == 0) ? "\r\n" : " ";
    }
    // The loop stops at or past n, so the cut gives the exact size and may split a word or a CR LF
    // pair.
    s.resize(n);
    return s;
}

std::string random_data(size_t n, int seed) {
    std::mt19937 rng{uint32_t(seed)};
    std::string s(n, '\0');
    for (auto& c : s) c = char(rng() & 0xFF);
    return s;
}

std::string captured(const std::string& capture_file, const std::string& direction, const std::string& kind) {
    std::istringstream in(mvtest::read_file(capture_file));
    std::string line, out;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::string t, dir, k, hex;
        // A line needs four fields, and shorter ones are skipped: "5 A>B rx 1606" adds the bytes
        // 16 and 06 when asked for "A>B" and "rx".
        if (!(ls >> t >> dir >> k >> hex) || dir != direction || k != kind) continue;
        for (size_t i = 0; i + 1 < hex.size(); i += 2) out += char(std::stoi(hex.substr(i, 2), nullptr, 16));
    }
    return out;
}

size_t count_of(const std::string& haystack, const std::string& needle) {
    size_t n = 0;
    // Stepping by one counts overlapping matches: "aa" occurs twice in "aaa".
    for (size_t p = haystack.find(needle); p != std::string::npos; p = haystack.find(needle, p + 1)) ++n;
    return n;
}

}  // namespace mvtest
