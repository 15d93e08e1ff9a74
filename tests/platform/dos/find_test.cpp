// Find first / find next over a temporary directory.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <set>
#include <vector>

#include "support/dos_fixture.h"

namespace mvtest {
namespace {

// Checks find first and find next (4Eh and 4Fh) against real files in the fixture's directory. A
// search lives in the DTA: it is set before find first, which fills it with a record, and find
// next continues from whichever DTA is current. The collecting helper runs one search to its end
// and returns the names as a set, so tests do not depend on the order of the host directory. Other
// tests read the record's bytes directly or switch DTAs between calls.
void set_dta(uint16_t seg, uint16_t off) {
    pc::Regs r;
    r.ax = 0x1A00;
    r.ds = seg;
    r.dx = off;
    int21(r);
}

// Every name find first / next gives for the pattern, or the error of find first.
struct FindResult {
    // Zero means find first succeeded. Otherwise this is its AX, and the set of names stays empty.
    uint16_t error = 0;
    std::set<std::string> names;
};

FindResult find_all(const std::string& pattern, uint16_t attr) {
    set_dta(kSeg, kDta);
    FindResult res;
    pc::Regs r = call_with_path(0x4E00, pattern, attr);
    if (r.carry()) {
        res.error = r.ax;
        return res;
    }
    // The guard keeps a search that never ends from hanging the test: after 1000 names carry is
    // still clear and the check below fails.
    for (int guard = 0; guard < 1000 && !r.carry(); ++guard) {
        // Thirteen bytes hold the longest 8.3 name: eight characters, the dot, three more and the
        // closing zero.
        res.names.insert(get_string(kSeg, kDta + kDtaName, 13));
        pc::Regs next;
        next.ax = 0x4F00;
        r = int21(next);
    }
    EXPECT_TRUE(r.carry());
    EXPECT_EQ(r.ax, kDosErrNoMoreFiles);
    return res;
}

using Names = std::set<std::string>;

TEST_F(DosTest, OrdinarySearchSkipsDirectoriesAndHiddenFilesUnlessAskedFor) {
    make_file("a.txt");
    make_file("B.DAT");
    make_file(".hidden");
    fs::create_directory(dir_ / "sub");
    make_file("sub/inner.txt");

    EXPECT_EQ(find_all("*.*", 0).names, (Names{"A.TXT", "B.DAT"}));
    EXPECT_EQ(find_all("*.*", kDosAttrDirectory).names, (Names{"A.TXT", "B.DAT", "SUB"}));
    // The leading dot makes the file hidden, and dropping it changes the name, so the alias gets a
    // number although HIDDEN would fit in eight characters.
    EXPECT_EQ(find_all("*.*", kDosAttrHidden).names, (Names{"A.TXT", "B.DAT", "HIDDEN~1"}));
    // Read-only and archive in the search attribute change nothing.
    EXPECT_EQ(find_all("*.*", kDosAttrReadOnly | kDosAttrArchive).names, (Names{"A.TXT", "B.DAT"}));
    // Even an exact name does not find a directory without the directory bit, and the error comes
    // from find first itself.
    EXPECT_EQ(find_all("sub", 0).error, kDosErrNoMoreFiles);
    EXPECT_EQ(find_all("sub", kDosAttrDirectory).names, (Names{"SUB"}));
}

TEST_F(DosTest, WildcardsMatchAsDosMatchesThem) {
    for (const char* n : {"readme.txt", "notes.txt", "a1.c", "a22.c", "a.c", "makefile", "data.tar.gz"}) make_file(n);
    fs::create_directory(dir_ / "Sub");
    make_file("Sub/x.txt");
    const std::string abs = "c:" + dir_.string();
    std::string abs_dos = abs;
    std::replace(abs_dos.begin(), abs_dos.end(), '/', '\\');

    struct Case {
        std::string pattern;
        Names names;
        uint16_t error;
    } cases[] = {
        {"*.txt", {"README.TXT", "NOTES.TXT"}, 0},
        {"a?.c", {"A1.C", "A.C"}, 0},  // '?' also stands for no character at the end of a part
        {"a*.c", {"A1.C", "A22.C", "A.C"}, 0},
        {"a*x.c", {"A1.C", "A22.C", "A.C"}, 0},  // what follows '*' in a part is not looked at
        {"*", {"MAKEFILE"}, 0},                  // no extension
        {"*.*", {"README.TXT", "NOTES.TXT", "A1.C", "A22.C", "A.C", "MAKEFILE", "DATATA~1.GZ"}, 0},
        {"????.TXT", {}, kDosErrNoMoreFiles},
        {"*.gz", {"DATATA~1.GZ"}, 0},
        {"NOTES.*", {"NOTES.TXT"}, 0},
        {"ReadMe.Txt", {"README.TXT"}, 0},
        {"data.tar.gz", {"DATATA~1.GZ"}, 0},  // a plain long name finds its file
        {"sub\\*.*", {"X.TXT"}, 0},
        {"SUB/X.TXT", {"X.TXT"}, 0},
        {abs_dos + "\\*.TXT", {"README.TXT", "NOTES.TXT"}, 0},
        {abs + "/sub\\*.txt", {"X.TXT"}, 0},
        {"*.xyz", {}, kDosErrNoMoreFiles},
        {"nosuch\\*.*", {}, kDosErrPathNotFound},
        {"readme.txt\\*.*", {}, kDosErrPathNotFound},
        {"", {}, kDosErrPathNotFound},
        {"x|y.*", {}, kDosErrFileNotFound},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        // Attribute 0 keeps the directory Sub out of the results; having no extension, it would
        // otherwise match "*" as well.
        FindResult res = find_all(c.pattern, 0);
        EXPECT_EQ(res.error, c.error);
        EXPECT_EQ(res.names, c.names);
    }
}

TEST_F(DosTest, FindRecordHoldsAttributeTimeDateSizeAndName) {
    // 70000 does not fit in 16 bits, so both words of the size field are tested: 0x1170 in the low
    // one and 1 in the high one.
    make_file("stamp.bin", std::string(70000, 'x'));
    make_file("locked.txt");
    struct tm lt {};
    lt.tm_year = 2021 - 1900;
    lt.tm_mon = 5;
    lt.tm_mday = 15;
    lt.tm_hour = 13;
    lt.tm_min = 45;
    lt.tm_sec = 31;
    // A negative value lets mktime work out whether daylight saving applies, so the local hour
    // stays 13.
    lt.tm_isdst = -1;
    struct timespec times[2] = {{mktime(&lt), 0}, {mktime(&lt), 0}};
    // The stamp has to follow the writing of the file, which would set the time to now.
    ASSERT_EQ(utimensat(AT_FDCWD, "stamp.bin", times, 0), 0);
    ASSERT_EQ(chmod("locked.txt", 0444), 0);

    set_dta(kSeg, kDta);
    // The filler runs eight bytes past the record, so that both stray writes and bytes left
    // unwritten show up.
    for (int i = 0; i < kDtaLength + 8; ++i) *pc::mem(pc::far(kSeg, uint16_t(kDta + i))) = 0xEE;
    pc::Regs r = call_with_path(0x4E00, "STAMP.BIN", 0);
    ASSERT_FALSE(r.carry());
    auto at = [](uint16_t off) { return *pc::mem(pc::far(kSeg, uint16_t(kDta + off))); };
    auto word = [&](uint16_t off) { return uint16_t(at(off) | (at(off + 1) << 8)); };
    EXPECT_EQ(at(kDtaAttr), kDosAttrArchive);
    // DOS keeps seconds in units of two, so 31 is stored as 15.
    EXPECT_EQ(word(kDtaTime), (13 << 11) | (45 << 5) | 15);
    // Years count from 1980, and tm_mon 5 is June, stored as 6.
    EXPECT_EQ(word(kDtaDate), ((2021 - 1980) << 9) | (6 << 5) | 15);
    EXPECT_EQ(word(kDtaSize) | (uint32_t(word(kDtaSize + 2)) << 16), 70000u);
    EXPECT_EQ(get_string(kSeg, kDta + kDtaName), "STAMP.BIN");
    // STAMP.BIN takes offsets 0 to 8 of the name field; the rest must be cleared to zero, not left
    // as filler.
    for (int i = 9; i < 13; ++i) EXPECT_EQ(at(uint16_t(kDtaName + i)), 0) << i;
    EXPECT_EQ(at(kDtaLength), 0xEE);  // nothing written past the 43 bytes

    r = call_with_path(0x4E00, "locked.txt", 0);
    ASSERT_FALSE(r.carry());
    // Mode 0444 has no write permission, which appears as the read-only bit.
    EXPECT_EQ(at(kDtaAttr), kDosAttrArchive | kDosAttrReadOnly);
}

TEST_F(DosTest, SearchesInTwoDtasGoOnIndependently) {
    for (const char* n : {"a.txt", "b.txt", "c.txt", "x.c", "y.c"}) make_file(n);
    const uint16_t dta1 = 0x0400, dta2 = 0x0500;
    auto start = [](uint16_t dta, const char* pattern) {
        set_dta(kSeg, dta);
        return call_with_path(0x4E00, pattern, 0);
    };
    auto next = [](uint16_t dta) {
        set_dta(kSeg, dta);
        pc::Regs r;
        r.ax = 0x4F00;
        return int21(r);
    };
    ASSERT_FALSE(start(dta1, "*.txt").carry());
    Names txt{get_string(kSeg, dta1 + kDtaName)};
    ASSERT_FALSE(start(dta2, "*.c").carry());
    Names c{get_string(kSeg, dta2 + kDtaName)};
    // Four rounds are more than either search needs, so the calls also go on past the end of one
    // search while the other DTA is in use. Calls that return carry add no name.
    for (int i = 0; i < 4; ++i) {
        pc::Regs r1 = next(dta1);
        if (!r1.carry()) txt.insert(get_string(kSeg, dta1 + kDtaName));
        pc::Regs r2 = next(dta2);
        if (!r2.carry()) c.insert(get_string(kSeg, dta2 + kDtaName));
    }
    EXPECT_EQ(txt, (Names{"A.TXT", "B.TXT", "C.TXT"}));
    EXPECT_EQ(c, (Names{"X.C", "Y.C"}));
    // An exhausted search keeps saying so; a DTA that never held one says so too.
    EXPECT_EQ(next(dta1).ax, kDosErrNoMoreFiles);
    EXPECT_TRUE(next(0x0600).carry());
}

}  // namespace
}  // namespace mvtest
