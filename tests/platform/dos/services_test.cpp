// Free space, delete, attributes, rename, vectors, DTA, break state, clock,
// and what an unknown function does.
#include <sys/stat.h>

#include <ctime>
#include <set>

#include "support/dos_fixture.h"

namespace mvtest {
namespace {

// The first factor is widened to 64 bits before multiplying. In plain int the largest case, 65535
// * 128 * 512 = 4294901760, would overflow.
uint64_t product(const pc::dos::DiskSpace& s) {
    return uint64_t(s.free_clusters) * s.sectors_per_cluster * s.bytes_per_sector;
}

// The total picks the smallest power-of-two cluster size, up to 128 sectors, whose cluster count
// fits in 16 bits. 32 MiB less one sector is 65535 sectors and fits with 1 per cluster; 32 MiB is
// 65536 and needs 2, giving 0x8000. Past 128 the counts stop at 0xFFFF. Free space uses the same
// cluster size, so 100 KiB in 64 KiB clusters counts as 1.
TEST(DosDiskSpace, ClampedSoTheProductNeverWraps) {
    constexpr uint64_t KiB = 1024, MiB = KiB * KiB, GiB = MiB * KiB;
    struct Case {
        uint64_t total, free;
        uint16_t spc, free_clusters, total_clusters;
    } cases[] = {
        {0, 0, 1, 0, 0},
        {10 * MiB, 3 * MiB + 300, 1, 6144, 20480},  // a partial sector is not reported
        {32 * MiB - 512, 32 * MiB - 512, 1, 0xFFFF, 0xFFFF},
        {32 * MiB, 32 * MiB, 2, 0x8000, 0x8000},
        {2 * GiB, 1 * GiB, 128, 0x4000, 0x8000},
        {4 * GiB, 4 * GiB, 128, 0xFFFF, 0xFFFF},  // 4 GiB itself would be 2^32
        {1024 * GiB, 900 * GiB, 128, 0xFFFF, 0xFFFF},
        {UINT64_MAX, UINT64_MAX, 128, 0xFFFF, 0xFFFF},
        {1024 * GiB, 100 * KiB, 128, 1, 0xFFFF},  // rounded down: never more than is there
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.total);
        pc::dos::DiskSpace s = pc::dos::disk_space(c.total, c.free);
        EXPECT_EQ(s.bytes_per_sector, 512);
        EXPECT_EQ(s.sectors_per_cluster, c.spc);
        EXPECT_EQ(s.free_clusters, c.free_clusters);
        EXPECT_EQ(s.total_clusters, c.total_clusters);
        EXPECT_LE(product(s), c.free);
        EXPECT_LE(product(s), 0xFFFFFFFFull);
    }
}

TEST_F(DosTest, FreeSpaceOfCurrentAndLetteredDrivesAndAnInvalidOne) {
    // DL is 0 for the current drive and 1 to 26 for A to Z, so these are the current drive, A, C
    // and Z, and 27 below is the first number past the letters.
    for (uint8_t drive : {0, 1, 3, 26}) {
        pc::Regs r;
        r.ax = 0x3600;
        r.dx = drive;
        r = int21(r);
        // AX carries sectors per cluster on success and 0xFFFF for an invalid drive; BX is free
        // clusters, CX bytes per sector and DX total clusters.
        EXPECT_NE(r.ax, 0xFFFF) << int(drive);
        EXPECT_EQ(r.cx, 512);
        EXPECT_LE(r.bx, r.dx);
    }
    pc::Regs r;
    r.ax = 0x3600;
    r.dx = 27;
    EXPECT_EQ(int21(r).ax, 0xFFFF);
}

TEST_F(DosTest, DeleteRemovesFilesOnlyAndReportsWhyNot) {
    make_file("gone.txt");
    make_file("longfilename.txt");
    make_file("locked.txt");
    // POSIX lets a file without write permission be unlinked if its directory is writable, so the
    // access-denied result expected below has to come from a check of the file's own mode.
    ASSERT_EQ(chmod("locked.txt", 0444), 0);
    fs::create_directory(dir_ / "sub");

    struct Case {
        const char* path;
        uint16_t error;
    } cases[] = {
        {"GONE.TXT", 0},
        {"gone.txt", kDosErrFileNotFound},
        {"longfi~1.txt", 0},
        {"nodir\\x.txt", kDosErrPathNotFound},
        {"sub", kDosErrAccessDenied},
        {"locked.txt", kDosErrAccessDenied},
        {"*.txt", kDosErrFileNotFound},
    };
    // The rows run in order on one directory: the first removes gone.txt, which is why the second
    // no longer finds it. By the last row locked.txt would still match *.txt, so file-not-found
    // there shows that wildcards are not expanded.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        pc::Regs r = call_with_path(0x4100, c.path);
        EXPECT_EQ(r.carry(), c.error != 0);
        // AX is compared on failure alone, where it holds the error code.
        if (c.error) {
            EXPECT_EQ(r.ax, c.error);
        }
    }
    EXPECT_FALSE(fs::exists(dir_ / "gone.txt"));
    EXPECT_FALSE(fs::exists(dir_ / "longfilename.txt"));
    EXPECT_TRUE(fs::exists(dir_ / "locked.txt"));
    EXPECT_TRUE(fs::exists(dir_ / "sub"));
}

TEST_F(DosTest, AttributesReadAndReadOnlySet) {
    make_file("plain.txt");
    make_file(".dotfile");
    fs::create_directory(dir_ / "sub");
    auto get = [](const char* p) { return call_with_path(0x4300, p); };
    EXPECT_EQ(get("PLAIN.TXT").cx, kDosAttrArchive);
    EXPECT_EQ(get("sub").cx, kDosAttrDirectory);
    // A leading dot is the host's mark of a hidden file and is reported as the hidden attribute.
    EXPECT_EQ(get(".dotfile").cx, kDosAttrArchive | kDosAttrHidden);
    pc::Regs r = get("missing.txt");
    EXPECT_TRUE(r.carry());
    EXPECT_EQ(r.ax, kDosErrFileNotFound);
    r = get("nodir\\missing.txt");
    EXPECT_TRUE(r.carry());
    EXPECT_EQ(r.ax, kDosErrPathNotFound);

    r = call_with_path(0x4301, "plain.txt", kDosAttrReadOnly | kDosAttrArchive);
    EXPECT_FALSE(r.carry());
    EXPECT_EQ(get("plain.txt").cx, kDosAttrArchive | kDosAttrReadOnly);
    // Read-only is kept as the host's write permission, so the bit has to be gone from the file
    // itself and not just from what DOS reports.
    EXPECT_EQ(fs::status(dir_ / "plain.txt").permissions() & fs::perms::owner_write, fs::perms::none);
    EXPECT_TRUE(call_with_path(0x4100, "plain.txt").carry());  // read-only is not deleted
    EXPECT_FALSE(call_with_path(0x4301, "plain.txt", 0).carry());
    // Archive comes back although 0 was just set: a plain file reports it whatever was asked for.
    EXPECT_EQ(get("plain.txt").cx, kDosAttrArchive);
    EXPECT_TRUE(call_with_path(0x4301, "plain.txt", kDosAttrDirectory).carry());
    EXPECT_EQ(call_with_path(0x4302, "plain.txt").ax, kDosErrInvalidFunction);
}

TEST_F(DosTest, RenameNeverReplacesAndReportsWhyNot) {
    make_file("name.bad", "data");
    make_file("other.txt");
    make_file("longfilename.txt", "long");
    fs::create_directory(dir_ / "sub");
    // Rename takes two strings, the old name at DS:DX and the new one at ES:DI, so each gets a
    // buffer of its own in the test segment.
    auto rename = [](const std::string& from, const std::string& to) {
        put_string(kSeg, kPathB, to);
        put_string(kSeg, kPathA, from);
        pc::Regs r;
        r.ax = 0x5600;
        r.ds = kSeg;
        r.dx = kPathA;
        r.es = kSeg;
        r.di = kPathB;
        return int21(r);
    };
    struct Case {
        const char* from;
        const char* to;
        uint16_t error;
    } cases[] = {
        {"NAME.BAD", "Result.Txt", 0},
        {"result.txt", "OTHER.TXT", kDosErrAccessDenied},  // the target exists (in another case)
        {"missing.txt", "x.txt", kDosErrFileNotFound},
        {"other.txt", "nodir\\x.txt", kDosErrPathNotFound},
        {"longfi~1.txt", "sub\\short.txt", 0},
        {"Other.Txt", "OTHER.TXT", 0},  // the same file: nothing to do
    };
    // Order matters here as well: the first row creates Result.Txt, which the second tries to move
    // onto other.txt. A host rename() would replace the target without an error, so the refusal
    // needs a check beforehand.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from);
        pc::Regs r = rename(c.from, c.to);
        EXPECT_EQ(r.carry(), c.error != 0);
        if (c.error) {
            EXPECT_EQ(r.ax, c.error);
        }
    }
    EXPECT_EQ(read_file(dir_ / "Result.Txt"), "data");
    // The expected content is the file's own name; finding "data" would mean that the refused
    // rename had replaced it.
    EXPECT_EQ(read_file(dir_ / "other.txt"), "other.txt");
    EXPECT_EQ(read_file(dir_ / "sub/short.txt"), "long");
    EXPECT_FALSE(fs::exists(dir_ / "name.bad"));
}

// Stands in for a function supplied by another module; the value in BX shows that the dispatcher
// reached it.
void probe(pc::Regs& r) { r.bx = 0xBEEF; }

TEST_F(DosTest, UnknownFunctionSetsCarryWithInvalidFunctionAndTouchesNothingElse) {
    for (uint16_t ah : {0x3D, 0x99, 0xFF}) {
        pc::Regs in;
        // AL is given a nonzero value so that the check on AX covers the whole register. The other
        // registers all differ, which makes a swap visible as well as a change.
        in.ax = uint16_t(ah << 8 | 0x12);
        in.bx = 0x1111, in.cx = 0x2222, in.dx = 0x3333, in.si = 0x4444, in.di = 0x5555;
        in.ds = 0x6666, in.es = 0x7777, in.bp = 0x8888;
        pc::Regs out = int21(in);
        EXPECT_TRUE(out.carry());
        EXPECT_EQ(out.ax, kDosErrInvalidFunction);
        EXPECT_EQ(out.bx, in.bx);
        EXPECT_EQ(out.cx, in.cx);
        EXPECT_EQ(out.dx, in.dx);
        EXPECT_EQ(out.si, in.si);
        EXPECT_EQ(out.di, in.di);
        EXPECT_EQ(out.ds, in.ds);
        EXPECT_EQ(out.es, in.es);
        EXPECT_EQ(out.bp, in.bp);
    }
    // Another module may provide a function, and take it back.
    pc::dos::set_function(0x99, probe);
    pc::Regs r;
    r.ax = 0x9900;
    EXPECT_EQ(int21(r).bx, 0xBEEF);
    pc::dos::set_function(0x99, nullptr);
    EXPECT_TRUE(int21(r).carry());
}

TEST_F(DosTest, InitInstallsDistinctHandlersOfItsOwn) {
    std::set<uint32_t> seen;
    for (uint8_t v : {0x21, 0x1B, 0x23, 0x24, 0x28}) {
        pc::FarPtr p = pc::get_vector(v);
        EXPECT_EQ(p.seg, kDosSeg) << int(v);
        EXPECT_NE(pc::handler_at(p), nullptr) << int(v);
        // The set is keyed by linear address, so two vectors that led to the same place would
        // leave fewer than 5 entries.
        seen.insert(p.linear());
    }
    EXPECT_EQ(seen.size(), 5u);
    pc::Regs r;
    pc::int86(0x28, r);  // idle returns
}

TEST_F(DosTest, DefaultCtrlCHandlerEndsTheProgram) {
    // The handler ends the process, so the statement runs in a child process of the death test and
    // the exit code is checked from outside.
    EXPECT_EXIT(
        {
            pc::Regs r;
            pc::int86(0x23, r);
        },
        ::testing::ExitedWithCode(1), "");
}

TEST_F(DosTest, VectorsDtaAndBreakState) {
    pc::Regs r;
    r.ax = 0x2560;
    r.ds = 0x1234;
    r.dx = 0x5678;
    int21(r);
    EXPECT_EQ(pc::get_vector(0x60), pc::far(0x1234, 0x5678));
    // Starting from cleared registers means that 1234h and 5678h can come back from the vector
    // table and not from the input.
    r = pc::Regs{};
    r.ax = 0x3560;
    r = int21(r);
    EXPECT_EQ(r.es, 0x1234);
    EXPECT_EQ(r.bx, 0x5678);

    r = pc::Regs{};
    r.ax = 0x2F00;
    r = int21(r);
    EXPECT_EQ(pc::far(r.es, r.bx), pc::far(kDosDataSeg, kDosDefaultDtaOff));
    r.ax = 0x1A00;
    r.ds = 0x2345;
    r.dx = 0x0010;
    int21(r);
    r = pc::Regs{};
    r.ax = 0x2F00;
    r = int21(r);
    EXPECT_EQ(pc::far(r.es, r.bx), pc::far(0x2345, 0x0010));

    // AL selects the action, 0 to read the break state and 1 to set it from DL; the state is
    // returned in DL.
    auto brk = [](uint16_t ax, uint8_t dl) {
        pc::Regs b;
        b.ax = ax;
        b.dx = dl;
        return int21(b).dl();
    };
    // DL goes in as 0xAA, so a call that left it alone would not pass for a state of 0.
    EXPECT_EQ(brk(0x3300, 0xAA), 0);
    brk(0x3301, 1);
    EXPECT_EQ(brk(0x3300, 0xAA), 1);
    brk(0x3301, 0);
    EXPECT_EQ(brk(0x3300, 0xAA), 0);

    r = pc::Regs{};
    r.ax = 0x3400;
    r = int21(r);
    EXPECT_EQ(pc::far(r.es, r.bx), pc::far(kDosDataSeg, kDosInDosOff));
    EXPECT_EQ(*pc::mem(pc::far(r.es, r.bx)), 0);  // outside a DOS call
}

TEST_F(DosTest, DateAndTimeAreTheHostsLocalTime) {
    auto today = [] {
        time_t t = time(nullptr);
        struct tm lt {};
        localtime_r(&t, &lt);
        return lt;
    };
    // The host's date is taken on both sides of the call, and either may match. If midnight falls
    // between the samples, DOS may rightly report the old day or the new one.
    struct tm before = today();
    pc::Regs d;
    d.ax = 0x2A00;
    d = int21(d);
    struct tm after = today();
    bool matches = false;
    for (const struct tm& lt : {before, after})
        matches |= d.cx == lt.tm_year + 1900 && d.dh() == lt.tm_mon + 1 && d.dl() == lt.tm_mday && d.al() == lt.tm_wday;
    EXPECT_TRUE(matches);

    // The time moves on between any two readings, so just the ranges are checked: CH hours, CL
    // minutes, DH seconds and DL hundredths.
    pc::Regs t;
    t.ax = 0x2C00;
    t = int21(t);
    EXPECT_LT(t.ch(), 24);
    EXPECT_LT(t.cl(), 60);
    EXPECT_LT(t.dh(), 60);
    EXPECT_LT(t.dl(), 100);
}

}  // namespace
}  // namespace mvtest
