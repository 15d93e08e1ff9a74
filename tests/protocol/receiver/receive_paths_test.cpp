/*
 * Checks how names and paths are built as plain strings, without the receiver fixture or a
 * simulated peer. The steps are tested separately: cleaning an announced name, vetting an asked
 * one, joining a directory and a name, and deriving the working path beside a target. Two helpers
 * turn results written to a buffer into strings, so that tables of cases can compare them. The
 * tests share no state and can run in any order.
 */
#include "protocol/file_names.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

std::string working_for(const char* target) {
    char out[kPathSize];
    // A refusal becomes a text that no case expects, so it shows up as a mismatch instead of a
    // read of an unfilled buffer.
    if (!sibling_path(target, ".BAD", out, sizeof out)) return "<too long>";
    return out;
}

// Everything from the name's first dot is replaced, so ARCHIVE.TAR.GZ gives ARCHIVE.BAD. A target
// already ending in .BAD maps to itself, so the two paths can be equal.
TEST(WorkingPath, NameBadBesideTheTargetFromTheFileNamesOwnFirstDot) {
    struct Case {
        const char* target;
        const char* working;
    } cases[] = {
        {"A:\\DIR\\REPORT.TXT", "A:\\DIR\\REPORT.BAD"},
        {"README", "README.BAD"},
        {"A:\\V1.0\\F.TXT", "A:\\V1.0\\F.BAD"},  // a dot in a directory name is not the file's
        {"in.dir/F", "in.dir/F.BAD"},
        {"C:ARCHIVE.TAR.GZ", "C:ARCHIVE.BAD"},
        {"REPORT.BAD", "REPORT.BAD"},
    };
    for (const Case& c : cases) EXPECT_EQ(working_for(c.target), c.working) << c.target;
}

TEST(WorkingPath, RefusedWhenItDoesNotFit) {
    char out[12];
    EXPECT_TRUE(sibling_path("ABCDEFG", ".BAD", out, sizeof out));  // 11 characters and the zero
    EXPECT_STREQ(out, "ABCDEFG.BAD");
    // One letter more makes 12 characters, 13 bytes with the zero, and out holds 12.
    EXPECT_FALSE(sibling_path("ABCDEFGH", ".BAD", out, sizeof out));
}

std::string plain(const std::string& field) {
    // Shorter fields stay zero-padded, while one of 13 characters leaves no ending zero.
    uint8_t raw[13] = {};
    for (size_t i = 0; i < field.size() && i < 13; ++i) raw[i] = uint8_t(field[i]);
    FieldName out;
    plain_announced_name(raw, out);
    return out;
}

TEST(AnnouncedName, OnlyAPlainFileNameIsKept) {
    struct Case {
        std::string field;
        std::string name;
    } cases[] = {
        {"REPORT.TXT", "REPORT.TXT"},
        {"..\\EVIL.TXT", "EVIL.TXT"},
        {"../../x", "x"},
        {"C:AUTOEXEC", "AUTOEXEC"},
        {"\\DOS\\CMD.COM", "CMD.COM"},
        {"/etc/passwd", "passwd"},
        {"A\001B\033.TXT", "AB.TXT"},
        {"W*LD?.<>|\"", "WLD."},
        {"  SPACE.TXT ", "SPACE.TXT"},
        {"..", ""},
        {".", ""},
        {"....", ""},
        {"DIR\\", ""},
        {"", ""},
        {"ABCDEFGH.TXTX", "ABCDEFGH.TXT"},  // no zero in the 13 bytes: 12 characters at most
    };
    for (const Case& c : cases) EXPECT_EQ(plain(c.field), c.name) << c.field;
}

TEST(TargetPath, ReceiveDirectoryAndName) {
    char out[kPathSize];
    char dir[40] = "C:\\IN";
    ASSERT_TRUE(join_path(dir, sizeof dir, "F.TXT", out, sizeof out));
    EXPECT_STREQ(out, "C:\\IN\\F.TXT");
    // A directory that already ends in a backslash gets no second one, and an empty one adds none.
    char root[40] = "C:\\";
    ASSERT_TRUE(join_path(root, sizeof root, "F.TXT", out, sizeof out));
    EXPECT_STREQ(out, "C:\\F.TXT");
    char none[40] = "";
    ASSERT_TRUE(join_path(none, sizeof none, "F.TXT", out, sizeof out));
    EXPECT_STREQ(out, "F.TXT");
    // A directory field that fills all 40 bytes has no ending zero of its own.
    char full[40];
    for (char& c : full) c = 'D';
    ASSERT_TRUE(join_path(full, sizeof full, "F", out, sizeof out));
    EXPECT_EQ(std::string(out), std::string(40, 'D') + "\\F");
    // The result is 40 + 1 + 1 = 42 characters, so 42 bytes leave no room for the zero.
    EXPECT_FALSE(join_path(full, sizeof full, "F", out, 42));
}

}  // namespace

namespace {

// Sender and receiver take a path's file name by one rule.
TEST(FileName, AfterTheLastDriveOrDirectorySeparator) {
    struct Case {
        const char* path;
        const char* name;
    } cases[] = {
        {"REPORT.TXT", "REPORT.TXT"},
        {"C:REPORT.TXT", "REPORT.TXT"},
        {"C:\\IN\\REPORT.TXT", "REPORT.TXT"},
        {"in/sub/F", "F"},
        {"DIR\\", ""},
        {"A:B:C", "C"},
    };
    for (const Case& c : cases) EXPECT_STREQ(file_name(c.path), c.name) << c.path;
}

// Unlike an announced name, which is stripped to its last part, an asked name with a path in it is
// refused whole.
TEST(FieldNames, AskedNameMustBePlainAndEndInTheField) {
    struct Case {
        const char* field;
        bool taken;
    } cases[] = {
        {"S.TXT", true}, {"..\\S.TXT", false}, {"C:S.TXT", false},       {"SUB/S.TXT", false},
        {"..", false},   {"", false},          {"ABCDEFGHIJKLM", false},
    };
    for (const Case& c : cases) {
        uint8_t field[kNameLength] = {};
        // strnlen caps the copy at the field's size; a string that long or longer leaves no ending
        // zero.
        std::memcpy(field, c.field, strnlen(c.field, kNameLength));
        FieldName out;
        EXPECT_EQ(asked_name(field, out), c.taken) << c.field;
        // out starts uninitialised, so a refusal must still write an empty string to it.
        EXPECT_STREQ(out, c.taken ? c.field : "") << c.field;
    }
}

}  // namespace
