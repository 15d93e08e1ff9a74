// Host names seen through 8.3 aliases, and opened through them.
#include <map>
#include <vector>

#include "support/dos_fixture.h"

namespace mvtest {
namespace {

// alias -> content of the file that opening the alias opens (each file holds its host name).
std::map<std::string, std::string> aliases_in_cwd() {
    std::map<std::string, std::string> seen;
    // The DTA must be set before the search: find first leaves its record there, and the loop
    // below reads each name out of that record.
    pc::Regs set;
    set.ax = 0x1A00;
    set.ds = kSeg;
    set.dx = kDta;
    int21(set);
    // Hidden and system are asked for because a host name with a leading dot, such as .profile, is
    // reported only to a search that includes hidden files.
    pc::Regs r = call_with_path(0x4E00, "*.*", kDosAttrHidden | kDosAttrSystem);
    while (!r.carry()) {
        std::string alias = get_string(kSeg, kDta + kDtaName, 13);
        std::string content;
        // If the open fails, the content stays empty and the alias is still recorded, so the
        // comparison with the expected host name fails and shows which alias did not open.
        if (FILE* f = pc::dos::open_stream(alias.c_str(), "rb")) {
            char buf[256];
            size_t n = std::fread(buf, 1, sizeof buf, f);
            content.assign(buf, n);
            std::fclose(f);
        }
        seen[alias] = content;
        pc::Regs next;
        next.ax = 0x4F00;
        // 4Fh takes no pattern. It goes on from the record in the DTA and sets carry once nothing
        // is left.
        r = int21(next);
    }
    return seen;
}

// An upper-cased name that fits 8.3 unchanged is its own alias, as V1.2 is. Otherwise spaces and
// extra dots are dropped, other unfit characters become an underscore, and the basis is cut so
// that it fills at most eight characters with its number: LONGFI~1, but LONGN~10. Numbers follow
// the byte order of the host names, so ReadMe.txt comes before readme.TXT.
TEST_F(DosTest, AliasTable) {
    struct Case {
        const char* what;
        std::vector<std::string> host;
        std::map<std::string, std::string> expect;  // alias -> host name
    } cases[] = {
        {"long names share a basis",
         {"longfilename.txt", "longfilename2.txt", "longfileother.txt"},
         {{"LONGFI~1.TXT", "longfilename.txt"},
          {"LONGFI~2.TXT", "longfilename2.txt"},
          {"LONGFI~3.TXT", "longfileother.txt"}}},
        {"several dots: the last one starts the extension",
         {"archive.tar.gz", "a.b.c", "v1.2", "NAME."},
         {{"ARCHIV~1.GZ", "archive.tar.gz"}, {"AB~1.C", "a.b.c"}, {"V1.2", "v1.2"}, {"NAME~1", "NAME."}}},
        {"case: the exact upper-case name keeps it",
         {"README.TXT", "ReadMe.txt", "readme.TXT", "Makefile.in"},
         {{"README.TXT", "README.TXT"},
          {"README~1.TXT", "ReadMe.txt"},
          {"README~2.TXT", "readme.TXT"},
          {"MAKEFILE.IN", "Makefile.in"}}},
        {"characters a short name cannot hold",
         {"my file.txt", "a+b.txt", "x[1].c", ".profile", "caf\xc3\xa9.txt", "extension.html"},
         {{"MYFILE~1.TXT", "my file.txt"},
          {"A_B~1.TXT", "a+b.txt"},
          {"X_1_~1.C", "x[1].c"},
          {"PROFIL~1", ".profile"},
          {"CAF_~1.TXT", "caf\xc3\xa9.txt"},
          {"EXTENS~1.HTM", "extension.html"}}},
        {"a real file already holds the first alias",
         {"LONGFI~1.TXT", "longfilename.txt"},
         {{"LONGFI~1.TXT", "LONGFI~1.TXT"}, {"LONGFI~2.TXT", "longfilename.txt"}}},
        {"the tenth alias of a basis gives up a character",
         {"longname_0.txt", "longname_1.txt", "longname_2.txt", "longname_3.txt", "longname_4.txt", "longname_5.txt",
          "longname_6.txt", "longname_7.txt", "longname_8.txt", "longname_9.txt"},
         {{"LONGNA~1.TXT", "longname_0.txt"},
          {"LONGNA~2.TXT", "longname_1.txt"},
          {"LONGNA~3.TXT", "longname_2.txt"},
          {"LONGNA~4.TXT", "longname_3.txt"},
          {"LONGNA~5.TXT", "longname_4.txt"},
          {"LONGNA~6.TXT", "longname_5.txt"},
          {"LONGNA~7.TXT", "longname_6.txt"},
          {"LONGNA~8.TXT", "longname_7.txt"},
          {"LONGNA~9.TXT", "longname_8.txt"},
          {"LONGN~10.TXT", "longname_9.txt"}}},
    };
    int k = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case needs its own directory, because longfilename.txt left over from the first
        // case would take an alias in a later one.
        fs::path sub = dir_ / ("case" + std::to_string(k++));
        fs::create_directory(sub);
        // The temporary stream closes at the end of the statement, so the content is on disk
        // before any alias is opened.
        for (const auto& n : c.host) std::ofstream(sub / n, std::ios::binary) << n;
        fs::current_path(sub);
        EXPECT_EQ(aliases_in_cwd(), c.expect);
        fs::current_path(dir_);
    }
}

TEST_F(DosTest, AnAliasStaysWithItsFileWhenNamesAreAdded) {
    make_file("longfilename_b.txt");
    // This search has a lasting effect: it ties ~1 to the only file present, before the name that
    // sorts ahead of it exists.
    EXPECT_EQ(aliases_in_cwd(), (std::map<std::string, std::string>{{"LONGFI~1.TXT", "longfilename_b.txt"}}));
    make_file("longfilename_a.txt");  // sorts first, but ~1 is taken
    EXPECT_EQ(aliases_in_cwd(), (std::map<std::string, std::string>{{"LONGFI~1.TXT", "longfilename_b.txt"},
                                                                    {"LONGFI~2.TXT", "longfilename_a.txt"}}));
    // A fresh machine hands them out afresh, in name order.
    pc::MachineConfig cfg;
    cfg.clock = pc::ClockKind::virtual_clock;
    // The host files survive the boot, so only the remembered aliases are lost.
    pc::boot(cfg);
    EXPECT_EQ(aliases_in_cwd(), (std::map<std::string, std::string>{{"LONGFI~1.TXT", "longfilename_a.txt"},
                                                                    {"LONGFI~2.TXT", "longfilename_b.txt"}}));
}

}  // namespace
}  // namespace mvtest
