// zlkasm end to end: assembling files, disassembling headers, exit statuses,
// and the round trip through real compiler output.
#include "ConsoleTest.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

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

// Files that are not regular files are refused with the read message, without
// waiting for a writer on a FIFO.
TEST_F(Zlkasm, InputThatIsNoRegularFile)
{
    fs::create_directory(dir / "d.zlasm");
    fs::create_directory(dir / "d.hdr");
    ASSERT_EQ(::mkfifo((dir / "f.zlasm").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((dir / "f.hdr").c_str(), 0600), 0);
    struct Case {
        const char *args, *err;
    } cases[] = {
        {"d.zlasm", "zlkasm: cannot read d.zlasm: Is a directory\n"},
        {"--disasm d.hdr", "zlkasm: cannot read d.hdr: Is a directory\n"},
        {"f.zlasm", "zlkasm: cannot read f.zlasm: not a regular file\n"},
        {"--disasm f.hdr", "zlkasm: cannot read f.hdr: not a regular file\n"},
        {"missing.zlasm", "zlkasm: cannot read missing.zlasm: No such file or directory\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args);
        ConsoleResult r = shell("timeout 10 " + std::string(ZLKASM_PATH) + " " + c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
    }
}

// A 65536-byte program is the whole address space: its header ends at
// 0x10000 and imports back; one byte more is an assembly error.
TEST_F(Zlkasm, ImageLimit)
{
    std::string full = "$symbol main\n";
    for (int i = 0; i < 65535; ++i)
        full += "add\n";
    write("full.zlasm", full + "ret\n");
    ConsoleResult a = zlkasm("full.zlasm");
    ASSERT_EQ(a.status, 0) << a.err;
    EXPECT_EQ(a.out, "CODE OK\n");
    EXPECT_EQ(readFile(dir / "full.bin").size(), 65536u);
    std::string header = readFile(dir / "full.hdr");
    EXPECT_EQ(header.substr(0, header.find('\n')), "#define ZELKOR_SYM__end 0x10000");
    ConsoleResult d = zlkasm("--disasm full.hdr");
    EXPECT_EQ(d.status, 0) << d.err;
    EXPECT_EQ(d.err, "");
    EXPECT_EQ(std::count(d.out.begin(), d.out.end(), '\n'), 65537);

    write("over.zlasm", full + "ret\nadd\n");
    ConsoleResult o = zlkasm("over.zlasm");
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "Error at line 65538: Program exceeds 65536 bytes!\n");
    EXPECT_FALSE(fs::exists(dir / "over.bin"));
    EXPECT_FALSE(fs::exists(dir / "over.hdr"));
}

// The image and the header are replaced together or not at all, and a run
// that fails to write them does not claim success.
TEST_F(Zlkasm, WriteFailureKeepsBothOldFiles)
{
    write("p.zlasm", "$symbol main\nret\n");
    write("p.bin", "old image");
    // A header that resolves into a folder where no file can be created.
    fs::create_symlink("/proc/version", dir / "p.hdr");
    ConsoleResult r = zlkasm("p.zlasm");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.find("CODE OK"), std::string::npos) << r.out;
    EXPECT_EQ(r.err.rfind("zlkasm: cannot write p.hdr: ", 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(readFile(dir / "p.bin"), "old image");
    for (const fs::directory_entry &e : fs::directory_iterator(dir))
        EXPECT_EQ(e.path().filename().string().find(".bin."), std::string::npos) << "leftover " << e.path();
}

// Standard output that cannot take the text is a failure with a message,
// also when the reader has gone away (no silent death by SIGPIPE).
TEST_F(Zlkasm, StandardOutputFailures)
{
    write("p.zlasm", "$symbol main\nret\n");
    // More text than a pipe holds, so a reader that never reads fails the write.
    std::string data = "128";
    for (int i = 1; i < 40000; ++i)
        data += ",128";
    write("big.hdr", "#define ZELKOR_SYM__end 0x9c40\n#define ZELKOR_SYM_main 0x0000\n"
                     "#define ZELKOR_SECT_SRAM_DATA " + data + "\n");
    const std::string zlk = ZLKASM_PATH;
    struct Case {
        const char *name;
        std::string command;
    } cases[] = {
        {"status line to a full device", "( " + zlk + " p.zlasm >/dev/full 2>e.txt; echo $? >s.txt )"},
        {"text to a full device", "( " + zlk + " --disasm big.hdr >/dev/full 2>e.txt; echo $? >s.txt )"},
        {"text to a closed pipe", "( " + zlk + " --disasm big.hdr 2>e.txt; echo $? >s.txt ) | true"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(dir / "e.txt");
        shell(c.command);
        EXPECT_EQ(readFile(dir / "s.txt"), "1\n");
        std::string err = readFile(dir / "e.txt");
        EXPECT_EQ(err.rfind("zlkasm: cannot write standard output: ", 0), 0u) << err;
    }
}

// Running out of memory is a message and a failure, never an abort; the
// header of many symbols is several times the size of its text.
TEST_F(Zlkasm, OutOfMemory)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers reserve more address space than the limit";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    GTEST_SKIP() << "the sanitizers reserve more address space than the limit";
#endif
#endif
    std::string text = "$symbol main\nret\n";
    text.reserve(12 << 20);
    while (text.size() < (12 << 20))
        text += "$symbol s\n";
    write("many.zlasm", text);
    ConsoleResult r = shell("ulimit -v 40000 && " + std::string(ZLKASM_PATH) + " many.zlasm");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "zlkasm: out of memory\n");
    EXPECT_FALSE(fs::exists(dir / "many.hdr"));
}

// A NUL or an escape sequence in a quoted key is shown as an escape.
TEST_F(Zlkasm, MessagesQuoteInputPrintably)
{
    using namespace std::string_literals;
    write("k.hdr", "#define ZELKOR_SYM__end 0x0001\n#define ZELKOR_SYM_a\0b\x1b[2J 1\n"
                   "#define ZELKOR_SECT_SRAM_DATA 156\n"s);
    ConsoleResult r = zlkasm("--disasm k.hdr");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error: keyword ZELKOR_SYM_a\\x00b\\x1B[2J macro is not a HEX number!\n");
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
