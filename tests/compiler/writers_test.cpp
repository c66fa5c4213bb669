// The six output files against exact expected bytes, and the two output
// errors with the files they leave behind.
#include "TreeBuilder.h"

#include "output_files.h"
#include "zlkcomp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

namespace zelkor::test {
namespace {

namespace fs = std::filesystem;

// Reads a whole file as bytes. A file that cannot be opened reads as an empty string, so tests
// that care whether a file exists check it separately.
std::string readFile(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class Writers : public ::testing::Test {
protected:
    fs::path dir;
    std::string prefix;

    void SetUp() override
    {
        // Each test gets its own directory named after it, cleared first so files from an earlier
        // run cannot satisfy the expectations.
        dir = fs::path(testing::TempDir()) /
              ("writers_" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        // All six outputs share this prefix and differ only by extension.
        prefix = (dir / "prog").string();
    }
    std::string file(const char *ext) { return readFile(prefix + ext); }
    void write(TreeBuilder &t)
    {
        // Layout runs first so every record has its address before the writers read the tree.
        t.finish();
        write_output_files(t.c, prefix);
    }
};

TEST_F(Writers, EmptyProgram)
{
    TreeBuilder t;
    write(t);
    EXPECT_EQ(file(".bin"), "");
    EXPECT_EQ(file(".sym"), "0000 _end (other)\r\n");
    EXPECT_EQ(file(".hdr"),
              "#define ZELKOR_SYM__end 0x0000\n"
              "#define ZELKOR_SECT_SRAM_BEGIN 0x0000\n"
              "#define ZELKOR_SECT_SRAM_END 0xffff\n"
              "#define ZELKOR_SECT_SRAM_DATA\n");
    // With no bytes, the Intel HEX file holds only the end-of-file record.
    EXPECT_EQ(file(".ihx"), ":00000001ff\n");
    EXPECT_EQ(file(".dbg"), "\r\nTotal code and data length: 0\r\n\r\n_end @ 0000:\r\n\r\n");
    // _end was made first (identity 0x1), the root second; the next record
    // of a chain keeps the indent of the one before it.
    EXPECT_EQ(file(".ast"), "ROOT 0x2 @ 0000 0000:\r\nRIGHT 0x1 @ 0000 0000: sym=_end\r\n");
}

TEST_F(Writers, Single16BitGlobal)
{
    TreeBuilder t;
    t.data({0x12, 0x34}, "x");
    write(t);
    EXPECT_EQ(file(".bin"), "\x12\x34");
    EXPECT_EQ(file(".sym"), "0000 x (data)\r\n0002 _end (other)\r\n");
    EXPECT_EQ(file(".hdr"),
              "#define ZELKOR_SYM__end 0x0002\n"
              "#define ZELKOR_SYM_x 0x0000\n"
              "#define ZELKOR_SECT_SRAM_BEGIN 0x0000\n"
              "#define ZELKOR_SECT_SRAM_END 0xffff\n"
              "#define ZELKOR_SECT_SRAM_DATA 18,52\n");
    // Checksum: 0x02 + 0x12 + 0x34 = 0x48, and 0x100 - 0x48 = 0xb8; the header above lists the
    // same bytes in decimal, 18,52.
    EXPECT_EQ(file(".ihx"), ":020000001234b8\n:00000001ff\n");
    EXPECT_EQ(file(".dbg"), "\r\nTotal code and data length: 2\r\n\r\nx @ 0000: D[2]=1234\r\n\r\n_end @ 0002:\r\n\r\n");
}

TEST_F(Writers, ReservedBytesBetweenWrittenBytesAreZero)
{
    TreeBuilder t;
    t.data({0xAA}, "a");
    t.reserved(2, "b");
    t.data({0xBB}, "c");
    t.reserved(2, "d");  // trailing reserved bytes count in the length only
    write(t);
    EXPECT_EQ(file(".bin"), std::string("\xAA\x00\x00\xBB", 4));
    EXPECT_NE(file(".hdr").find("#define ZELKOR_SECT_SRAM_DATA 170,0,0,187\n"), std::string::npos);
    // Checksum: 0x04 + 0xaa + 0xbb = 0x169, low byte 0x69, and 0x100 - 0x69 = 0x97.
    EXPECT_EQ(file(".ihx"), ":04000000aa0000bb97\n:00000001ff\n");
    EXPECT_EQ(file(".sym"), "0000 a (data)\r\n0001 b (data)\r\n0003 c (data)\r\n0004 d (data)\r\n0006 _end (other)\r\n");
    EXPECT_NE(file(".dbg").find("b @ 0001: D[2]\r\n"), std::string::npos);
}

TEST_F(Writers, ByteAt0xFFFFMakesAFullImage)
{
    TreeBuilder t;
    t.fixed(0xFFFF);
    t.data({0x42});
    write(t);
    std::string bin = file(".bin");
    // The image runs from address 0 to the highest written byte, so one byte at 0xFFFF gives 65536
    // bytes, all zero but the last.
    ASSERT_EQ(bin.size(), 65536u);
    EXPECT_EQ(bin[0xFFFF], '\x42');
    EXPECT_EQ(bin.find_first_not_of('\0'), 0xFFFFu);
    std::string ihx = file(".ihx");
    // 65536 / 32 = 2048 full data records, plus the end record.
    EXPECT_EQ(std::count(ihx.begin(), ihx.end(), '\n'), 2049) << "the used extent runs from 0";
    // The last record holds 31 zero bytes and then 0x42, at 0xffe0; its checksum is 0x20 + 0xff +
    // 0xe0 + 0x42 = 0x241, low byte 0x41, and 0x100 - 0x41 = 0xbf.
    EXPECT_NE(ihx.find(":20ffe000" + std::string(62, '0') + "42bf\n:00000001ff\n"), std::string::npos);
}

TEST_F(Writers, SectionsAreListedLatestFirst)
{
    TreeBuilder t;
    // Each section is declared, then a fixed address named after it places the following data at
    // the section start.
    t.section("A", 0x0000, 0x00FF);
    t.fixed(0x0000, "_section_A");
    t.data({1, 2});
    t.section("B", 0x8000, 0x80FF);
    t.fixed(0x8000, "_section_B");
    t.data({3});
    write(t);
    EXPECT_EQ(file(".hdr"),
              "#define ZELKOR_SYM__end 0x8001\n"
              "#define ZELKOR_SYM__section_B 0x8000\n"
              "#define ZELKOR_SYM__section_A 0x0000\n"
              "#define ZELKOR_SECT_B_BEGIN 0x8000\n"
              "#define ZELKOR_SECT_B_END 0x80ff\n"
              "#define ZELKOR_SECT_B_DATA 3\n"
              "#define ZELKOR_SECT_A_BEGIN 0x0000\n"
              "#define ZELKOR_SECT_A_END 0x00ff\n"
              "#define ZELKOR_SECT_A_DATA 1,2\n");
    // Hex records also come out section B first; 0x01 + 0x80 + 0x03 = 0x84 gives checksum 0x7c.
    EXPECT_EQ(file(".ihx"), ":01800000037c\n:020000000102fb\n:00000001ff\n");
    EXPECT_EQ(file(".sym"), "0000 _section_A (other)\r\n8000 _section_B (address)\r\n8001 _end (other)\r\n");
    // The binary spans 0 through 0x8000, which is 0x8001 bytes, zero between the two sections.
    EXPECT_EQ(file(".bin").size(), 0x8001u);
}

TEST_F(Writers, SymbolKinds)
{
    TreeBuilder t;
    zlk_insn_s *code = t.add(new_insn_op(t.c, 0x9C, nullptr, nullptr));
    code->symbol = "f";
    t.fixed(0x0010, "_memaddr_0010");
    t.reserved(1, "v");
    zlk_insn_s *label = t.add(new_insn(t.c, nullptr, nullptr));
    label->symbol = "lbl";
    write(t);
    EXPECT_EQ(file(".sym"),
              "0000 f (code)\r\n0010 _memaddr_0010 (address)\r\n0010 v (data)\r\n0011 lbl (other)\r\n"
              "0011 _end (other)\r\n");
    // The length is 17 = 0x11, where lbl and _end fall after v's single byte at 0x10.
    EXPECT_EQ(file(".dbg"),
              "\r\nTotal code and data length: 17\r\n\r\nf @ 0000: 9C\r\n\r\n_memaddr_0010 @ 0010:\r\n\r\n"
              "v @ 0010: D[1]\r\n\r\nlbl @ 0011:\r\n\r\n_end @ 0011:\r\n\r\n");
}

TEST_F(Writers, ThirtyThreeBytesMakeTwoHexRecords)
{
    TreeBuilder t;
    zlk_insn_s *d = t.data({}, "blob");
    // The record is made empty, then given 33 bytes from the arena: one more than a full hex
    // record.
    d->data_len = 33;
    d->initdata = t.c.arena.bytes(33);
    for (int i = 0; i < 33; ++i)
        d->initdata[i] = uint8_t(i);
    write(t);
    std::string first = ":20000000";
    for (int i = 0; i < 32; ++i)
        first += zlk_format("%02x", i);
    first += "f0\n";  // 0x20 + (0 + 1 + ... + 31) = 0x210
    // The second record is the 33rd byte, value 0x20, at address 0x20: 0x01 + 0x20 + 0x20 = 0x41,
    // giving checksum 0xbf.
    EXPECT_EQ(file(".ihx"), first + ":0100200020bf\n:00000001ff\n");
}

TEST_F(Writers, IntelHexIsReadableBySrecCat)
{
    TreeBuilder t;
    t.data({0xDE, 0xAD});
    t.reserved(40);
    zlk_insn_s *d = t.data({}, "tail");
    d->data_len = 70;
    d->initdata = t.c.arena.bytes(70);
    for (int i = 0; i < 70; ++i)
        d->initdata[i] = uint8_t(0xF0 ^ i);
    write(t);
    std::string out = (dir / "from_ihx.bin").string();
    // The srec_cat command named by SREC_CAT turns the HEX file back into a binary. It must equal
    // the writers' own .bin, including the 40 zero bytes of the reserved gap.
    std::string cmd = std::string(SREC_CAT) + " " + prefix + ".ihx -Intel -o " + out + " -Binary";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    EXPECT_EQ(readFile(out), file(".bin"));
}

TEST_F(Writers, DoubleWriteLeavesAnEmptyBinAndOlderFilesAlone)
{
    // Old contents in .hdr and .ihx show whether the failing write touched those files.
    std::ofstream(prefix + ".hdr") << "old header";
    std::ofstream(prefix + ".ihx") << "old hex";
    TreeBuilder t;
    t.fixed(0x10);
    t.data({1, 2});
    // Bytes 1 and 2 fill 0x10 and 0x11, then the fixed address 0x11 puts byte 3 on a cell already
    // written.
    t.fixed(0x11);
    t.data({3});
    t.finish();
    try {
        write_output_files(t.c, prefix);
        FAIL() << "no error";
    } catch (const zlk_compile_error &e) {
        EXPECT_EQ(std::string(e.what()), "Double-write on memory cell 0x0011!\n");
        EXPECT_EQ(e.status, 1);
    }
    // The test expects .ast, .dbg and .sym to be written and .bin created empty when the error is
    // raised, while .hdr and .ihx keep their old contents.
    EXPECT_FALSE(file(".ast").empty());
    EXPECT_FALSE(file(".dbg").empty());
    // Unnamed data add no symbol lines, leaving only _end, after the last byte at 0x11.
    EXPECT_EQ(file(".sym"), "0012 _end (other)\r\n");
    EXPECT_TRUE(fs::exists(prefix + ".bin"));
    EXPECT_EQ(file(".bin"), "");
    EXPECT_EQ(file(".hdr"), "old header");
    EXPECT_EQ(file(".ihx"), "old hex");
}

TEST_F(Writers, UncoveredDataStopsTheHeader)
{
    std::ofstream(prefix + ".ihx") << "old hex";
    TreeBuilder t;
    // Byte 7 lands at 0 before any section exists; section S then covers only 0x100 to 0x1ff.
    t.data({7}, "outside");
    t.section("S", 0x0100, 0x01FF);
    t.fixed(0x0100);
    t.data({8});
    t.finish();
    try {
        write_output_files(t.c, prefix);
        FAIL() << "no error";
    } catch (const zlk_compile_error &e) {
        EXPECT_EQ(std::string(e.what()), "Data at 0x0000 is not covered by any section!\n");
        EXPECT_EQ(e.status, 1);
    }
    // The binary still spans 0 through 0x100 and the header is written in full; only .ihx is left
    // as it was.
    EXPECT_EQ(file(".bin").size(), 0x101u);
    EXPECT_EQ(file(".hdr"),
              "#define ZELKOR_SYM__end 0x0101\n"
              "#define ZELKOR_SYM_outside 0x0000\n"
              "#define ZELKOR_SECT_S_BEGIN 0x0100\n"
              "#define ZELKOR_SECT_S_END 0x01ff\n"
              "#define ZELKOR_SECT_S_DATA 8\n");
    EXPECT_EQ(file(".ihx"), "old hex");
}

TEST_F(Writers, UnwritableOutputIsReported)
{
    TreeBuilder t;
    t.finish();
    // The directory blocks opening prog.dbg, and the message must name that file.
    fs::create_directories(prefix + ".dbg");  // a folder where the file should go
    try {
        write_output_files(t.c, prefix);
        FAIL() << "no error";
    } catch (const zlk_compile_error &e) {
        EXPECT_EQ(e.status, 1);
        EXPECT_NE(std::string(e.what()).find("prog.dbg"), std::string::npos) << e.what();
    }
}

}  // namespace
}  // namespace zelkor::test

namespace zelkor::test {
namespace {

TEST(InsnDump, EveryFieldInItsPlace)
{
    TreeBuilder t;
    zlk_insn_s *d = t.data({0xAB, 0x01}, "tbl");
    // set_addr places the data at 0x20, so it shows 0020 in both address columns.
    d->has_set_addr = true;
    d->set_addr = 0x20;
    // -129 does not fit one signed byte, so this push keeps opcode 0x9a and its argument prints as
    // 32-bit ffffff7f; -5 narrows to 0x99 with argument fb.
    zlk_insn_s *push = t.add(new_insn_op_val(t.c, 0x9A, -129, nullptr, nullptr));
    zlk_insn_s *small = t.add(new_insn_op_val(t.c, 0x9A, -5, nullptr, nullptr));
    // Data fills 0x20 and 0x21, the wide push 0x22 to 0x24, and the narrow push 0x25 and 0x26. The
    // jump at 0x27 to 0x20 is offset -7 = f9, which fits one byte, so 0xa1 narrows to 0xa0 and
    // _end falls at 0x27 + 2 = 0x29.
    zlk_insn_s *jump = t.add(new_insn_op_reladdr(t.c, 0xA1, d, nullptr, nullptr));
    zlk_insn_s *root = t.finish();
    zlk_out out;
    insn_dump(out, root, "ROOT", 0);
    const std::string &dump = out.text;
    // Finds a record's line by its " 0x<id> @ " text and cuts from the line feed before it to the
    // one after it.
    auto lineOf = [&](const zlk_insn_s *insn) {
        std::string id = zlk_format(" 0x%x @ ", unsigned(insn->id));
        size_t at = dump.find(id);
        size_t begin = dump.rfind('\n', at) + 1;
        return dump.substr(begin, dump.find('\n', at) - begin);
    };
    // The line is cut from "RIGHT" on, dropping the indent that depends on depth.
    EXPECT_EQ(lineOf(d).substr(lineOf(d).find("RIGHT")),
              zlk_format("RIGHT 0x%x @ 0020 0020: sym=tbl setaddr=0020 datalen=2 initdata=ab01", unsigned(d->id)));
    EXPECT_NE(lineOf(push).find("@ 0022 0022: op=9a arg=ffffff7f"), std::string::npos) << lineOf(push);
    EXPECT_NE(lineOf(small).find("@ 0025 0025: op=99 arg=fb"), std::string::npos) << lineOf(small);
    EXPECT_NE(lineOf(jump).find(zlk_format("op=a0 arg=f9 rel argaddr=0x%x", unsigned(d->id))), std::string::npos)
        << lineOf(jump);
    EXPECT_EQ(dump.find("ROOT"), dump.rfind("ROOT")) << "one root line";
    // Takes the text after the second-to-last line feed, which is the last line and must be
    // _end's.
    EXPECT_EQ(dump.substr(dump.rfind('\n', dump.size() - 2) + 1),
              zlk_format("RIGHT 0x%x @ 0029 0029: sym=_end\n", unsigned(root->right->id)));
}

TEST(InsnDump, OnlyWhatARecordHoldsIsIndented)
{
    // Records are numbered in creation order: a=1, b=2, their join 3, the
    // pop 4 holding it, the program joins 5 and 7, x=6, _end 8, the root 9.
    // The pop holds a and b (one blank); joins and right chains stay level.
    TreeBuilder t;
    zlk_insn_s *a = new_insn_data(t.c, 1, nullptr, nullptr);
    a->initdata = t.c.arena.bytes(1);
    a->initdata[0] = 0x11;
    zlk_insn_s *b = new_insn_op(t.c, 0x40, nullptr, nullptr);
    t.add(new_insn_op(t.c, 0x9D, new_insn(t.c, a, b), nullptr));
    t.data({0x22}, "x");
    zlk_insn_s *root = t.finish();
    zlk_out out;
    insn_dump(out, root, "ROOT", 0);
    // The second address is where a record stands after its left child. For example, the pop spans
    // 0 to 2 and shows 0000 0002, while its opcode sits at 2 and x follows at 3.
    EXPECT_EQ(out.text,
              "LEFT 0x5 @ 0000 0000:\n"
              " LEFT 0x1 @ 0000 0000: datalen=1 initdata=11\n"
              " LEFT 0x3 @ 0000 0001:\n"
              " RIGHT 0x2 @ 0001 0001: op=40\n"
              "RIGHT 0x4 @ 0000 0002: op=9d\n"
              "LEFT 0x7 @ 0000 0003:\n"
              "RIGHT 0x6 @ 0003 0003: sym=x datalen=1 initdata=22\n"
              "ROOT 0x9 @ 0000 0004:\n"
              "RIGHT 0x8 @ 0004 0004: sym=_end\n");
}

struct LongProgram {
    const char *name;
    std::string source;
};

void PrintTo(const LongProgram &p, std::ostream *os) { *os << p.name; }

std::string repeated(const std::string &text, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += text;
    return out;
}

class InsnDumpSize : public ::testing::TestWithParam<LongProgram> {};

// Programs, bodies, statement lists and operands nest as deep as the source is
// long; the dump must still grow in proportion to the program, not with the
// square of it. Every line of these programs holds at most a few short fields.
TEST_P(InsnDumpSize, IsProportionalToTheProgram)
{
    // Compiles the source through the normal path, then writes only the AST dump.
    zlk_compile_s c;
    zlk_compile_text(c, GetParam().source);
    zlk_out out;
    write_output(c, ZLK_OUT_AST, out);
    size_t lines = size_t(std::count(out.text.begin(), out.text.end(), '\n'));
    // The lower bound makes sure each program really produced a long dump, so the size check means
    // something.
    ASSERT_GT(lines, 2000u);
    // This allows 120 bytes per line on average. Indentation that grew with nesting depth, here
    // 2000 to 5000 levels, would exceed it by far.
    EXPECT_LT(out.text.size(), lines * 120) << lines << " lines";
}

INSTANTIATE_TEST_SUITE_P(Writers, InsnDumpSize, ::testing::Values(
    LongProgram{"body", "function main() { local x;\n" + repeated("  x = x + 7;\n", 5000) + "}\n"},
    LongProgram{"program", [] {
        std::string s;
        // 5000 separate globals make the program-level chain as long as the source.
        for (int i = 0; i < 5000; ++i)
            s += "global8u g" + std::to_string(i) + " = 1;\n";
        return s;
    }()},
    LongProgram{"block", "function main() { local x; {\n" + repeated("  x++;\n", 5000) + "} }\n"},
    LongProgram{"sum", "function main() { local x; x = x" + repeated(" + x", 5000) + "; }\n"},
    LongProgram{"arguments", "function main() { $uf0(1" + repeated(", 2", 5000) + "); }\n"},
    LongProgram{"nesting", "function main() { local x; x = " + repeated("-(", 2000) + "x" + repeated(")", 2000) + "; }\n"}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zelkor::test
