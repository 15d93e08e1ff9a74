// The program's DOS client over the virtual PC's DOS: scripted keys on a
// hooked int 16h, a captured console, files in a temporary directory.
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "dos_client/dos_client.h"
#include "support/dos_fixture.h"
#include "support/scripted_console.h"

namespace mvtest {
namespace {

std::vector<uint16_t> typed(const std::string& text) {
    std::vector<uint16_t> k;
    for (char c : text) k.push_back(ch(c));
    k.push_back(kEnter);
    return k;
}

class DosClient : public DosTest {
  protected:
    void SetUp() override {
        DosTest::SetUp();
        install_scripted_console();
    }
    void TearDown() override {
        remove_scripted_console();
        DosTest::TearDown();
    }
};

TEST_F(DosClient, ConsoleWriteShowsEveryByteButTheOneThatWouldReadAKey) {
    // DOS function 06h takes FFh as a request for input, so this waiting key would vanish if that
    // byte were passed on.
    keys = {ch('k')};
    // The literal is split because \xFFb would be read as one hex escape.
    console_write(
        "a\xFF"
        "b\r\n\x82");
    dos_console_char('_');
    EXPECT_EQ(console, "ab\r\n\x82_");
    EXPECT_EQ(keys.size(), 1u) << "no key was read";
}

TEST_F(DosClient, LineInputTakesAtMostMaxMinusOneCharacters) {
    struct Case {
        const char* what;
        // max counts the Enter as well: 4 keeps abc, and d, e and f are read and dropped until
        // Enter ends the line.
        uint8_t max;
        std::string keys;
        std::string text;
        // Dropped characters are consumed too, so keys stay behind only with max 0, where q and
        // Enter make 2.
        size_t keys_left;
    } cases[] = {
        {"a short line", 10, "abc", "abc", 0},
        {"a full line waits for Enter", 4, "abcdef", "abc", 0},
        {"room for the Enter only", 1, "x", "", 0},
        {"the largest buffer", 255, std::string(300, 'z'), std::string(254, 'z'), 0},
        {"no room asks DOS for nothing", 0, "q", "", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint16_t> k = typed(c.keys);
        keys.assign(k.begin(), k.end());
        char text[256];
        // The filler makes sure that a null found after the text was written by the call.
        std::memset(text, 0x55, sizeof text);
        EXPECT_EQ(dos_line_input(c.max, text), c.text.size());
        EXPECT_EQ(std::string(text, c.text.size()), c.text);
        if (c.max > 0) {
            EXPECT_EQ(text[c.text.size()], '\0');
        }
        EXPECT_EQ(keys.size(), c.keys_left);
    }
}

TEST_F(DosClient, FindGivesTheMatchesAndPutsTheCallersDtaBack) {
    make_file("ONE.TXT");
    make_file("TWO.TXT");
    make_file("other.dat");
    pc::Regs set;
    // Function 1Ah sets the DTA to DS:DX. The finds must not leave a DTA of their own behind, so
    // the address is read back below with 2Fh, which returns it in ES:BX.
    set.ax = 0x1A00;
    set.ds = kSeg;
    set.dx = kDta;
    int21(set);

    std::vector<std::string> names;
    char name[kDosFoundNameSize];
    ASSERT_TRUE(dos_find_first("*.TXT", 0, name));
    do {
        names.push_back(name);
        // A line typed between two finds must not disturb the search.
        keys = {ch('y'), kEnter};
        char line[8];
        dos_line_input(sizeof line, line);
    } while (dos_find_next(name));
    EXPECT_EQ(names, (std::vector<std::string>{"ONE.TXT", "TWO.TXT"}));

    pc::Regs get;
    get.ax = 0x2F00;
    get = int21(get);
    EXPECT_EQ(get.es, kSeg);
    EXPECT_EQ(get.bx, kDta);
    EXPECT_FALSE(dos_find_first("*.BAD", 0, name));
}

TEST_F(DosClient, PathCallsRefuseWhatDosCannotTake) {
    make_file("A.TXT");
    // kDosPathMax includes the terminating null, so one character less is the longest name
    // accepted.
    const std::string longest(kDosPathMax - 1, 'n');
    const std::string too_long(kDosPathMax, 'n');
    make_file(longest);
    EXPECT_TRUE(dos_file_exists(longest.c_str()));
    EXPECT_FALSE(dos_file_exists(too_long.c_str()));
    char name[kDosFoundNameSize];
    EXPECT_FALSE(dos_find_first(too_long.c_str(), 0, name));

    EXPECT_FALSE(dos_rename_file("A.TXT", too_long.c_str()));
    EXPECT_TRUE(dos_file_exists("A.TXT"));
    EXPECT_TRUE(dos_rename_file("A.TXT", "B.TXT"));
    EXPECT_FALSE(dos_file_exists("A.TXT"));
    // The contents still being the old name shows that this is the same file; the check relies on
    // make_file writing the name into the file.
    EXPECT_EQ(read_file(dir_ / "B.TXT"), "A.TXT");
    EXPECT_TRUE(dos_delete_file("B.TXT"));
    EXPECT_FALSE(dos_delete_file("B.TXT"));
    EXPECT_FALSE(fs::exists(dir_ / "B.TXT"));
}

TEST_F(DosClient, FreeSpaceOfAKnownDriveAndNothingForAnUnknownOne) {
    const auto space = dos_free_space(0);
    ASSERT_TRUE(space.has_value());
    EXPECT_EQ(space->bytes_per_sector, 512);
    EXPECT_GT(space->sectors_per_cluster, 0);
    EXPECT_LE(space->free_clusters, space->total_clusters);
    // DOS counts drives from 1 for A:, with 0 for the default drive, so 26 is Z: and 27 has no
    // letter.
    EXPECT_FALSE(dos_free_space(27).has_value());
}

}  // namespace
}  // namespace mvtest
