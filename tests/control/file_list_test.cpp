/*
 * Checks how file words become a bounded list of names, and what is left when the bound or the
 * memory runs out. The fixture adds the DOS console hook to the control set-up, so that error
 * texts can be compared byte for byte. A replaced nothrow array new, steered by one flag, makes
 * the name copies fail on demand.
 */
#include "control/file_list.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "control_fixture.h"

// Lets one test run the list out of memory: the list's copies are the only
// nothrow array allocations the program makes.
namespace {
bool fail_name_copies = false;
}
// Replaces the library's function for the whole test program. The throwing form still does the
// allocating, and its exception becomes the nullptr that callers of the nothrow form expect.
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    if (fail_name_copies) return nullptr;
    try {
        return ::operator new[](n);
    } catch (...) {
        return nullptr;
    }
}

namespace {

using mvtest::ControlTest;
using mvtest::dos_console;

class FileListTest : public ControlTest {
  protected:
    void SetUp() override {
        ControlTest::SetUp();
        dos_console().install();
    }
    void TearDown() override {
        // The flag outlives a test, so it is cleared here; otherwise later tests would get no name
        // copies either.
        fail_name_copies = false;
        dos_console().remove();
        ControlTest::TearDown();
    }
    std::vector<std::string> expand(std::vector<const char*> words, uint16_t& count) {
        // count goes in as the number of words and comes back as the number of names. The result
        // holds string copies, so it does not depend on the list staying alive.
        count = uint16_t(words.size());
        const char** list = expand_file_list(count, words.data());
        std::vector<std::string> names;
        if (list)
            for (uint16_t i = 0; i < count; ++i) names.push_back(list[i]);
        return names;
    }
    void make_files(const std::string& folder, int n) {
        for (int i = 0; i < n; ++i) {
            std::string number = std::to_string(i);
            // Pads to five digits, so 7 gives F00007.DAT, which fits the DOS 8.3 form. The min
            // keeps the subtraction from wrapping when a number has more than five digits.
            write_file(folder + "/F" + std::string(5 - std::min<size_t>(5, number.size()), '0') + number + ".DAT", "x");
        }
    }
};

TEST_F(FileListTest, WildcardsExpandWithTheDirectoryAsTyped) {
    write_file("docs/README.TXT", "r");
    write_file("docs/NOTES.TXT", "n");
    write_file("docs/OTHER.DOC", "o");
    uint16_t count = 0;
    // The folder on disk is "docs": the match ignores case, but the results keep the typed "Docs"
    // and its backslash.
    auto names = expand({"Docs\\*.TXT"}, count);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()),
              (std::set<std::string>{"Docs\\README.TXT", "Docs\\NOTES.TXT"}));
    EXPECT_EQ(name_count, 2);
    EXPECT_TRUE(name_owned[0] && name_owned[1]);

    names = expand({"docs/*.DOC", "docs\\README.TXT"}, count);
    EXPECT_EQ(names, (std::vector<std::string>{"docs/OTHER.DOC", "docs\\README.TXT"}));
    EXPECT_EQ(dos_console().output, "");
}

TEST_F(FileListTest, WordsThatMatchNothingAreKeptAsTyped) {
    write_file("docs/README.TXT", "r");
    const char* missing = "docs\\NewName.Zip";
    const char* folder = "docs";
    std::vector<const char*> words = {missing, folder, "*.none"};
    uint16_t count = uint16_t(words.size());
    const char** list = expand_file_list(count, words.data());
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(list[0], missing) << "the caller's own word, not a copy";
    EXPECT_EQ(list[1], folder) << "a directory never matches";
    EXPECT_STREQ(list[2], "*.none");
    EXPECT_FALSE(name_owned[0] || name_owned[1] || name_owned[2]);
    release_name_list();
    EXPECT_EQ(name_count, 0);
    EXPECT_STREQ(missing, "docs\\NewName.Zip");
}

TEST_F(FileListTest, ListStopsAtOneHundredNames) {
    make_files("a", 40);
    make_files("b", 40);
    make_files("c", 40);
    uint16_t count = 0;
    // The first two folders give 80 names, which leaves room for 20 of the third folder's 40;
    // later.txt is not reached.
    auto names = expand({"a\\*.DAT", "b\\*.DAT", "c\\*.DAT", "later.txt"}, count);
    EXPECT_EQ(count, 100);
    ASSERT_EQ(names.size(), 100u);
    auto from = [&](char folder) {
        return std::count_if(names.begin(), names.end(), [&](const std::string& n) { return n[0] == folder; });
    };
    EXPECT_EQ(from('a'), 40);
    EXPECT_EQ(from('b'), 40);
    EXPECT_EQ(from('c'), 20);
    EXPECT_EQ(std::find(names.begin(), names.end(), "later.txt"), names.end());
    EXPECT_EQ(dos_console().output, "\r\nerror : too many filenames\r\n");

    // Exactly one hundred in all is full as well.
    dos_console().output.clear();
    make_files("d", 20);
    names = expand({"a\\*.DAT", "b\\*.DAT", "d\\*.DAT"}, count);
    EXPECT_EQ(count, 100);
    EXPECT_EQ(dos_console().output, "\r\nerror : too many filenames\r\n");

    dos_console().output.clear();
    names = expand({"a\\*.DAT", "d\\*.DAT"}, count);
    EXPECT_EQ(count, 60);
    EXPECT_EQ(dos_console().output, "");
}

TEST_F(FileListTest, NoMemoryForACopyLeavesNoList) {
    write_file("docs/README.TXT", "r");
    write_file("docs/NOTES.TXT", "n");
    fail_name_copies = true;
    // Calls expand_file_list directly, because expand() would turn a null list into an empty
    // vector and hide the difference.
    std::vector<const char*> words = {"docs\\*.TXT"};
    uint16_t count = 1;
    EXPECT_EQ(expand_file_list(count, words.data()), nullptr);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(name_count, 0);
    EXPECT_EQ(dos_console().output, "\r\nerror: no memory for filenames\r\n");
}

}  // namespace
