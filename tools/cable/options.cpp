/*
 * Turns the command line into an Options value, or into a message that says what was wrong with
 * it. The option table gives each long option an id, and parse_options switches on that id, sends
 * the text through one of the strict parsers and stores the result only once it is in range. The
 * first bad value ends the run through the arguments. A new option needs an id, a table row, a
 * case and a line in the usage text, and nothing ties the four together but the id.
 */
#include "cable/options.h"

#include <getopt.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace cable {

namespace {

// Ids start at 256, above every character code, so none can be mistaken for the '?' or ':' that
// getopt_long returns for errors.
enum OptionId {
    opt_a = 256,
    opt_b,
    opt_paths_file,
    opt_bps,
    opt_buffer,
    opt_seed,
    opt_ber,
    opt_ber_ab,
    opt_ber_ba,
    opt_drop,
    opt_drop_ab,
    opt_drop_ba,
    opt_burst_rate,
    opt_burst_rate_ab,
    opt_burst_rate_ba,
    opt_burst_len,
    opt_burst_len_ab,
    opt_burst_len_ba,
    opt_cut_after,
    opt_cut_after_ab,
    opt_cut_after_ba,
    opt_cut_at_seconds,
    opt_cut_mode,
    opt_capture,
    opt_max_seconds,
    opt_stay,
    opt_help,
};

// With a null flag pointer getopt_long returns the last field of the row. The all-zero row marks
// the end and has to stay last.
const option long_options[] = {
    {"a", required_argument, nullptr, opt_a},
    {"b", required_argument, nullptr, opt_b},
    {"paths-file", required_argument, nullptr, opt_paths_file},
    {"bps", required_argument, nullptr, opt_bps},
    {"buffer", required_argument, nullptr, opt_buffer},
    {"seed", required_argument, nullptr, opt_seed},
    {"ber", required_argument, nullptr, opt_ber},
    {"ber-ab", required_argument, nullptr, opt_ber_ab},
    {"ber-ba", required_argument, nullptr, opt_ber_ba},
    {"drop", required_argument, nullptr, opt_drop},
    {"drop-ab", required_argument, nullptr, opt_drop_ab},
    {"drop-ba", required_argument, nullptr, opt_drop_ba},
    {"burst-rate", required_argument, nullptr, opt_burst_rate},
    {"burst-rate-ab", required_argument, nullptr, opt_burst_rate_ab},
    {"burst-rate-ba", required_argument, nullptr, opt_burst_rate_ba},
    {"burst-len", required_argument, nullptr, opt_burst_len},
    {"burst-len-ab", required_argument, nullptr, opt_burst_len_ab},
    {"burst-len-ba", required_argument, nullptr, opt_burst_len_ba},
    {"cut-after", required_argument, nullptr, opt_cut_after},
    {"cut-after-ab", required_argument, nullptr, opt_cut_after_ab},
    {"cut-after-ba", required_argument, nullptr, opt_cut_after_ba},
    {"cut-at-seconds", required_argument, nullptr, opt_cut_at_seconds},
    {"cut-mode", required_argument, nullptr, opt_cut_mode},
    {"capture", required_argument, nullptr, opt_capture},
    {"max-seconds", required_argument, nullptr, opt_max_seconds},
    {"stay", no_argument, nullptr, opt_stay},
    {"help", no_argument, nullptr, opt_help},
    {nullptr, 0, nullptr, 0},
};

// Accepts plain decimal digits only and writes `out` only on success. Callers rely on `max` to
// make their narrowing casts lossless.
bool parse_u64(const char* text, uint64_t max, uint64_t& out) {
    // strtoull would skip leading blanks and take a sign, turning "-1" into 18446744073709551615.
    // Asking for a digit first stops that, and the empty string too.
    if (*text < '0' || *text > '9') return false;
    // strtoull sets errno on overflow but does not clear it on success, so an older error would
    // look like a bad number.
    errno = 0;
    char* end = nullptr;
    unsigned long long v = std::strtoull(text, &end, 10);
    if (errno != 0 || *end != '\0' || v > max) return false;
    out = v;
    return true;
}

// Both bounds are inclusive; a caller that needs more than zero checks that itself.
bool parse_real(const char* text, double lo, double hi, double& out) {
    errno = 0;
    char* end = nullptr;
    double v = std::strtod(text, &end);
    // strtod also reads "nan" and "inf". NaN compares false with both bounds, so the range tests
    // alone would let it through.
    if (end == text || *end != '\0' || errno != 0 || !std::isfinite(v) || v < lo || v > hi) return false;
    out = v;
    return true;
}

// Port 0 makes sense only for a listening end, where the system picks a free port; a connecting
// end needs a real one.
bool parse_port(const std::string& text, bool zero_ok, uint16_t& port) {
    uint64_t v = 0;
    if (!parse_u64(text.c_str(), 65535, v) || (v == 0 && !zero_ok)) return false;
    port = static_cast<uint16_t>(v);
    return true;
}

}  // namespace

// The first colon ends the scheme and the last one starts the port, so a host may contain colons
// itself: "listen:::1:4000" leaves "::1:4000", which gives host "::1" and port 4000. On failure
// `desc` may be left half filled.
bool parse_end_spec(const std::string& text, EndSpec& desc, std::string& error) {
    // Starting afresh keeps a repeated --a or --b from inheriting the host or port of the earlier
    // one.
    desc = EndSpec{};
    if (text == "pty") return true;
    auto colon = text.find(':');
    std::string scheme = text.substr(0, colon);
    std::string rest = colon == std::string::npos ? "" : text.substr(colon + 1);
    if (scheme == "listen" && !rest.empty()) {
        desc.kind = EndKind::listen;
        auto last = rest.rfind(':');
        if (last != std::string::npos) {
            desc.host = rest.substr(0, last);
            rest = rest.substr(last + 1);
        }
        // "listen:4000" has no second colon and keeps the default host, while "listen::4000" names
        // an empty host and falls through to the error.
        if (!desc.host.empty() && parse_port(rest, true, desc.port)) return true;
    } else if (scheme == "tcp" && !rest.empty()) {
        desc.kind = EndKind::connect;
        auto last = rest.rfind(':');
        if (last != std::string::npos && last > 0) {
            desc.host = rest.substr(0, last);
            if (parse_port(rest.substr(last + 1), false, desc.port)) return true;
        }
    }
    error = "bad line end '" + text + "' (use pty, listen:[ADDR:]PORT or tcp:HOST:PORT)";
    return false;
}

// Options are stored as they are met, so a later one overrides an earlier one, and after a failure
// `o` holds those already accepted. Help also returns false, with `error` untouched, so the caller
// has to look at `help` before reporting an error.
bool parse_options(int argc, char** argv, Options& o, std::string& error, bool& help) {
    help = false;
    // getopt keeps its position in globals; resetting it makes each call scan from the first
    // argument. Clearing opterr stops getopt printing its own messages, leaving `error` as the
    // only report.
    optind = 1;
    opterr = 0;
    int id = 0;
    int index = 0;
    while ((id = getopt_long(argc, argv, "", long_options, &index)) != -1) {
        if (id == '?' || id == ':') {
            error = std::string("unknown option or missing value: ") + argv[optind - 1];
            return false;
        }
        const char* arg = optarg;
        std::string name = long_options[index].name;
        // Returns false so that a case can set the message and leave in one statement.
        auto bad = [&](const char* what) {
            error = "--" + name + ": " + what + " expected, got '" + (arg ? arg : "") + "'";
            return false;
        };
        uint64_t u = 0;
        double r = 0;
        switch (id) {
        case opt_a:
            if (!parse_end_spec(arg, o.a, error)) return false;
            break;
        case opt_b:
            if (!parse_end_spec(arg, o.b, error)) return false;
            break;
        case opt_paths_file: o.paths_file = arg; break;
        case opt_bps:
            // Direction::arrival_of_next() relies on this limit: 10^7 bytes of 10 bits times 10^9
            // ns is 10^17, well inside 64 bits.
            if (!parse_u64(arg, 10'000'000, u)) return bad("bit rate 0..10000000");
            o.bps = static_cast<uint32_t>(u);
            break;
        case opt_buffer:
            if (!parse_u64(arg, 1 << 20, u) || u == 0) return bad("byte count 1..1048576");
            o.buffer = static_cast<size_t>(u);
            break;
        case opt_seed:
            if (!parse_u64(arg, UINT64_MAX, u)) return bad("unsigned number");
            o.seed = u;
            break;
        case opt_ber:
        case opt_ber_ab:
        case opt_ber_ba:
            if (!parse_real(arg, 0, 1, r)) return bad("probability 0..1");
            // The plain form passes both tests and sets both directions; a suffixed one sets its
            // own. Order matters: "--ber 0.1 --ber-ab 0" leaves errors from B to A only, while the
            // reverse order gives 0.1 both ways.
            if (id != opt_ber_ba) o.faults_ab.ber = r;
            if (id != opt_ber_ab) o.faults_ba.ber = r;
            break;
        case opt_drop:
        case opt_drop_ab:
        case opt_drop_ba:
            if (!parse_real(arg, 0, 1, r)) return bad("probability 0..1");
            if (id != opt_drop_ba) o.faults_ab.drop = r;
            if (id != opt_drop_ab) o.faults_ba.drop = r;
            break;
        case opt_burst_rate:
        case opt_burst_rate_ab:
        case opt_burst_rate_ba:
            if (!parse_real(arg, 0, 1, r)) return bad("probability 0..1");
            if (id != opt_burst_rate_ba) o.faults_ab.burst_rate = r;
            if (id != opt_burst_rate_ab) o.faults_ba.burst_rate = r;
            break;
        case opt_burst_len:
        case opt_burst_len_ab:
        case opt_burst_len_ba:
            if (!parse_u64(arg, 1 << 20, u) || u == 0) return bad("byte count 1..1048576");
            if (id != opt_burst_len_ba) o.faults_ab.burst_len = static_cast<uint32_t>(u);
            if (id != opt_burst_len_ab) o.faults_ba.burst_len = static_cast<uint32_t>(u);
            break;
        case opt_cut_after:
        case opt_cut_after_ab:
        case opt_cut_after_ba:
            // Unlike the fault options, the plain form has a field of its own, because it counts
            // both directions together instead of setting the same limit for each.
            if (!parse_u64(arg, UINT64_MAX - 1, u)) return bad("byte count");
            (id == opt_cut_after ? o.cut_after : id == opt_cut_after_ab ? o.cut_after_ab : o.cut_after_ba) = u;
            break;
        case opt_cut_at_seconds:
            // The upper bound of 1e9 seconds is 1e18 ns, which still fits the signed 64-bit
            // nanoseconds used for time.
            if (!parse_real(arg, 0, 1e9, r) || r <= 0) return bad("positive number of seconds");
            o.cut_at_seconds = r;
            break;
        case opt_cut_mode:
            if (std::string(arg) == "hangup")
                o.cut_mode = CutMode::hangup;
            else if (std::string(arg) == "silence")
                o.cut_mode = CutMode::silence;
            else
                return bad("hangup or silence");
            break;
        case opt_capture: o.capture = arg; break;
        case opt_max_seconds:
            if (!parse_real(arg, 0, 1e9, r) || r <= 0) return bad("positive number of seconds");
            o.max_seconds = r;
            break;
        case opt_stay: o.stay = true; break;
        // Stops at once: options after --help are not looked at, but a bad one before it has
        // already failed.
        case opt_help: help = true; return false;
        default: error = "unknown option"; return false;
        }
    }
    // getopt_long moves plain arguments behind the options, so they show up only here, after the
    // loop.
    if (optind < argc) {
        error = std::string("unexpected argument '") + argv[optind] + "'";
        return false;
    }
    return true;
}

// The raw string ends at the first closing parenthesis followed directly by a double quote, so the
// text must not contain that pair. Defaults and limits quoted in it are plain text and have to be
// changed by hand along with the code.
const char* usage_text() {
    return R"(usage: cable_sim [options]
Joins two line ends with a simulated null-modem cable.

Line ends (default pty for both):
  --a END, --b END       pty              create a pseudo-terminal; its path is printed
                         listen:[ADDR:]PORT  accept one TCP peer (ADDR default 127.0.0.1,
                                          PORT 0 picks a free port)
                         tcp:HOST:PORT    connect to a listening peer (retried until it answers)
  --paths-file FILE      also write the "A=..." / "B=..." lines to FILE (atomically)

Line:
  --bps N                bit rate of each direction, 10 bits a byte (default 9600; 0 = unpaced)
  --buffer N             bytes held between each program and the wire (default 256)

Faults (reproducible from --seed; NAME-ab is A to B only, NAME-ba is B to A only):
  --seed N               default 1
  --ber P                probability that a data bit is inverted
  --drop P               probability that a byte is lost
  --burst-rate P         probability per byte that a burst of noise starts
  --burst-len N          bytes replaced by random values in a burst (default 8)
  --cut-after N          cut the cable once N bytes have crossed (both directions together)
  --cut-after-ab N, --cut-after-ba N   the same, counting one direction
  --cut-at-seconds S     cut the cable S seconds after start
  --cut-mode MODE        hangup (default): close both ends after handing over what crossed;
                         silence: keep the ends open and pass nothing

Run:
  --capture FILE         record both directions (text, see below)
  --max-seconds S        stop after S seconds
  --stay                 keep running when both peers have closed

Output on stdout: "A=<line>" and "B=<line>" once the ends exist (<line> is what the
program at that end uses, e.g. /dev/pts/5 or tcp:127.0.0.1:4000), and at the end one
counter line per direction and an "end=" line.
Capture lines: "<seconds> A>B tx <hex>" (read from the sender), "<seconds> A>B rx <hex>"
(arrived at the receiving end, after faults), "<seconds> <event>"; '#' starts a comment.
)";
}

}  // namespace cable
