// A line too noisy for the receiver's error limit: both sides say so.
#include <gtest/gtest.h>

#include <string>

#include "settings/settings.h"
#include "support/e2e_support.h"

namespace {

using mvtest::file_exists;
using mvtest::read_file;
using mvtest::write_file;

std::string settings_file_with_max_errors(int16_t max_errors) {
    Settings s = kDefaultSettings;
    s.max_errors = max_errors;
    return std::string(reinterpret_cast<const char*>(&s), sizeof s);
}

// At 1e-4 nearly every kilobyte needs a resend, so a limit of 15 comes long
// before the end of 200 KB; the sender hears the receiver's b_naks and knows.
TEST(ErrorLimit, BothSidesSayTooManyErrors) {
    mvtest::TempDir tx, rx;
    const std::string data = mvtest::random_data(200000, 9);
    write_file(tx.file("NOISY.BIN"), data);
    for (mvtest::TempDir* d : {&tx, &rx}) write_file(d->file("tavlin.cfg"), settings_file_with_max_errors(15));
    // Without "/b=" both take the speed the cable gave its ptys.
    mvtest::Cable cable({"--bps", "115200", "--ber", "1e-4", "--seed", "3"});
    auto r = mvtest::start(rx.path(), cable.b, {"/p=1/rx/bios"});
    auto s = mvtest::start(tx.path(), cable.a, {"/p=1/tx/bios", "NOISY.BIN"});
    EXPECT_EQ(s.wait(120), 1) << s.output();
    EXPECT_EQ(r.wait(120), 1) << r.output();
    EXPECT_NE(r.output().find("Too many errors"), std::string::npos) << r.output();
    EXPECT_NE(s.output().find("Too many errors"), std::string::npos) << s.output();
    EXPECT_EQ(s.output().find("Ctrl-X abort"), std::string::npos) << s.output();
    EXPECT_FALSE(file_exists(rx.file("NOISY.BIN")));
    // What did arrive is the file's beginning, kept for a resume.
    std::string kept = read_file(rx.file("NOISY.BAD"));
    EXPECT_LT(kept.size(), data.size());
    EXPECT_EQ(kept, data.substr(0, kept.size()));
}

}  // namespace
