// The mnemonic table and the pieces the assembler reads text with: comment
// blanking, words and the two number forms.
#include <gtest/gtest.h>

#include "AsmText.h"
#include "OpcodeTable.h"

#include <algorithm>
#include <climits>
#include <optional>
#include <string>
#include <vector>

namespace zelkor {
namespace {

// Holds the expected mnemonic, operand byte count and operand kind for one opcode. The defaults of
// no operand bytes and the signed kind are what every operandless opcode must report, so those
// cases return only a name.
struct Record {
    std::string mnemonic;
    int argBytes = 0;
    int argType = ARG_SIGNED;
};

// The record every opcode must get, written out group by group from the
// instruction set rather than from the core's name strings.
Record expectedRecord(unsigned op)
{
    // Indexed by op - 0x80 for 0x80..0x8F. The last slot makes 0x8F the lowest opcode named
    // "RESERVED".
    static const char *const alu[] = {"add",  "sub", "mul", "div", "mod",  "shl", "shr",  "andb",
                                      "orb",  "xorb", "andl", "orl", "notb", "inv", "notl", "RESERVED"};
    // Indexed by op - 0x90 for 0x90..0x97: four "_p" names, then four "_n" names in the order n4,
    // n3, n2, n1.
    static const char *const pushi[] = {"pushi_p0", "pushi_p1", "pushi_p2", "pushi_p3",
                                        "pushi_n4", "pushi_n3", "pushi_n2", "pushi_n1"};
    static const char *const compare[] = {"cl", "cle", "ce", "cne", "cge", "cg", "sp", "sfp"};
    static const char *const rows[] = {"ld8u", "st8u", "ld8s", "st8s", "ld16s", "st16s"};
    // 0x00..0x3F use the opcode itself as the suffix, for example 0x05 gives "pushlv_5".
    if (op < 0x40)
        return {"pushlv_" + std::to_string(op)};
    // 0x40..0x7F count again from zero, for example 0x7F gives "poplv_63".
    if (op < 0x80)
        return {"poplv_" + std::to_string(op - 0x40)};
    if (op < 0x90)
        return {alu[op - 0x80]};
    if (op < 0x98)
        return {pushi[op - 0x90]};
    // 0x98..0x9F are named one by one. Only the first three carry an operand, and push8u is the
    // only unsigned kind among them.
    switch (op) {
    case 0x98: return {"push8u", 1, ARG_UNSIGNED};
    case 0x99: return {"push8s", 1, ARG_SIGNED};
    case 0x9A: return {"push16s", 2, ARG_SIGNED};
    case 0x9B: return {"retw"};
    case 0x9C: return {"ret"};
    case 0x9D: return {"pop"};
    case 0x9E: return {"call"};
    case 0x9F: return {"jmp"};
    default: break;
    }
    // 0xA0..0xA7 come in pairs, an even code with an "8" suffix and a one-byte operand, then an
    // odd code with "16" and two bytes. For example 0xA3 gives (0xA3 - 0xA0) / 2 = 1, so rcall,
    // and since it is odd, "rcall16" with 2 bytes.
    if (op < 0xA8) {
        static const char *const branch[] = {"rjmp", "rcall", "rjif", "rjnif"};
        bool wide = op & 1;
        return {std::string(branch[(op - 0xA0) / 2]) + (wide ? "16" : "8"), wide ? 2 : 1, ARG_SIGNED};
    }
    if (op < 0xB0)
        return {compare[op - 0xA8]};
    // 0xB0..0xBF give "fn0" to "fn15", with no operand.
    if (op < 0xC0)
        return {"fn" + std::to_string(op - 0xB0)};
    // 0xC0..0xEF form six rows of eight. Bits 3..5 pick the row (only 0..5 occur here) and bits
    // 0..2 pick the column. For example 0xE4 gives (0xE4 >> 3) & 7 = 4, so ld16s, and column 4, so
    // "ld16s_ap16" with a two-byte hex operand.
    if (op < 0xF0) {
        unsigned row = (op >> 3) & 7, col = op & 7;
        std::string name = rows[row];
        switch (col) {
        case 0: return {name + "_a8", 1, ARG_HEX};
        case 1: return {name + "_a16", 2, ARG_HEX};
        case 2: return {name + "_ap"};
        case 3: return {name + "_ap8", 1, ARG_HEX};
        case 4: return {name + "_ap16", 2, ARG_HEX};
        // bury_ and dig_ take the row index as their suffix, not the row's name.
        case 5: return {"bury_" + std::to_string(row)};
        case 6: return {"dig_" + std::to_string(row)};
        // Column 7 of each row (0xC7, 0xCF, … 0xEF) is reserved. With 0x8F that makes 7 reserved
        // codes.
        default: return {"RESERVED"};
        }
    }
    // 0xF0..0xF7 count from 1, so 0xF0 is "pushz_1".
    if (op < 0xF8)
        return {"pushz_" + std::to_string(op - 0xF0 + 1)};
    // The remaining 0xF8..0xFF give "popm_1" to "popm_8".
    return {"popm_" + std::to_string(op - 0xF8 + 1)};
}

// Each test gets its own OpcodeTable, built fresh by the fixture.
class OpcodeTableTest : public ::testing::Test {
protected:
    OpcodeTable table;
};

TEST_F(OpcodeTableTest, EveryRecordFollowsTheInstructionSet)
{
    // Checks all 256 entries against records derived from the opcode ranges above, not from the
    // table's own strings.
    for (unsigned op = 0; op < 256; ++op) {
        SCOPED_TRACE(testing::Message() << "opcode 0x" << std::hex << op);
        Record want = expectedRecord(op);
        EXPECT_EQ(table[op].mnemonic, want.mnemonic);
        EXPECT_EQ(table[op].argBytes, want.argBytes);
        EXPECT_EQ(table[op].argType, want.argType);
    }
}

// Hand-picked spot checks covering each operand length and kind, plus one reserved code.
TEST_F(OpcodeTableTest, PrefixesAreParsedIntoLengthAndKind)
{
    // The prefix must be stripped from the mnemonic and read as length and kind.
    struct Case {
        unsigned op;
        const char *mnemonic;
        int argBytes, argType;
    } cases[] = {
        {0xE4, "ld16s_ap16", 2, ARG_HEX},  {0x05, "pushlv_5", 0, ARG_SIGNED}, {0x98, "push8u", 1, ARG_UNSIGNED},
        {0x99, "push8s", 1, ARG_SIGNED},   {0x9A, "push16s", 2, ARG_SIGNED},  {0xA3, "rcall16", 2, ARG_SIGNED},
        {0xC0, "ld8u_a8", 1, ARG_HEX},     {0x8F, "RESERVED", 0, ARG_SIGNED},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mnemonic);
        EXPECT_EQ(table[c.op].mnemonic, c.mnemonic);
        EXPECT_EQ(table[c.op].argBytes, c.argBytes);
        EXPECT_EQ(table[c.op].argType, c.argType);
    }
}

// find matches the whole word exactly and is case-sensitive: no trimming, no prefix match, no
// symbol keyword. For a repeated name it returns the lowest opcode, so "RESERVED" gives 0x8F.
TEST_F(OpcodeTableTest, LookupIsExactAndFindsTheLowestOpcode)
{
    struct Case {
        const char *word;
        std::optional<unsigned> op;
    } cases[] = {
        {"add", 0x80},          {"RESERVED", 0x8F},   {"ld16s_ap16", 0xE4}, {"popm_8", 0xFF},
        {"pushlv_0", 0x00},     {"ADD", std::nullopt}, {"Add", std::nullopt}, {"1Upush8u", std::nullopt},
        {"push8", std::nullopt}, {"add ", std::nullopt}, {"", std::nullopt},   {"$symbol", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(table.find(c.word), c.op);
    }
    // Every name other than "RESERVED" occurs once, so looking it up must give back its own
    // opcode.
    for (unsigned op = 0; op < 256; ++op) {
        if (table[op].mnemonic != "RESERVED") {
            EXPECT_EQ(table.find(table[op].mnemonic), op) << table[op].mnemonic;
        }
    }
}

TEST_F(OpcodeTableTest, KeywordListsForHighlighting)
{
    std::vector<std::string> want;
    for (unsigned op = 0; op < 256; ++op)
        if (expectedRecord(op).mnemonic != "RESERVED")
            want.push_back(expectedRecord(op).mnemonic);
    // 256 opcodes minus the 7 reserved ones leaves 249 keywords.
    ASSERT_EQ(want.size(), 249u);
    std::vector<std::string> got = table.extraKeywords();
    // Both sides are sorted, so only the contents are compared, not the order extraKeywords
    // returns.
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
    // The second keyword list holds only the symbol directive.
    EXPECT_EQ(table.extraKeywords2(), std::vector<std::string>{"$symbol"});
}

TEST(AsmText, WhiteSpaceIsTabToCarriageReturnAndBlank)
{
    // Runs over every char value, including the negative ones, so high bytes must never count as
    // white space. Only the blank and codes 9..13 do.
    for (int ch = -128; ch < 128; ++ch) {
        bool want = ch == ' ' || (ch >= 9 && ch <= 13);
        EXPECT_EQ(isAsmSpace(static_cast<char>(ch)), want) << ch;
    }
}

// blankComments turns each comment character into a blank, leaving the line feeds. Inside a line
// comment it also leaves tabs and carriage returns. The text keeps its length, so offsets and line
// numbers in the result match the input. An unclosed block comment blanks to the end, and a lone
// slash is kept.
TEST(AsmText, BlankComments)
{
    struct Case {
        const char *name;
        std::string in, out;
    } cases[] = {
        {"no comment", "push8u 5\nret", "push8u 5\nret"},
        {"line comment", "add // c", "add     "},
        {"line comment ends at the line feed", "a//b\nc", "a   \nc"},
        {"line comment keeps other white space", "//a\tb\rc\nd", "   \t \r \nd"},
        {"three slashes", "a///b", "a    "},
        {"block comment on one line", "add /* c */ ret", "add         ret"},
        {"closed by two asterisks", "/* a **/add", "        add"},
        {"closed by several asterisks", "/*a***/b", "       b"},
        {"asterisks inside", "a/*b*c*/d", "a       d"},
        {"slash right after the opening is no close", "x/*/y*/z", "x      z"},
        {"asterisk and slash split by a line feed", "/* *\n/ */x", "    \n    x"},
        {"spanning lines keeps line feeds", "/*\nx\n*/y", "  \n \n  y"},
        {"unterminated block comment", "a/* b", "a    "},
        {"lone slash is kept", "1/2", "1/2"},
        {"slash then blank", "/ /", "/ /"},
        {"slash at the end", "a/", "a/"},
        {"slash before a comment", "a/x/*c*/", "a/x     "},
        {"slash then line comment", "a/ //c", "a/    "},
        {"empty", "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string got = blankComments(c.in);
        EXPECT_EQ(got, c.out);
        // The length check catches any change that shifts later characters.
        EXPECT_EQ(got.size(), c.in.size());
    }
}

// parseDecimal takes an optional sign, leading zeros and digits only, and saturates to the int32
// range. parseHex needs a 0x or 0X prefix with at least one digit and no sign, and saturates at
// INT32_MAX. Both reject white space at either end.
TEST(AsmText, Numbers)
{
    constexpr std::optional<int32_t> none;
    struct Case {
        const char *word;
        std::optional<int32_t> dec, hex;
    } cases[] = {
        {"0", 0, none},
        {"7", 7, none},
        {"+7", 7, none},
        {"007", 7, none},
        {"-255", -255, none},
        {"-0", 0, none},
        {"2147483647", INT32_MAX, none},
        {"-2147483648", INT32_MIN, none},
        {"2147483648", INT32_MAX, none},
        {"99999999999999999999", INT32_MAX, none},
        {"-99999999999999999999", INT32_MIN, none},
        {"0x", none, none},
        {"0X", none, none},
        {"0X1F", none, 31},
        {"0x1f", none, 31},
        {"0x00ff", none, 255},
        {"0xABCDEF", none, 0xABCDEF},
        {"0x7fffffff", none, INT32_MAX},
        {"0xffffffffff", none, INT32_MAX},
        {"-0x1F", none, none},
        {"+0x1F", none, none},
        {"0x-1", none, none},
        {"0x1g", none, none},
        {"x1F", none, none},
        {"00x1", none, none},
        {"1F", none, none},
        {"", none, none},
        {"+", none, none},
        {"-", none, none},
        {"+-1", none, none},
        {"--1", none, none},
        {"12a", none, none},
        {"1.0", none, none},
        {" 7", none, none},
        {"7 ", none, none},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(parseDecimal(c.word), c.dec);
        EXPECT_EQ(parseHex(c.word), c.hex);
    }
}

// splitWords cuts at assembler white space and drops empty pieces. An empty or all-blank line
// gives no words.
TEST(AsmText, SplitWords)
{
    struct Case {
        const char *line;
        std::vector<std::string_view> words;
    } cases[] = {
        {"push8u 5", {"push8u", "5"}},
        {"push8u\t5", {"push8u", "5"}},
        {"  a   b  ", {"a", "b"}},
        {"a\rb\vc\fd", {"a", "b", "c", "d"}},
        {"one", {"one"}},
        {"", {}},
        {" \t\r\v\f", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        std::vector<std::string_view> words;
        splitWords(c.line, words);
        EXPECT_EQ(words, c.words);
    }
}

TEST(AsmText, TrimAsmSpace)
{
    // trimAsmSpace strips white space from both ends only. The inner blank in "a b" stays.
    EXPECT_EQ(trimAsmSpace(" \t a b \r\n"), "a b");
    EXPECT_EQ(trimAsmSpace("x"), "x");
    // A string of only white space trims to empty.
    EXPECT_EQ(trimAsmSpace("\v\f"), "");
    EXPECT_EQ(trimAsmSpace(""), "");
}

}  // namespace
}  // namespace zelkor
