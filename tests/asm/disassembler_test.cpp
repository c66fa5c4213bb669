// Image and symbols back to canonical text and to the export header, and how
// the listing and the editor cursor follow each other.
#include <gtest/gtest.h>

#include "Assembler.h"
#include "Disassembler.h"
#include "ListingFollow.h"

#include <ostream>
#include <string>
#include <vector>

namespace zelkor {

// Readable failure output.
inline void PrintTo(const Symbol &s, std::ostream *os) { *os << s.name << '@' << s.offset; }
namespace {

using Bytes = std::vector<uint8_t>;

// Adds the symbols in the given order, duplicates included, as the assembler would.
SymbolList symbolList(const std::vector<Symbol> &symbols)
{
    SymbolList list;
    for (const Symbol &s : symbols)
        list.add(s.name, s.offset);
    return list;
}

class DisassemblerTest : public ::testing::Test {
protected:
    OpcodeTable opcodes;
    // Disassembles with no symbols unless some are given.
    DisassembleResult run(const Bytes &image, const std::vector<Symbol> &symbols = {})
    {
        return disassemble(opcodes, image, symbolList(symbols));
    }
};

TEST_F(DisassemblerTest, CanonicalText)
{
    // Each line, the last included, ends in CRLF, and a symbol line goes before the instruction at
    // its offset. lines counts only instruction lines (2 here), and stopOffset is the number of
    // bytes read.
    DisassembleResult r = run({0x98, 0x05, 0x9C}, {{"main", 0}});
    EXPECT_EQ(r.text, "$symbol main\r\npush8u 5\r\nret\r\n");
    EXPECT_EQ(r.lines, 2);
    EXPECT_EQ(r.stopOffset, 3u);
    EXPECT_EQ(r.message, "");
}

// Symbols are used in list order and only at an instruction's start; any one left over is reported
// as unused. "b" at 1 is used first, so "a" at 0 is never reached. Only one symbol per offset is
// emitted. A cut-off instruction ends the text without CRLF, and stopOffset falls just past its
// opcode byte.
TEST_F(DisassemblerTest, Faults)
{
    const std::string truncated = "Truncated opcode argument list!";
    const std::string unused = "Unused symbols at end of ASM file!";
    struct Case {
        const char *name;
        Bytes image;
        std::vector<Symbol> symbols;
        std::string text;
        int lines;
        size_t stopOffset;
        std::string message;
    } cases[] = {
        {"two-byte operand cut short", {0x80, 0x9A, 0x01}, {}, "add\r\npush16s", 1, 2, truncated},
        {"two-byte operand missing", {0x9A}, {{"main", 0}}, "$symbol main\r\npush16s", 0, 1, truncated},
        {"one-byte operand missing", {0x80, 0x98}, {}, "add\r\npush8u", 1, 2, truncated},
        {"two symbols at one offset", {0x80}, {{"a", 0}, {"b", 0}}, "$symbol a\r\nadd\r\n", 1, 1, unused},
        {"symbol inside an instruction",
         {0x98, 0x05, 0x9C, 0x80},
         {{"main", 0}, {"inner", 1}, {"later", 3}},
         "$symbol main\r\npush8u 5\r\nret\r\nadd\r\n",
         3, 4, unused},
        {"symbol at the end of the image", {0x80}, {{"main", 0}, {"end", 1}}, "$symbol main\r\nadd\r\n", 1, 1, unused},
        {"symbols out of order", {0x80, 0x9C}, {{"b", 1}, {"a", 0}}, "add\r\n$symbol b\r\nret\r\n", 2, 2, unused},
        // The second "main" is placed where the first of that name is.
        {"a name used twice", {0x80, 0x9C}, {{"main", 0}, {"main", 1}}, "$symbol main\r\nadd\r\nret\r\n", 2, 2, unused},
        {"empty image with a symbol", {}, {{"main", 0}}, "", 0, 0, unused},
        {"empty image", {}, {}, "", 0, 0, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DisassembleResult r = run(c.image, c.symbols);
        EXPECT_EQ(r.text, c.text);
        EXPECT_EQ(r.lines, c.lines);
        EXPECT_EQ(r.stopOffset, c.stopOffset);
        EXPECT_EQ(r.message, c.message);
    }
}

// Signed kinds show the byte, or the big-endian pair, as a signed decimal, so 0x80 0x00 gives
// -32768. Unsigned kinds show a plain decimal. Hex kinds show lower-case 0x with two or four
// digits, matching the operand length.
TEST_F(DisassemblerTest, OperandRendering)
{
    struct Case {
        Bytes bytes;
        const char *line;
    } cases[] = {
        {{0x99, 0xFF}, "push8s -1"},          {{0x99, 0x7F}, "push8s 127"},
        {{0x99, 0x80}, "push8s -128"},        {{0x98, 0xFF}, "push8u 255"},
        {{0x98, 0xC8}, "push8u 200"},         {{0xC0, 0xFF}, "ld8u_a8 0xff"},
        {{0xC3, 0x0A}, "ld8u_ap8 0x0a"},      {{0x9A, 0x80, 0x00}, "push16s -32768"},
        {{0x9A, 0x7F, 0xFF}, "push16s 32767"}, {{0x9A, 0x00, 0x00}, "push16s 0"},
        {{0xA3, 0xFF, 0xF0}, "rcall16 -16"},  {{0xA0, 0x80}, "rjmp8 -128"},
        {{0xE1, 0x01, 0x2C}, "ld16s_a16 0x012c"}, {{0xC1, 0xAB, 0xCD}, "ld8u_a16 0xabcd"},
        {{0xEC, 0x00, 0x00}, "st16s_ap16 0x0000"}, {{0x80}, "add"},
        {{0x8F}, "RESERVED"},                 {{0xEF}, "RESERVED"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        DisassembleResult r = run(c.bytes);
        EXPECT_EQ(r.text, std::string(c.line) + "\r\n");
        EXPECT_EQ(r.lines, 1);
        EXPECT_EQ(r.message, "");
    }
}

// Each pass places the 250 opcodes that do not repeat "RESERVED" (256 minus 6), with operands
// cycling through values by op + j + pass. It adds "first" at 0, "main" before one pushi opcode,
// and an s-symbol whenever op % 37 == 5. All of them are added in offset order and at instruction
// starts, so every one is used.
TEST_F(DisassemblerTest, RoundTripThroughTheAssemblerCoversEveryOpcode)
{
    const uint8_t values[] = {0x00, 0xFF, 0x80, 0x7F, 0x01, 0xFE, 0x12};
    for (unsigned pass = 0; pass < 3; ++pass) {
        SCOPED_TRACE(pass);
        Bytes image;
        SymbolList symbols;
        for (unsigned op = 0; op < 256; ++op) {
            // "RESERVED" reads back as 0x8F, the lowest code of that name.
            if (opcodes[op].mnemonic == "RESERVED" && op != 0x8F)
                continue;
            if (op == 0)
                symbols.add("first", 0);
            if (op == 0x90 + pass)
                symbols.add("main", static_cast<uint16_t>(image.size()));
            if (op % 37 == 5)
                symbols.add("s" + std::to_string(op), static_cast<uint16_t>(image.size()));
            image.push_back(static_cast<uint8_t>(op));
            for (int j = 0; j < opcodes[op].argBytes; ++j)
                image.push_back(values[(op + j + pass) % std::size(values)]);
        }
        DisassembleResult d = disassemble(opcodes, image, symbols);
        ASSERT_EQ(d.message, "");
        EXPECT_EQ(d.lines, 250);

        AsmState state;
        AssembleResult a = assemble(opcodes, d.text, state);
        ASSERT_EQ(a.message, "");
        // Reassembling the text must give back the same bytes, symbols and one listing row per
        // instruction.
        EXPECT_EQ(state.image, image);
        EXPECT_EQ(state.symbols.entries(), symbols.entries());
        EXPECT_EQ(state.binTable.size(), 250u);
    }

    AsmState state;
    // 0xC7 and 0xEF both disassemble to "RESERVED", and each reassembles to 0x8F.
    assemble(opcodes, "$symbol main\r\n" + disassemble(opcodes, {0xC7, 0xEF}, {}).text, state);
    EXPECT_EQ(state.image, (Bytes{0x8F, 0x8F}));
}

TEST(MakeHeaderText, ExportFormat)
{
    SymbolList main;
    main.add("main", 0);
    // _end is the image size. Symbols follow in list order with four lower-case hex digits, then
    // the fixed SRAM bounds and the bytes as comma-separated decimals.
    EXPECT_EQ(makeHeaderText({0x80, 0x9C}, main),
              "#define ZELKOR_SYM__end 0x0002\n"
              "#define ZELKOR_SYM_main 0x0000\n"
              "#define ZELKOR_SECT_SRAM_BEGIN 0x0000\n"
              "#define ZELKOR_SECT_SRAM_END 0xffff\n"
              "#define ZELKOR_SECT_SRAM_DATA 128,156\n");

    // An empty image still writes every line. The data line ends after its blank, with no line
    // feed.
    EXPECT_EQ(makeHeaderText({}, SymbolList()),
              "#define ZELKOR_SYM__end 0x0000\n"
              "#define ZELKOR_SECT_SRAM_BEGIN 0x0000\n"
              "#define ZELKOR_SECT_SRAM_END 0xffff\n"
              "#define ZELKOR_SECT_SRAM_DATA ");

    // Lower-case digits; a repeated name shows the offset of its first entry.
    Bytes image(0xAB, 0);
    // The image holds 0xAB = 171 bytes, so _end is 0x00ab.
    image[0] = 255;
    image[0xAA] = 7;
    SymbolList symbols;
    symbols.add("x", 0xAA);
    symbols.add("y", 0x1F);
    symbols.add("x", 0x10);
    // Builds the expected decimal list the same way the header writes it, starting from the first
    // byte, 255.
    std::string data = "255";
    for (size_t i = 1; i < image.size(); ++i)
        data += "," + std::to_string(image[i]);
    EXPECT_EQ(makeHeaderText(image, symbols),
              "#define ZELKOR_SYM__end 0x00ab\n"
              "#define ZELKOR_SYM_x 0x00aa\n"
              "#define ZELKOR_SYM_y 0x001f\n"
              "#define ZELKOR_SYM_x 0x00aa\n"
              "#define ZELKOR_SECT_SRAM_BEGIN 0x0000\n"
              "#define ZELKOR_SECT_SRAM_END 0xffff\n"
              "#define ZELKOR_SECT_SRAM_DATA " + data + "\n");
}

TEST(ListingFollow, CursorLabel)
{
    // Takes a 0-based line and column and shows them 1-based, after a leading blank.
    EXPECT_EQ(cursorLabel(0, 0), " Ln 1, Col 1");
    EXPECT_EQ(cursorLabel(6, 11), " Ln 7, Col 12");
}

class ListingFollowTest : public ::testing::Test {
protected:
    // Instructions on the 1-based lines 3, 5 and 9.
    std::vector<ListingRow> rows{
        {Marker::NoArrow, "0000", "80", 3, 0},
        {Marker::NoArrow, "0001", "9C", 5, 1},
        {Marker::NoArrow, "0002", "80", 9, 2},
    };
};

TEST_F(ListingFollowTest, RowForCursor)
{
    struct Case {
        int cursorLine;  // 0-based
        std::optional<int> current, row;
    } cases[] = {
        {6, std::nullopt, 1}, {7, std::nullopt, 1}, {4, std::nullopt, 1}, {3, 2, 0},
        {2, std::nullopt, 0}, {8, 0, 2},            {100, 0, 2},
        // Every instruction below the cursor: the selection stays.
        {1, std::nullopt, std::nullopt}, {1, 2, 2}, {0, 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.cursorLine);
        EXPECT_EQ(rowForCursor(rows, c.cursorLine, c.current), c.row);
    }
    EXPECT_EQ(rowForCursor({}, 5, 3), 3);
    EXPECT_EQ(rowForCursor({}, 5, std::nullopt), std::nullopt);
}

TEST_F(ListingFollowTest, LineForRow)
{
    EXPECT_EQ(lineForRow(rows, 1, 10), 4);
    EXPECT_EQ(lineForRow(rows, 0, 3), 2);
    EXPECT_EQ(lineForRow(rows, 2, 9), 8);
    EXPECT_EQ(lineForRow(rows, 2, 8), std::nullopt) << "line beyond the editor";
    EXPECT_EQ(lineForRow(rows, std::nullopt, 10), std::nullopt);
}

}  // namespace
}  // namespace zelkor
