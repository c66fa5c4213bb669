// zlkcomp2 as the build runs it: command line, console text, exit status and
// which files a run writes or leaves alone.
#include "ConsoleTest.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using zelkor::test::ConsoleResult;
using zelkor::test::readFile;

class Zlkcomp : public zelkor::test::ConsoleTest {
protected:
    ConsoleResult run(const std::string &args) { return shell(std::string(ZLKCOMP_PATH) + " " + args); }
};

TEST_F(Zlkcomp, UsageErrors)
{
    const std::string usage = std::string("Usage: ") + ZLKCOMP_PATH + " [filename].zlk\n";
    for (const char *args : {"", "a.zlk b.zlk", "-a.zlk", "A.ZLK", "a.zlk.bak", ".zlk"}) {
        SCOPED_TRACE(args);
        ConsoleResult r = run(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, usage);
        EXPECT_EQ(r.out, "");
    }
}

TEST_F(Zlkcomp, SuccessIsSilentAndWritesSixFiles)
{
    write("a.zlk", "function main() { $uf0(1); }\n");
    ConsoleResult r = run("a.zlk");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    for (const char *ext : {".ast", ".dbg", ".sym", ".bin", ".hdr", ".ihx"})
        EXPECT_TRUE(fs::exists(dir / (std::string("a") + ext))) << ext;
    EXPECT_EQ(readFile(dir / "a.sym"), "0000 main (code)\r\n0005 _end (other)\r\n");
}

TEST_F(Zlkcomp, AnEmptyFileCompiles)
{
    write("e.zlk", "");
    EXPECT_EQ(run("e.zlk").status, 0);
    EXPECT_EQ(readFile(dir / "e.bin"), "");
    EXPECT_EQ(readFile(dir / "e.sym"), "0000 _end (other)\r\n");
}

TEST_F(Zlkcomp, ErrorsLeaveEarlierOutputsAlone)
{
    write("p.zlk", "function main() {}\n");
    ASSERT_EQ(run("p.zlk").status, 0);
    std::string bin = readFile(dir / "p.bin");
    write("p.zlk", "function main() {}\nfunction broken() { return x; }\n");
    ConsoleResult r = run("p.zlk");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Unkown identifier `x' in line 2!\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(readFile(dir / "p.bin"), bin);
}

TEST_F(Zlkcomp, MissingInputAndScannerFailure)
{
    ConsoleResult missing = run("nothere.zlk");
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("nothere.zlk"), std::string::npos) << missing.err;
    EXPECT_FALSE(fs::exists(dir / "nothere.bin"));

    write("long.zlk", "global " + std::string(20000, 'x') + ";\n");
    ConsoleResult scanner = run("long.zlk");
    EXPECT_EQ(scanner.status, 2);
    EXPECT_EQ(scanner.err, "token too long, exceeds 16384 bytes\n");
}

TEST_F(Zlkcomp, UnwritableOutputFolder)
{
    write("ro.zlk", "function main() {}\n");
    fs::create_directories(dir / "ro.ast");  // the .ast cannot be created as a file
    ConsoleResult r = run("ro.zlk");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("ro.ast"), std::string::npos) << r.err;
}

}  // namespace
