// The assembler: text to image, symbols and listing, with the first error and
// the line it stopped at.
#include <gtest/gtest.h>

#include "Assembler.h"

#include <ostream>
#include <string>
#include <vector>

namespace zelkor {

// Readable failure output.
inline void PrintTo(const Symbol &s, std::ostream *os) { *os << s.name << '@' << s.offset; }
namespace {

using Bytes = std::vector<uint8_t>;

// The fixture assembles into one shared AsmState that SetUp fills with stale data. Tests that
// check an empty image, symbol list or listing therefore also check that assemble resets them.
class AssemblerTest : public ::testing::Test {
protected:
    OpcodeTable opcodes;
    AsmState state;

    void SetUp() override
    {
        // Leftovers of an earlier run: every run must start from scratch.
        state.image = {0x11, 0x22};
        state.symbols.add("stale", 1);
        state.binTable.push_back({Marker::ArrowRight, "0000", "11", 1, 0});
        state.lastAsmError = "stale";
    }

    // Uses the fixture's opcode table and state, so the results of the last run stay readable in
    // state.
    AssembleResult run(std::string_view text) { return assemble(opcodes, text, state); }

    // Returns the symbols in the order they were added, duplicates included.
    std::vector<Symbol> symbols() const { return state.symbols.entries(); }
};

// stopLine is 0-based and statusText adds one. The word count is checked before the opcode lookup,
// so "bogus 1 2" reports too many words. A missing main is reported at the line count, one past
// the last line: "add\nret" stops at 2, and a trailing line feed adds an empty line, giving 3.
TEST_F(AssemblerTest, EveryMessageWithItsStopLine)
{
    struct Case {
        std::string text;
        std::string message;
        int stopLine;
    } cases[] = {
        {"$symbol main\nadd ret pop", "Number of words per line exceeds 2!", 1},
        {"$symbol main extra", "Number of words per line exceeds 2!", 0},
        {"$symbol main\nbogus 1 2", "Number of words per line exceeds 2!", 1},
        {"$symbol main\nbogus", "No matching opcode!", 1},
        {"$symbol main\nADD", "No matching opcode!", 1},
        {"$SYMBOL main", "No matching opcode!", 0},
        {"$symbolmain", "No matching opcode!", 0},
        {"main", "No matching opcode!", 0},
        {"$symbol", "Wrong number of arguments in $symbol line!", 0},
        {"add\n\n  $symbol  \t", "Wrong number of arguments in $symbol line!", 2},
        {"$symbol main\nadd 1", "Opcode number of arguments mismatch!", 1},
        {"$symbol main\nadd $symbol", "Opcode number of arguments mismatch!", 1},
        {"$symbol main\npush8u", "Opcode number of arguments mismatch!", 1},
        {"$symbol main\nld16s_a16", "Opcode number of arguments mismatch!", 1},
        {"$symbol main\npush8u x", "Argument is not a number!", 1},
        {"$symbol main\npush8u 0x", "Argument is not a number!", 1},
        {"$symbol main\npush8u 256", "Argument out of range!", 1},
        {"add\nret", "No $symbol main found!", 2},
        {"$symbol Main\nadd\n", "No $symbol main found!", 3},
        {"// $symbol main\nadd", "No $symbol main found!", 2},
        {"$symbol main_\nadd", "No $symbol main found!", 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        AssembleResult r = run(c.text);
        EXPECT_EQ(r.message, c.message);
        EXPECT_EQ(r.stopLine, c.stopLine);
        // Every error status has this form, with the 1-based line.
        EXPECT_EQ(statusText(r), "Error at line " + std::to_string(c.stopLine + 1) + ": " + c.message);
    }
}

TEST_F(AssemblerTest, EmptyTextIsOneEmptyLine)
{
    AssembleResult r = run("");
    EXPECT_EQ(statusText(r), "Error at line 2: No $symbol main found!");
    EXPECT_EQ(r.stopLine, 1);
    EXPECT_EQ(r.byteCount, 0u);
    EXPECT_TRUE(state.image.empty());
    EXPECT_TRUE(state.symbols.empty());
    EXPECT_TRUE(state.binTable.empty());
}

TEST_F(AssemblerTest, MissingMainIsReportedAfterTheLastLine)
{
    std::string text;
    for (int i = 0; i < 10; ++i)
        text += i ? "\nadd" : "add";
    AssembleResult r = run(text);
    EXPECT_EQ(statusText(r), "Error at line 11: No $symbol main found!");
    EXPECT_EQ(state.image, Bytes(10, 0x80));
    EXPECT_EQ(state.binTable.size(), 10u);
    EXPECT_EQ(r.byteCount, 10u);

    // The extra line feed adds an empty twelfth line and changes no bytes.
    EXPECT_EQ(statusText(run(text + "\n")), "Error at line 12: No $symbol main found!");
    EXPECT_EQ(state.image, Bytes(10, 0x80));
}

TEST_F(AssemblerTest, FailureKeepsWhatWasBuiltBeforeTheLine)
{
    // add (0x80), ret (0x9C) and push8u 5 (0x98 0x05) give 4 bytes before the bad line. main is
    // recorded at offset 2.
    AssembleResult r = run("add\nret\n$symbol main\npush8u 5\nbogus\nadd\n");
    EXPECT_EQ(statusText(r), "Error at line 5: No matching opcode!");
    EXPECT_EQ(r.byteCount, 4u);
    EXPECT_EQ(state.image, (Bytes{0x80, 0x9C, 0x98, 0x05}));
    EXPECT_EQ(symbols(), (std::vector<Symbol>{{"main", 2}}));
    ASSERT_EQ(state.binTable.size(), 3u);
    EXPECT_EQ(state.binTable[2].line, 4);
}

// Each line is assembled after "$symbol main", so its bytes start at offset 0.
struct OperandCase {
    std::string line;
    Bytes bytes;          // when it assembles
    std::string message;  // when it does not
};

// Makes a failing parameter print as its source line.
void PrintTo(const OperandCase &c, std::ostream *os) { *os << '"' << c.line << '"'; }

// Each parameter runs with the AssemblerTest fixture, so it also starts from the stale state.
class OperandTest : public AssemblerTest, public ::testing::WithParamInterface<OperandCase> {};

TEST_P(OperandTest, Line)
{
    const OperandCase &c = GetParam();
    AssembleResult r = run("$symbol main\n" + c.line);
    EXPECT_EQ(r.message, c.message);
    // An empty expected message means the line must assemble.
    if (c.message.empty()) {
        EXPECT_EQ(state.image, c.bytes);
        EXPECT_EQ(r.byteCount, c.bytes.size());
    } else {
        EXPECT_EQ(r.stopLine, 1);
        EXPECT_TRUE(state.image.empty());
    }
}

const std::string outOfRange = "Argument out of range!";
const std::string notANumber = "Argument is not a number!";

INSTANTIATE_TEST_SUITE_P(
    Operands, OperandTest,
    ::testing::ValuesIn(std::vector<OperandCase>{
        {"push8u 0", {0x98, 0x00}, ""},
        {"push8u 255", {0x98, 0xFF}, ""},
        {"push8u 256", {}, outOfRange},
        {"push8u -255", {0x98, 0x01}, ""},
        {"push8u -256", {}, outOfRange},
        {"push8s -1", {0x99, 0xFF}, ""},
        {"push8s 255", {0x99, 0xFF}, ""},
        {"push8s -128", {0x99, 0x80}, ""},
        {"push16s 65535", {0x9A, 0xFF, 0xFF}, ""},
        {"push16s 65536", {}, outOfRange},
        {"push16s -65535", {0x9A, 0x00, 0x01}, ""},
        {"push16s -65536", {}, outOfRange},
        {"push16s -2", {0x9A, 0xFF, 0xFE}, ""},
        {"push16s 4660", {0x9A, 0x12, 0x34}, ""},
        {"push16s 0x1234", {0x9A, 0x12, 0x34}, ""},
        {"rcall16 -16", {0xA3, 0xFF, 0xF0}, ""},
        {"ld8u_a8 0xff", {0xC0, 0xFF}, ""},
        {"ld8u_a8 0x00ff", {0xC0, 0xFF}, ""},
        {"ld8u_a8 255", {0xC0, 0xFF}, ""},
        {"ld8u_a8 0x100", {}, outOfRange},
        {"ld16s_a16 0X1a", {0xE1, 0x00, 0x1A}, ""},
        {"ld16s_a16 0x10000", {}, outOfRange},
        {"push8u +7", {0x98, 0x07}, ""},
        {"push8u 007", {0x98, 0x07}, ""},
        {"push8u 0X1F", {0x98, 0x1F}, ""},
        {"push8u -0x1F", {}, notANumber},
        {"push8u 0x", {}, notANumber},
        {"push8u +", {}, notANumber},
        {"push8u --1", {}, notANumber},
        {"push8u 1.0", {}, notANumber},
        {"push8u 0x1g", {}, notANumber},
        // Huge values saturate rather than wrap back into range.
        {"push8u 99999999999", {}, outOfRange},
        {"push8u -99999999999", {}, outOfRange},
        {"push16s 4294967295", {}, outOfRange},
        {"push16s 0xffffffff", {}, outOfRange},
        {"push16s 0x100000000", {}, outOfRange},
        {"push8u\t5", {0x98, 0x05}, ""},
        {"\t push8u \r 5 \f", {0x98, 0x05}, ""},
        {"add", {0x80}, ""},
        {"RESERVED", {0x8F}, ""},
        {"pushlv_63", {0x3F}, ""},
        {"popm_8", {0xFF}, ""},
        {"add // comment", {0x80}, ""},
        {"add /* c */", {0x80}, ""},
        {"/* a **/ add", {0x80}, ""},
        {"add/**/ret", {}, "Opcode number of arguments mismatch!"},
    }));

// Symbol lines give no bytes. Each symbol takes the image size at that point. Duplicate names are
// kept in order. Any word is accepted as a name, even a mnemonic, the directive itself or digits.
TEST_F(AssemblerTest, SymbolLines)
{
    struct Case {
        std::string text;
        std::vector<Symbol> symbols;
        Bytes image;
    } cases[] = {
        {"$symbol main", {{"main", 0}}, {}},
        {"add\npush16s 1\n$symbol main", {{"main", 4}}, {0x80, 0x9A, 0x00, 0x01}},
        {"$symbol main\nadd\n$symbol main\nret", {{"main", 0}, {"main", 1}}, {0x80, 0x9C}},
        {"$symbol b\nadd\n$symbol a\n$symbol main\nret",
         {{"b", 0}, {"a", 1}, {"main", 1}},
         {0x80, 0x9C}},
        {"$symbol\tmain\n$symbol add\n$symbol $symbol\n$symbol 12", {{"main", 0}, {"add", 0}, {"$symbol", 0}, {"12", 0}}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        AssembleResult r = run(c.text);
        EXPECT_EQ(r.message, "");
        EXPECT_EQ(statusText(r), "CODE OK");
        EXPECT_EQ(symbols(), c.symbols);
        EXPECT_EQ(state.image, c.image);
    }
    // Two "main" entries at 0 and 1: find returns the offset of the first.
    run("$symbol main\nadd\n$symbol main\nret");
    EXPECT_EQ(state.symbols.find("main"), 0) << "lookups find the first of a name";
    EXPECT_EQ(state.symbols.find("other"), std::nullopt);
}

// A row's addr is pgmStart + offset as four upper-case hex digits, for example 0x0100 + 3 gives
// "0103". Its bytes are upper-case hex pairs joined by single blanks. Blank, comment and symbol
// lines get no row, and every marker is reset to NoArrow.
TEST_F(AssemblerTest, ListingRows)
{
    state.target.pgmStart = 0x0100;
    AssembleResult r = run("$symbol main\npush16s 4660\n\nadd\n// comment\n$symbol tail\nret\n");
    ASSERT_EQ(r.message, "");
    EXPECT_EQ(symbols(), (std::vector<Symbol>{{"main", 0}, {"tail", 4}}));
    struct Row {
        const char *addr, *bytes;
        int line;
        uint16_t offset;
    } want[] = {
        {"0100", "9A 12 34", 2, 0},
        {"0103", "80", 4, 3},
        {"0104", "9C", 7, 4},
    };
    ASSERT_EQ(state.binTable.size(), std::size(want));
    for (size_t i = 0; i < std::size(want); ++i) {
        SCOPED_TRACE(i);
        const ListingRow &row = state.binTable[i];
        EXPECT_EQ(row.marker, Marker::NoArrow);
        EXPECT_EQ(row.addr, want[i].addr);
        EXPECT_EQ(row.bytes, want[i].bytes);
        EXPECT_EQ(row.line, want[i].line);
        EXPECT_EQ(row.offset, want[i].offset);
    }

    // 0xABC0 + 3 gives "ABC3". The 16-bit operand appears high byte first, as "AB CD".
    state.target.pgmStart = 0xABC0;
    run("$symbol main\nld8u_a16 0xabcd\nret");
    ASSERT_EQ(state.binTable.size(), 2u);
    EXPECT_EQ(state.binTable[0].addr, "ABC0");
    EXPECT_EQ(state.binTable[0].bytes, "C1 AB CD");
    EXPECT_EQ(state.binTable[1].addr, "ABC3");
    EXPECT_EQ(state.binTable[1].offset, 3);
}

// The image is the 16-bit address space: 65536 bytes fit, the line that
// would go past them is the error and nothing of it is kept.
TEST_F(AssemblerTest, ImageEndsAtTheAddressSpace)
{
    std::string full = "$symbol main\n";
    for (int i = 0; i < 65536; ++i)
        full += "add\n";
    const std::string tooBig = "Program exceeds 65536 bytes!";
    const std::string symbolPastEnd = "Symbol beyond address 0xFFFF!";
    struct Case {
        const char *name;
        std::string text;
        std::string message;
        int stopLine;      // 0-based
        size_t bytes;      // image length kept
    } cases[] = {
        {"exactly 65536 bytes", full, "", 0, 65536},
        {"one byte more", full + "// past\nadd\nret\n", tooBig, 65538, 65536},
        {"an operand past the end", full.substr(0, full.size() - 4) + "push8u 1\n", tooBig, 65536, 65535},
        {"two operand bytes past the end", full.substr(0, full.size() - 8) + "ld16s_a16 0x0001\n", tooBig, 65535,
         65534},
        {"a symbol after the last byte", full + "$symbol tail\n", symbolPastEnd, 65537, 65536},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AssembleResult r = run(c.text);
        EXPECT_EQ(r.message, c.message);
        if (!c.message.empty()) {
            EXPECT_EQ(r.stopLine, c.stopLine);
        }
        EXPECT_EQ(r.byteCount, c.bytes);
        EXPECT_EQ(state.image.size(), c.bytes);
        ASSERT_FALSE(state.binTable.empty());
        // A bytes text of n pairs has 3n - 1 characters, so size / 3 + 1 = n. The check says the
        // last row ends exactly at the image's end.
        EXPECT_EQ(state.binTable.back().offset + state.binTable.back().bytes.size() / 3 + 1, c.bytes);
        // main at 0 is the only symbol in each case. The failing tail symbol is not added.
        for (const Symbol &s : symbols())
            EXPECT_EQ(s.offset, 0) << s.name;
    }
}

TEST_F(AssemblerTest, CommentsKeepLineNumbers)
{
    AssembleResult r = run("/* one\ntwo\nthree */ $symbol main\nadd /* a\n b */ ret\nbogus");
    EXPECT_EQ(statusText(r), "Error at line 6: No matching opcode!");
    ASSERT_EQ(state.binTable.size(), 2u);
    EXPECT_EQ(state.binTable[0].line, 4);
    EXPECT_EQ(state.binTable[1].line, 5);
}

TEST_F(AssemblerTest, CarriageReturnsOnlySeparateWords)
{
    const std::string lf = "$symbol main\npush8u 5\n\n$symbol end\nret\n";
    const std::string crlf = "$symbol main\r\npush8u 5\r\n\r\n$symbol end\r\nret\r\n";
    AssembleResult a = run(lf);
    // Copies the LF result before the CRLF run overwrites the shared state.
    AsmState first = state;
    AssembleResult b = run(crlf);
    EXPECT_EQ(a.message, "");
    EXPECT_EQ(b.message, "");
    EXPECT_EQ(state.image, first.image);
    EXPECT_EQ(symbols(), first.symbols.entries());
    ASSERT_EQ(state.binTable.size(), 2u);
    EXPECT_EQ(state.binTable[1].line, 5);

    EXPECT_EQ(statusText(run("$symbol main\r\nbogus\r\n")), "Error at line 2: No matching opcode!");
    // A lone carriage return does not end a line.
    EXPECT_EQ(statusText(run("$symbol main\radd")), "Error at line 1: Number of words per line exceeds 2!");
}

TEST_F(AssemblerTest, AssembleAndReport)
{
    // assembleAndReport returns the statusText of the run and keeps its message in lastAsmError,
    // which is empty on success.
    EXPECT_EQ(assembleAndReport(opcodes, "$symbol main\nret\n", state), "CODE OK");
    EXPECT_EQ(state.lastAsmError, "");
    EXPECT_EQ(state.image, Bytes{0x9C});

    EXPECT_EQ(assembleAndReport(opcodes, "$symbol main\nret 1\n", state),
              "Error at line 2: Opcode number of arguments mismatch!");
    EXPECT_EQ(state.lastAsmError, "Opcode number of arguments mismatch!");
    // ret takes no operand, and the only line before it gives no bytes, so the image is empty.
    EXPECT_TRUE(state.image.empty());

    EXPECT_EQ(assembleAndReport(opcodes, "", state), "Error at line 2: No $symbol main found!");
    EXPECT_EQ(state.lastAsmError, "No $symbol main found!");
}

TEST(StatusText, Formats)
{
    // An empty message means success whatever the other fields hold. Otherwise the line shown is
    // stopLine + 1, for example 41 shows as 42.
    EXPECT_EQ(statusText({"", 3, 0}), "CODE OK");
    EXPECT_EQ(statusText({"Argument out of range!", 0, 0}), "Error at line 1: Argument out of range!");
    EXPECT_EQ(statusText({"X", 41, 7}), "Error at line 42: X");
}

}  // namespace
}  // namespace zelkor
