// Header import: #define lines, the byte list, the end address and the
// symbols, with every message the user can see.
#include <gtest/gtest.h>

#include "Disassembler.h"
#include "HeaderImport.h"

#include <ostream>
#include <string>
#include <variant>
#include <vector>

namespace zelkor {

// Readable failure output.
inline void PrintTo(const Symbol &s, std::ostream *os) { *os << s.name << '@' << s.offset; }
// GoogleTest finds these PrintTo overloads by argument-dependent lookup because they sit in the
// namespace of Symbol and DefineLine. A failing comparison of a variant holding a DefineLine then
// prints as {key, value} rather than as raw object bytes.
inline void PrintTo(const DefineLine &d, std::ostream *os) { *os << '{' << d.key << ", " << d.value << '}'; }
namespace {

using Bytes = std::vector<uint8_t>;

// Blanks and tabs before the keyword are accepted, but any other character, including a comment
// marker, is reported as invalid. The keyword is matched case-sensitively. The value keeps
// everything after the blanks that follow the key, such as inner spaces and a trailing // comment.
// A key with no value is rejected, even the data key itself.
TEST(ParseDefineLine, KeysValuesAndMessages)
{
    struct Case {
        const char *line;
        // Holds the parsed key and value when the line is accepted, or the exact message string
        // when it is not. parseDefineLine's result is compared against this variant as a whole, so
        // a wrong alternative fails just like wrong contents.
        std::variant<DefineLine, std::string> want;
    } cases[] = {
        {"#define A 1", DefineLine{"A", "1"}},
        {"#define\tA\t1", DefineLine{"A", "1"}},
        {"#define   KEY   1, 2 ,3", DefineLine{"KEY", "1, 2 ,3"}},
        {"#define A 0x1 // c", DefineLine{"A", "0x1 // c"}},
        {"#define A \t x", DefineLine{"A", "x"}},
        {" \t#define A 1", DefineLine{"A", "1"}},
        {"define A 1", std::string("Could not find #define keyword")},
        {"#DEFINE A 1", std::string("Could not find #define keyword")},
        {"#ifndef HDR", std::string("Could not find #define keyword")},
        {"x#define A 1", std::string("Invalid chars before #define line!")},
        {"// #define A 1", std::string("Invalid chars before #define line!")},
        {"#define", std::string("Nothing follows #define keyword!")},
        {"#defineA 1", std::string("No space following #define keyword!")},
        {"#define A", std::string("No macro following key following #define keyword!")},
        {"#define ZELKOR_SECT_SRAM_DATA", std::string("No macro following key following #define keyword!")},
    };
    for (const Case &c : cases) {
        // Puts the input line into every failure report, since the loop alone would not show which
        // table row failed.
        SCOPED_TRACE(c.line);
        EXPECT_EQ(parseDefineLine(c.line), c.want);
    }
}

// A header in the export format, its parts replaceable.
std::string header(const std::string &data, const std::string &end, const std::string &extra = "")
{
    // Builds the end line first, then any extra lines, then the section lines, with the data line
    // last. For example, header("1", "0x0001") gives four lines with an end of 0x0001 and a single
    // byte 1. Tests splice extra symbols or duplicates in through extra.
    return "#define ZELKOR_SYM__end " + end + "\n" + extra +
           "#define ZELKOR_SECT_SRAM_BEGIN 0x0000\n"
           "#define ZELKOR_SECT_SRAM_END 0xffff\n"
           "#define ZELKOR_SECT_SRAM_DATA " + data + "\n";
}

// Each case requires ok to be false and the message list to match exactly, order included. The
// data line is checked before the end key, so "1,x" without an end reports the byte error. Byte
// indexes count only non-empty items: in ",1,,,256" the value 256 is item 1. A padding warning
// still comes before a later symbol error. An empty image exports a data line with no value, which
// the import rejects.
TEST(ImportHeaderText, Failures)
{
    struct Case {
        const char *name;
        std::string text;
        // Every expected message is listed in full with its Error: or Warning: prefix, so any
        // added, missing or reworded message fails the case.
        std::vector<std::string> messages;
    } cases[] = {
        {"comment line", "// generated\n" + header("1", "0x0001"), {"Error: Could not find #define keyword"}},
        {"include guard", "#ifndef HDR\n" + header("1", "0x0001"), {"Error: Could not find #define keyword"}},
        {"letter before #define", "x#define ZELKOR_SYM_a 0x0000\n" + header("1", "0x0001"),
         {"Error: Invalid chars before #define line!"}},
        {"bare #define", "#define\n" + header("1", "0x0001"), {"Error: Nothing follows #define keyword!"}},
        {"no blank after #define", "#defineX 1\n" + header("1", "0x0001"), {"Error: No space following #define keyword!"}},
        {"key without value", "#define ZELKOR_SYM_a\n" + header("1", "0x0001"),
         {"Error: No macro following key following #define keyword!"}},
        {"no data line", "#define ZELKOR_SYM__end 0x0001\n", {"Error: could not find keyword ZELKOR_SECT_SRAM_DATA!"}},
        {"data checked before the end", "#define ZELKOR_SECT_SRAM_DATA 1,x\n",
         {"Error: at byte 1 in byte list: not a decimal number!"}},
        {"hexadecimal item", header("1,2,0x10", "0x0003"), {"Error: at byte 2 in byte list: not a decimal number!"}},
        {"item with an inner blank", header("1 2", "0x0002"), {"Error: at byte 0 in byte list: not a decimal number!"}},
        {"256", header("256", "0x0001"), {"Error: at byte 0 in byte list: number not within (0-255) range!"}},
        {"-256", header("1,-256", "0x0002"), {"Error: at byte 1 in byte list: number not within (0-255) range!"}},
        {"empty items are not counted", header(",1,,,256", "0x0002"),
         {"Error: at byte 1 in byte list: number not within (0-255) range!"}},
        {"no end", "#define ZELKOR_SECT_SRAM_DATA 1\n", {"Error: could not find keyword ZELKOR_SYM__end!"}},
        {"decimal end", header("1", "1"), {"Error: keyword ZELKOR_SYM__end macro is not a HEX number!"}},
        {"signed end", header("1", "-0x1"), {"Error: keyword ZELKOR_SYM__end macro is not a HEX number!"}},
        {"end beyond the address space", header("1", "0x10001"),
         {"Error: keyword ZELKOR_SYM__end macro is not a number within range (0x0000-0x10000)!"}},
        {"more bytes than the end", header("1,2,3", "0x0002"),
         {"Error: number of data bytes read is greater than ZEL_KOR_SYM__end!"}},
        {"unknown key", header("1", "0x0001", "#define FOO 1\n"), {"Error: found unexpected #define line!"}},
        {"second end", header("1", "0x0001", "#define ZELKOR_SYM__end 0x0001\n"), {"Error: found unexpected #define line!"}},
        {"second data line", header("1", "0x0001") + "#define ZELKOR_SECT_SRAM_DATA 1\n",
         {"Error: found unexpected #define line!"}},
        {"second section begin", header("1", "0x0001", "#define ZELKOR_SECT_SRAM_BEGIN 0x0000\n"),
         {"Error: found unexpected #define line!"}},
        {"other section", header("1", "0x0001", "#define ZELKOR_SECT_ROM_BEGIN 0x8000\n"),
         {"Error: found unexpected #define line!"}},
        {"empty symbol name", header("1", "0x0001", "#define ZELKOR_SYM_ 0x0000\n"),
         {"Error: empty symbol name found on a #define ZELKOR_SYM_ item!"}},
        {"decimal symbol", header("1", "0x0001", "#define ZELKOR_SYM_x 26\n"),
         {"Error: keyword ZELKOR_SYM_x macro is not a HEX number!"}},
        {"symbol beyond 16 bits", header("1", "0x0001", "#define ZELKOR_SYM_x 0x10000\n"),
         {"Error: keyword ZELKOR_SYM_x macro is not a number within range (0x0000-0xFFFF)!"}},
        {"symbol at the end", header("1,2", "0x0002", "#define ZELKOR_SYM_x 0x0002\n"),
         {"Error: keyword ZELKOR_SYM_x macro is not an address smaller than number of bytes read!"}},
        {"warning, then an error", header("1", "0x0002", "#define ZELKOR_SYM_x 0x0002\n"),
         {"Warning: number of data bytes read was smaller than ZEL_KOR_SYM__end. 1 padding bytes have been "
          "appended. Please check for stray uninitialized globals at end of source file...",
          "Error: keyword ZELKOR_SYM_x macro is not an address smaller than number of bytes read!"}},
        {"own export of an empty image", makeHeaderText({}, SymbolList()),
         {"Error: No macro following key following #define keyword!"}},
        {"compiler header of an empty program",
         "#define ZELKOR_SYM__end 0x0000\n#define ZELKOR_SECT_SRAM_BEGIN 0x0000\n"
         "#define ZELKOR_SECT_SRAM_END 0xffff\n#define ZELKOR_SECT_SRAM_DATA\n",
         {"Error: No macro following key following #define keyword!"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ImportResult r = importHeaderText(c.text);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.messages, c.messages);
    }
}

// Copies of the image and of the symbol entries, so the tests below compare plain vectors.
struct Imported {
    Bytes image;
    std::vector<Symbol> symbols;
};

// With the default empty list, no warning is allowed, so a call without messages also asserts that
// no padding took place. EXPECT rather than ASSERT lets it return whatever the import produced
// even on failure.
Imported importOk(std::string_view text, std::vector<std::string> messages = {})
{
    ImportResult r = importHeaderText(text);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.messages, messages);
    return {r.image, r.symbols.entries()};
}

// Items are signed decimals that wrap modulo 256: -1 gives 0xFF and -255 gives 0x01. Both +7 and
// 007 give 7, so leading zeros are not octal. Empty items are dropped, so ",,," with end 0x0000
// yields an empty image. The end takes an upper-case 0X and fewer than four digits.
TEST(ImportHeaderText, ByteList)
{
    struct Case {
        const char *name;
        std::string data, end;
        Bytes image;
    } cases[] = {
        {"plain", "1,2,255", "0x0003", {1, 2, 255}},
        {"-1 is 0xFF", "-1,-255,+7,007", "0x0004", {0xFF, 0x01, 7, 7}},
        {"blanks around items", "1, 2 ,\t3", "0x0003", {1, 2, 3}},
        {"empty items dropped", ",1,,2,,,3,", "0X0003", {1, 2, 3}},
        {"only commas", ",,,", "0x0000", {}},
        {"upper-case end", "9", "0X1", {9}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each end equals the byte count, so importOk's empty message list also proves that no
        // padding warning appears.
        EXPECT_EQ(importOk(header(c.data, c.end)).image, c.image);
    }
}

TEST(ImportHeaderText, PaddingUpToTheEndAddress)
{
    // Two bytes against an end of 5 pad three zero bytes. The symbol at 4 is accepted because it
    // is compared with the padded count of 5, not with the 2 bytes read.
    Imported r = importOk(header("1,2", "0x0005", "#define ZELKOR_SYM_tail 0x0004\n"),
                          {"Warning: number of data bytes read was smaller than ZEL_KOR_SYM__end. 3 padding bytes "
                           "have been appended. Please check for stray uninitialized globals at end of source file..."});
    EXPECT_EQ(r.image, (Bytes{1, 2, 0, 0, 0}));
    EXPECT_EQ(r.symbols, (std::vector<Symbol>{{"tail", 4}}));
}

TEST(ImportHeaderText, SymbolsSortedByOffsetKeepingFileOrder)
{
    // The 27 bytes match the end 0x001b, and 0X1a is 26, the last valid offset. The result is
    // sorted by offset with ties kept in file order: a precedes main at 0, and b precedes c at 2.
    // ZELKOR_SYM__x becomes the symbol _x; only the exact key ZELKOR_SYM__end is treated as the
    // end.
    Imported r = importOk(header("1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27", "0x001b",
                                 "#define ZELKOR_SYM_b 0x0002\n"
                                 "#define ZELKOR_SYM_a 0x0000\n"
                                 "#define ZELKOR_SYM_c 0x0002\n"
                                 "#define ZELKOR_SYM_hex 0X1a\n"
                                 "#define ZELKOR_SYM_main 0x0000\n"
                                 "#define ZELKOR_SYM__x 0x0001\n"));
    EXPECT_EQ(r.symbols, (std::vector<Symbol>{{"a", 0}, {"main", 0}, {"_x", 1}, {"b", 2}, {"c", 2}, {"hex", 26}}));

    // Enough symbols that an unstable sort would reorder equal offsets.
    std::string lines;
    // Offsets cycle 2, 1, 0: s0 is at 2, s1 at 1 and s2 at 0, which gives 20 symbols at each
    // offset, listed in descending order in the file.
    for (int i = 0; i < 60; ++i)
        lines += "#define ZELKOR_SYM_s" + std::to_string(i) + " 0x000" + std::to_string(2 - i % 3) + "\n";
    std::vector<Symbol> want;
    // Builds the stable-sorted order: ascending offset, then ascending i within each offset. For
    // example, offset 0 lists s2, s5, s8 and so on.
    for (int offset = 0; offset < 3; ++offset)
        for (int i = 0; i < 60; ++i)
            if (2 - i % 3 == offset)
                want.push_back({"s" + std::to_string(i), static_cast<uint16_t>(offset)});
    EXPECT_EQ(importOk(header("1,2,3", "0x0003", lines)).symbols, want);
}

TEST(ImportHeaderText, LayoutOfTheFile)
{
    // The compiler's order (end first, symbols last to first), a blank before
    // the first byte, section lines whose values are not read, blank lines,
    // indentation and CR LF line ends.
    const char *text =
        "\r\n"
        "  #define ZELKOR_SYM__end 0x0003\r\n"
        "#define ZELKOR_SYM_main 0x0002\r\n"
        "   \t\r\n"
        "#define ZELKOR_SYM_data 0x0000\r\n"
        "#define ZELKOR_SECT_SRAM_BEGIN anything\r\n"
        "#define ZELKOR_SECT_SRAM_DATA 7, 0, 156\r\n";
    // CR LF endings, blank and indented lines, an unreadable SRAM_BEGIN value and the absence of
    // SRAM_END all pass without any message.
    Imported r = importOk(text);
    EXPECT_EQ(r.image, (Bytes{7, 0, 156}));
    // main comes before data in the file but after it here, because sorting by offset applies to
    // compiler output too.
    EXPECT_EQ(r.symbols, (std::vector<Symbol>{{"data", 0}, {"main", 2}}));
}

TEST(ImportHeaderText, ExportImportsBack)
{
    Bytes image;
    // The cast wraps i*37+11 modulo 256, so 700 bytes vary in value while offsets grow past 8
    // bits. For example, i=0 gives 11 and i=1 gives 48.
    for (int i = 0; i < 700; ++i)
        image.push_back(static_cast<uint8_t>(i * 37 + 11));
    SymbolList symbols;
    // Offsets 256 and 699 need more than one byte, and 699 is the last byte of the image. The
    // symbols are added in ascending offset, so the import's sort leaves entries() in this order.
    for (const Symbol &s : std::vector<Symbol>{{"start", 0}, {"main", 3}, {"mid", 256}, {"last", 699}})
        symbols.add(s.name, s.offset);
    Imported r = importOk(makeHeaderText(image, symbols));
    EXPECT_EQ(r.image, image);
    EXPECT_EQ(r.symbols, symbols.entries());
}

// An image that fills the address space ends at 0x10000: the export writes
// that and the import takes it back.
TEST(ImportHeaderText, FullAddressSpace)
{
    // 0x10000 bytes fill the 16-bit address space. The distinct last byte makes any truncation
    // visible.
    Bytes image(0x10000, 0x80);
    image.back() = 0x9C;
    SymbolList symbols;
    symbols.add("main", 0);
    symbols.add("last", 0xFFFF);
    std::string text = makeHeaderText(image, symbols);
    // The end is written with five hex digits, 0x10000, which the import accepts as the top of its
    // end range. Symbols stay limited to 0xFFFF.
    EXPECT_EQ(text.substr(0, text.find('\n') + 1), "#define ZELKOR_SYM__end 0x10000\n");
    Imported r = importOk(text);
    EXPECT_EQ(r.image, image);
    EXPECT_EQ(r.symbols, symbols.entries());

    // Padded up to the end as well.
    EXPECT_EQ(importOk(header("1", "0x10000"),
                       {"Warning: number of data bytes read was smaller than ZEL_KOR_SYM__end. 65535 padding bytes "
                        "have been appended. Please check for stray uninitialized globals at end of source file..."})
                  .image.size(),
              0x10000u);
}

// Input quoted in a message cannot cut it short or reach the terminal raw.
TEST(ImportHeaderText, QuotedKeysAreShownPrintable)
{
    using namespace std::string_literals;
    // The std::string literal keeps the embedded NUL. The value 0xZZ is not hex, so the key is
    // quoted, with NUL shown as \x00 and byte 0x1B as \x1B in upper-case hex.
    ImportResult r = importHeaderText(header("1", "0x0001", "#define ZELKOR_SYM_a\0b\x1b[2J 0xZZ\n"s));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.messages,
              std::vector<std::string>{"Error: keyword ZELKOR_SYM_a\\x00b\\x1B[2J macro is not a HEX number!"});
}

TEST(ImportHeaderText, TwoSymbolsAtOneOffsetThenDisassembly)
{
    // Byte 128 disassembles to add and byte 156 to ret, and both symbols sit at offset 0.
    ImportResult r = importHeaderText(header("128,156", "0x0002",
                                             "#define ZELKOR_SYM_main 0x0000\n#define ZELKOR_SYM_alias 0x0000\n"));
    ASSERT_TRUE(r.ok);
    // Entries at the same offset keep their file order, main before alias.
    EXPECT_EQ(r.symbols.entries(), (std::vector<Symbol>{{"main", 0}, {"alias", 0}}));
    DisassembleResult d = disassemble(OpcodeTable(), r.image, r.symbols);
    // Only the first symbol at an offset is written, and output lines end in CR LF.
    EXPECT_EQ(d.text, "$symbol main\r\nadd\r\nret\r\n");
    // alias is left over, so after both bytes the disassembler stops at offset 2 and reports the
    // unused symbols.
    EXPECT_EQ(disasmMessage(d.stopOffset, d.message),
              "(disasm) at bin file byte 0x0002: Unused symbols at end of ASM file!");
}

TEST(DisasmMessage, Format)
{
    EXPECT_EQ(disasmMessage(1, "Truncated opcode argument list!"),
              "(disasm) at bin file byte 0x0001: Truncated opcode argument list!");
    // The offset is printed as four lower-case hex digits: 1 becomes 0x0001 and 0xABCD becomes
    // 0xabcd.
    EXPECT_EQ(disasmMessage(0xABCD, "x"), "(disasm) at bin file byte 0xabcd: x");
}

}  // namespace
}  // namespace zelkor
