// zlkasm end to end: assembling files, disassembling headers, exit statuses,
// and the round trip through real compiler output.
#include "ConsoleTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using zelkor::test::ConsoleResult;
using zelkor::test::readFile;

class Zlkasm : public zelkor::test::ConsoleTest {
protected:
    ConsoleResult zlkasm(const std::string &args) { return shell(std::string(ZLKASM_PATH) + " " + args); }
};

TEST_F(Zlkasm, AssemblesToImageAndHeader)
{
    write("p.zlasm", "// entry\n$symbol main\npush8u 5\nret\n");
    ConsoleResult r = zlkasm("p.zlasm");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "CODE OK\n");
    EXPECT_EQ(readFile(dir / "p.bin"), "\x98\x05\x9C");
    EXPECT_EQ(readFile(dir / "p.hdr"),
              "#define ZELKOR_SYM__end 0x0003\n"
              "#define ZELKOR_SYM_main 0x0000\n"
              "#define ZELKOR_SECT_SRAM_BEGIN 0x0000\n"
              "#define ZELKOR_SECT_SRAM_END 0xffff\n"
              "#define ZELKOR_SECT_SRAM_DATA 152,5,156\n");
}

TEST_F(Zlkasm, AssemblyErrorsExitWithOne)
{
    struct Case {
        std::string text, status;
    } cases[] = {
        {"$symbol main\nbogus\n", "Error at line 2: No matching opcode!"},
        {"add\n", "Error at line 3: No $symbol main found!"},
        {"$symbol main\r\npush8u 256\r\n", "Error at line 2: Argument out of range!"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        write("bad.zlasm", c.text);
        ConsoleResult r = zlkasm("bad.zlasm");
        EXPECT_EQ(r.status, 1);
        EXPECT_NE((r.out + r.err).find(c.status), std::string::npos) << r.out << r.err;
        EXPECT_EQ(r.out.find("CODE OK"), std::string::npos);
    }
}

TEST_F(Zlkasm, DisassemblesAHeader)
{
    write("p.hdr",
          "#define ZELKOR_SYM__end 0x0003\n#define ZELKOR_SYM_main 0x0000\n"
          "#define ZELKOR_SECT_SRAM_BEGIN 0x0000\n#define ZELKOR_SECT_SRAM_END 0xffff\n"
          "#define ZELKOR_SECT_SRAM_DATA 152,5,156\n");
    ConsoleResult r = zlkasm("--disasm p.hdr");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "$symbol main\r\npush8u 5\r\nret\r\n");
    EXPECT_EQ(r.err, "");
}

TEST_F(Zlkasm, ImportFailureGoesToStandardError)
{
    write("bad.hdr", "#define ZELKOR_SYM__end 0x0001\n");
    ConsoleResult r = zlkasm("--disasm bad.hdr");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("Error: could not find keyword ZELKOR_SECT_SRAM_DATA!"), std::string::npos) << r.err;
}

TEST_F(Zlkasm, DisassemblerMessageKeepsThePartialText)
{
    write("cut.hdr", "#define ZELKOR_SYM__end 0x0003\n#define ZELKOR_SYM_main 0x0000\n"
                     "#define ZELKOR_SECT_SRAM_DATA 128,154,1\n");
    ConsoleResult r = zlkasm("--disasm cut.hdr");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "$symbol main\r\nadd\r\npush16s");
    EXPECT_NE(r.err.find("Truncated opcode argument list!"), std::string::npos) << r.err;
}

TEST_F(Zlkasm, UsageErrors)
{
    write("a.zlasm", "$symbol main\nret\n");
    write("b.zlasm", "$symbol main\nret\n");
    for (const char *args : {"", "--frobnicate a.zlasm", "a.zlasm b.zlasm", "--disasm", "--disasm a.hdr b.hdr"}) {
        SCOPED_TRACE(args);
        ConsoleResult r = zlkasm(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_FALSE(r.err.empty());
    }
}

// Symbol name to address, from the compiler's "%04X name (kind)" lines.
std::map<std::string, unsigned> compilerSymbols(const std::string &text)
{
    std::map<std::string, unsigned> symbols;
    std::istringstream in(text);
    std::string addr, name, kind;
    while (in >> addr >> name >> kind)
        symbols[name] = std::stoul(addr, nullptr, 16);
    return symbols;
}

// "#define ZELKOR_SYM_name 0x...." lines of a header, in file order.
std::vector<std::pair<std::string, unsigned>> headerSymbols(const std::string &text)
{
    std::vector<std::pair<std::string, unsigned>> symbols;
    std::istringstream in(text);
    std::string line;
    const std::string prefix = "#define ZELKOR_SYM_";
    while (std::getline(in, line)) {
        if (line.rfind(prefix, 0) != 0)
            continue;
        std::istringstream words(line.substr(prefix.size()));
        std::string name, value;
        words >> name >> value;
        symbols.emplace_back(name, std::stoul(value, nullptr, 16));
    }
    return symbols;
}

class ZlkasmRoundTrip : public Zlkasm {
protected:
    // Compiles `name`.zlk in `dir`, disassembles its header, assembles the
    // text again and checks image and symbols against the compiler's.
    void roundTrip(const std::string &name)
    {
        ConsoleResult c = shell(std::string(ZLKCOMP_PATH) + " " + name + ".zlk");
        ASSERT_EQ(c.status, 0) << c.err;
        std::string compiled = readFile(dir / (name + ".bin"));
        std::map<std::string, unsigned> symbols = compilerSymbols(readFile(dir / (name + ".sym")));
        ASSERT_TRUE(symbols.count("_end"));
        // Trailing globals without a value are not in the compiler's image;
        // the import pads them with zeros up to the end address.
        ASSERT_LE(compiled.size(), symbols["_end"]);
        compiled.resize(symbols["_end"], '\0');

        ConsoleResult d = zlkasm("--disasm " + name + ".hdr");
        ASSERT_EQ(d.status, 0) << d.err;
        write(name + ".zlasm", d.out);
        fs::remove(dir / (name + ".bin"));
        fs::remove(dir / (name + ".hdr"));
        ConsoleResult a = zlkasm(name + ".zlasm");
        ASSERT_EQ(a.status, 0) << a.out << a.err;
        EXPECT_EQ(a.out, "CODE OK\n");
        EXPECT_TRUE(readFile(dir / (name + ".bin")) == compiled) << "image differs from the compiler's";

        std::vector<std::pair<std::string, unsigned>> exported = headerSymbols(readFile(dir / (name + ".hdr")));
        ASSERT_FALSE(exported.empty());
        EXPECT_EQ(exported.front(), (std::pair<std::string, unsigned>{"_end", static_cast<unsigned>(compiled.size())}));
        for (const auto &symbol : symbols) {
            if (symbol.first == "_end")
                continue;
            SCOPED_TRACE(symbol.first);
            auto it = std::find_if(exported.begin() + 1, exported.end(),
                                   [&](const auto &e) { return e.first == symbol.first; });
            ASSERT_NE(it, exported.end());
            EXPECT_EQ(it->second, symbol.second);
        }
    }
};

TEST_F(ZlkasmRoundTrip, ExamplePrograms)
{
    int programs = 0;
    for (const fs::directory_entry &entry : fs::directory_iterator(ZLK_EXAMPLES_DIR)) {
        if (entry.path().extension() != ".zlk")
            continue;
        SCOPED_TRACE(entry.path().filename().string());
        ++programs;
        std::string name = entry.path().stem().string();
        fs::copy_file(entry.path(), dir / entry.path().filename(), fs::copy_options::overwrite_existing);
        roundTrip(name);
    }
    EXPECT_GT(programs, 0);
}

TEST_F(ZlkasmRoundTrip, TrailingGlobalsWithoutValue)
{
    write("pad.zlk", "global count = 3;\nfunction main() { $uf0(count); }\nglobal tail;\narray8u buf[3];\n");
    roundTrip("pad");
}

}  // namespace
