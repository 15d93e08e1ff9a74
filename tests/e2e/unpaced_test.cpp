// Two molvane processes with MOLVANE_PACING=off over an unpaced cable: the
// sender writes as fast as the host takes its bytes, and the file still
// arrives whole, without the receiver's pause flooding the sender.
#include <gtest/gtest.h>

#include "support/e2e_support.h"

namespace {

using mvtest::Cable;
using mvtest::read_file;
using mvtest::start;
using mvtest::write_file;

struct Case {
    const char* name;
    std::vector<std::string> ends;  // cable_sim arguments for the line ends
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Unpaced : public ::testing::TestWithParam<Case> {
  protected:
    mvtest::TempDir tx, rx;
};

TEST_P(Unpaced, AFewHundredKilobytesArriveIntact) {
    std::string a = mvtest::random_data(400000, 21), b = mvtest::text_data(250000, 22);
    write_file(tx.file("A.BIN"), a);
    write_file(tx.file("B.TXT"), b);
    std::vector<std::string> args = {"--bps", "0"};
    args.insert(args.end(), GetParam().ends.begin(), GetParam().ends.end());
    Cable cable(args, tx.file("capture"));
    const std::vector<std::pair<std::string, std::string>> env = {{"MOLVANE_PACING", "off"}};
    auto r = start(rx.path(), cable.b, {"/p=1/rx/bios"}, false, env);
    auto s = start(tx.path(), cable.a, {"/p=1/tx/bios", "A.BIN", "B.TXT"}, false, env);
    EXPECT_EQ(s.wait(200), 0) << s.output();
    EXPECT_EQ(r.wait(200), 0) << r.output();
    cable.finish();
    EXPECT_EQ(read_file(rx.file("A.BIN")), a);
    EXPECT_EQ(read_file(rx.file("B.TXT")), b);
    // A pause, if one was needed at all, is answered with a few b_xoff, not
    // one for every byte still in flight.
    std::string back = mvtest::captured(tx.file("capture"), "B>A", "tx");
    EXPECT_LT(back.size(), 4096u) << "receiver to sender: " << back.size() << " bytes";
}

INSTANTIATE_TEST_SUITE_P(Lines, Unpaced,
                         ::testing::Values(Case{"Tcp", {"--a", "listen:0", "--b", "listen:0"}}, Case{"Pty", {}}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
