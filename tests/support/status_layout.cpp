/*
 * Draws the expected status box as 22 rows of 80 code page 437 bytes, and turns such bytes into
 * UTF-8 for comparison with terminal output. The box starts as blanks; labels, vertical bars and
 * horizontal rules go in row by row, and the frame comes last. Positions are zero-based rows and
 * columns. The junction pieces in a rule have to agree with the bars in the rows above and below
 * it, so moving a bar means changing its neighbouring rules too.
 */
#include "status_layout.h"

#include <map>
#include <utility>
#include <vector>

namespace mvtest {

namespace {
constexpr unsigned char H = 0xC4, V = 0xB3, Down = 0xC2, Up = 0xC1, Cross = 0xC5;
}

std::array<std::string, 22> expected_box() {
    std::array<std::string, 22> rows;
    for (auto& r : rows) r = std::string(80, ' ');
    // Replaces as many characters as it writes, so a row stays 80 bytes long as long as the text
    // ends by column 79.
    auto put = [&](int row, int col, const std::string& s) { rows[row].replace(size_t(col), s.size(), s); };
    auto bar = [&](int row, std::vector<int> cols) {
        for (int c : cols) rows[row][size_t(c)] = char(V);
    };
    // Fills columns 1 to 78, leaving 0 and 79 to the frame, then puts the junctions over the line;
    // the other order would erase them.
    auto rule = [&](int row, std::vector<std::pair<int, unsigned char>> junctions) {
        for (int c = 1; c <= 78; ++c) rows[row][size_t(c)] = char(H);
        for (auto [c, piece] : junctions) rows[row][size_t(c)] = char(piece);
    };
    put(1, 4, "###");
    put(1, 73, "###");
    put(1, 22, "MOLVANE v4.40");
    rule(6, {{24, Down}, {46, Down}, {67, Down}});
    put(7, 2, "F i l e:");
    put(7, 26, "Bytes total:");
    put(7, 48, "Bytes left:");
    put(7, 69, "Head:");
    put(7, 77, "h");
    bar(7, {24, 46, 67});
    rule(8, {{24, Up}, {46, Up}, {67, Up}});
    put(9, 2, "0%");
    put(9, 41, "%");
    put(9, 74, "100%");
    rule(10, {{46, Down}, {67, Down}});
    put(11, 48, "Block size:");
    put(11, 60, "0");
    put(11, 69, "Error:");
    put(11, 76, "0");
    bar(11, {46, 67});
    // Column 46 has a bar only above (row 11), hence Up; column 67 has one above and below (rows
    // 11 and 13), hence Cross.
    rule(12, {{46, Up}, {67, Cross}});
    put(13, 69, "00:00");
    put(13, 75, "min");
    bar(13, {67});
    rule(14, {{24, Down}, {46, Down}, {67, Up}});
    put(15, 2, "ESC to local return");
    bar(15, {24, 46});
    rule(16, {{24, Cross}, {46, Cross}});
    put(17, 2, "Size:");
    put(17, 8, "calculated");
    put(17, 26, "Recovery:");
    put(17, 48, "Expected noise:");
    bar(17, {24, 46});
    rule(18, {{24, Up}, {46, Up}});

    // The double frame around it all.
    for (int c = 1; c <= 78; ++c) rows[0][size_t(c)] = rows[21][size_t(c)] = char(0xCD);
    for (int r = 1; r <= 20; ++r) rows[size_t(r)][0] = rows[size_t(r)][79] = char(0xBA);
    rows[0][0] = char(0xC9);
    rows[0][79] = char(0xBB);
    rows[21][0] = char(0xC8);
    rows[21][79] = char(0xBC);
    return rows;
}

std::string cp437_utf8(unsigned char c) {
    static const std::map<unsigned char, const char*> pieces = {
        {0xC4, "\u2500"}, {0xB3, "\u2502"}, {0xC2, "\u252C"}, {0xC1, "\u2534"}, {0xC5, "\u253C"},
        {0xC9, "\u2554"}, {0xCD, "\u2550"}, {0xBB, "\u2557"}, {0xBA, "\u2551"}, {0xC8, "\u255A"},
        {0xBC, "\u255D"}, {0xDA, "\u250C"}, {0xBF, "\u2510"}, {0xC0, "\u2514"}, {0xD9, "\u2518"},
    };
    if (c < 0x80) return std::string(1, char(c));
    auto it = pieces.find(c);
    // A byte of 0x80 or above that is not in the table shows as a question mark, so it stands out
    // in a failed comparison.
    return it == pieces.end() ? std::string("?") : std::string(it->second);
}

std::string cp437_utf8(const std::string& row) {
    std::string out;
    for (char c : row) out += cp437_utf8(static_cast<unsigned char>(c));
    return out;
}

}  // namespace mvtest
