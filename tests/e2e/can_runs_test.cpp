// Files that hold runs of CAN cross whole, on a clean and on a noisy line.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/e2e_support.h"

namespace {

using mvtest::read_file;
using mvtest::write_file;

// The parameter is the cable's bit error rate, passed on as text.
class CanRuns : public ::testing::TestWithParam<const char*> {};

TEST_P(CanRuns, FilesHoldingThemArriveIntact) {
    mvtest::TempDir tx, rx;
    std::vector<std::string> names;
    std::vector<std::string> datas;
    int seed = 20;
    for (size_t run : {4, 5, 6, 10, 64}) {
        // Seeds 20 to 24 give the files different contents, so one stored under another's name
        // would show.
        std::string data = mvtest::random_data(3000, seed++);
        // Runs inside the file and at its end, where b_fend follows them.
        std::fill(data.begin() + 1000, data.begin() + 1000 + long(run), '\x18');
        // With a run of 64, bytes 1000 to 1063 and 2936 to 2999 are CAN.
        std::fill(data.end() - long(run), data.end(), '\x18');
        std::string name = "RUN" + std::to_string(run) + ".BIN";
        write_file(tx.file(name), data);
        names.push_back(name);
        datas.push_back(data);
    }
    mvtest::Cable cable({"--bps", "9600", "--ber", GetParam(), "--seed", "5"});
    auto r = mvtest::start(rx.path(), cable.b, {"/p=1/b=9600/rx/bios"});
    std::vector<std::string> args = {"/p=1/b=9600/tx/bios"};
    args.insert(args.end(), names.begin(), names.end());
    auto s = mvtest::start(tx.path(), cable.a, args);
    EXPECT_EQ(s.wait(200), 0) << s.output();
    EXPECT_EQ(r.wait(200), 0) << r.output();
    for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(read_file(rx.file(names[i])), datas[i]) << names[i];
    // CAN is Ctrl-X, so this message would mean that file data was taken for an abort.
    EXPECT_EQ(r.output().find("Ctrl-X"), std::string::npos) << r.output();
}
// Test names may hold only letters, digits and underscores, so 1e-5 needs a name of its own.
INSTANTIATE_TEST_SUITE_P(Lines, CanRuns, ::testing::Values("0", "1e-5"), [](const auto& info) {
    return info.index == 0 ? std::string("clean") : std::string("ber1e5");
});

}  // namespace
