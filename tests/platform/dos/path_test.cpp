// DOS paths onto host paths: drive letters, both separators, aliases and case.
#include <algorithm>
#include <cerrno>
#include <iterator>

#include "support/dos_fixture.h"

namespace mvtest {
namespace {

// A small tree in mixed case, with a 17-letter directory name too long for DOS, lets one file be
// reached both by case folding and by the alias LONGDI~1.
class DosPaths : public DosTest {
  protected:
    void SetUp() override {
        DosTest::SetUp();
        fs::create_directories(dir_ / "Docs" / "longdirectoryname");
        make_file("Docs/longdirectoryname/File.Txt", "content");
        abs_ = dir_.string();
        // With dir_ at /tmp/x this becomes C:\tmp\x, the same absolute path behind a drive letter.
        abs_dos_ = "C:" + abs_;
        std::replace(abs_dos_.begin(), abs_dos_.end(), '/', '\\');
    }
    std::string abs_, abs_dos_;
};

// An error of 0 means success, with host as the mapped path. Existing parts come out as spelled on
// disk; under PathUse::create a missing last part is accepted, but a missing directory is still an
// error.
TEST_F(DosPaths, MappingTable) {
    const std::string file = "Docs/longdirectoryname/File.Txt";
    struct Case {
        std::string dos;
        pc::dos::PathUse use;
        uint16_t error;
        std::string host;
    } cases[] = {
        {"docs\\longdi~1\\file.txt", pc::dos::PathUse::existing, 0, file},
        {"C:docs/LONGDI~1/FILE.TXT", pc::dos::PathUse::existing, 0, file},
        {"x:DOCS\\LongDirectoryName\\fILE.tXT", pc::dos::PathUse::existing, 0, file},
        {"docs\\\\longdi~1/./file.txt", pc::dos::PathUse::existing, 0, "Docs/longdirectoryname/./File.Txt"},
        {abs_dos_ + "\\DOCS\\LONGDI~1\\FILE.TXT", pc::dos::PathUse::existing, 0, abs_ + "/" + file},
        {"a:" + abs_ + "/docs/longdi~1/New.Bad", pc::dos::PathUse::create, 0, abs_ + "/Docs/longdirectoryname/New.Bad"},
        {"docs\\NEW.BAD", pc::dos::PathUse::create, 0, "Docs/NEW.BAD"},   // a new name as written
        {"docs\\longdi~1\\FILE.TXT", pc::dos::PathUse::create, 0, file},  // an existing one as it is
        {"C:\\", pc::dos::PathUse::existing, 0, "/"},
        {"docs\\NEW.BAD", pc::dos::PathUse::existing, kDosErrFileNotFound, ""},
        {"nodir\\x.txt", pc::dos::PathUse::create, kDosErrPathNotFound, ""},
        {"docs\\longdi~1\\file.txt\\x", pc::dos::PathUse::create, kDosErrPathNotFound, ""},
        {"", pc::dos::PathUse::create, kDosErrPathNotFound, ""},
        {"1:x", pc::dos::PathUse::create, kDosErrPathNotFound, ""},
        {"docs\\fi*e.txt", pc::dos::PathUse::create, kDosErrFileNotFound, ""},
        {"docs\\a<b", pc::dos::PathUse::create, kDosErrFileNotFound, ""},
        {"do?s\\x", pc::dos::PathUse::create, kDosErrPathNotFound, ""},
        {"docs\\x:y", pc::dos::PathUse::create, kDosErrFileNotFound, ""},
        {"docs\\" + std::string(300, 'a'), pc::dos::PathUse::create, kDosErrFileNotFound, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dos);
        // The preset text shows that map_path() writes its output on failure too: the failing rows
        // expect an empty string, not this one.
        std::string host = "unchanged";
        EXPECT_EQ(pc::dos::map_path(c.dos.c_str(), c.use, host), c.error);
        EXPECT_EQ(host, c.host);
    }
    EXPECT_EQ(pc::dos::host_path("docs\\longdi~1\\NEW.TXT"), "Docs/longdirectoryname/NEW.TXT");
    EXPECT_EQ(pc::dos::host_path("nodir\\x.txt"), "");
    std::string host;
    EXPECT_EQ(pc::dos::map_path(nullptr, pc::dos::PathUse::create, host), kDosErrPathNotFound);
    // 70000 characters do not fit in a 64 KiB segment. The whole path is refused as
    // path-not-found, unlike the 300-letter last part in the table, which gives file-not-found.
    std::string huge(70000, 'a');
    EXPECT_EQ(pc::dos::map_path(huge.c_str(), pc::dos::PathUse::create, host), kDosErrPathNotFound);
}

TEST_F(DosPaths, MachinePathsLongerThanDosAllowsAreRefused) {
    // 200 characters with no zero byte within the first 128.
    std::string path = "docs\\" + std::string(195, 'a');
    pc::Regs r = call_with_path(0x4300, path);
    EXPECT_TRUE(r.carry());
    EXPECT_EQ(r.ax, kDosErrPathNotFound);
    // The same call with a short path succeeds, so the refusal above comes from the path and not
    // from the function.
    r = call_with_path(0x4300, "docs\\longdi~1\\file.txt");
    EXPECT_FALSE(r.carry());
}

TEST_F(DosPaths, FopenOpensTheHostFileBehindAnAliasOrAnotherCase) {
    FILE* f = pc::dos::open_stream("DOCS\\LONGDI~1\\FILE.TXT", "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("rewritten", f);
    std::fclose(f);
    EXPECT_EQ(read_file(dir_ / "Docs/longdirectoryname/File.Txt"), "rewritten");
    // One entry means that "wb" truncated File.Txt itself; on a case-sensitive host an unmapped
    // name would have made a second file.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "Docs/longdirectoryname"), fs::directory_iterator{}), 1);

    f = pc::dos::open_stream("docs/longdirectoryname/file.txt", "rt");  // text mode reads the bytes as they are
    ASSERT_NE(f, nullptr);
    char buf[16] = {};
    // The buffer has room for 16 bytes, so a count of 9 is the full length of "rewritten" up to
    // end of file.
    EXPECT_EQ(std::fread(buf, 1, sizeof buf, f), 9u);
    std::fclose(f);

    f = pc::dos::open_stream("docs\\Fresh.Log", "ab");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    EXPECT_TRUE(fs::exists(dir_ / "Docs/Fresh.Log"));

    // errno is cleared before a call that must set it, so a value left by an earlier call cannot
    // satisfy the check.
    errno = 0;
    EXPECT_EQ(pc::dos::open_stream("docs\\longdi~1", "rb"), nullptr);
    EXPECT_EQ(errno, EISDIR);
    errno = 0;
    EXPECT_EQ(pc::dos::open_stream("nodir\\x.txt", "wb"), nullptr);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(pc::dos::open_stream("docs\\missing.txt", "rb"), nullptr);
}

}  // namespace
}  // namespace mvtest
