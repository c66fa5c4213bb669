// zlkcomp2 as the build runs it: command line, console text, exit status and
// which files a run writes or leaves alone.
#include "ConsoleTest.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using zelkor::test::ConsoleResult;
using zelkor::test::readFile;

// Each helper appends its argument string to the compiler path without quoting and hands the
// result to the shell, so quotes, redirections and command substitution in the arguments are
// interpreted by the shell.
class Zlkcomp : public zelkor::test::ConsoleTest {
protected:
    ConsoleResult run(const std::string &args) { return shell(std::string(ZLKCOMP_PATH) + " " + args); }
    // For inputs and outputs that could make the compiler wait for another
    // process: a hang ends after a while with status 124.
    ConsoleResult runBounded(const std::string &args)
    {
        // When the compiler finishes in time, timeout passes its status through. A 124 can never
        // match the status 1 these tests expect, so a hang fails the check instead of blocking the
        // test run.
        return shell("timeout 10 " + std::string(ZLKCOMP_PATH) + " " + args);
    }
};

TEST_F(Zlkcomp, UsageErrors)
{
    // The compiler echoes the path it was started with, so the expected text is built from the
    // same ZLKCOMP_PATH used to launch it.
    const std::string usage = std::string("Usage: ") + ZLKCOMP_PATH + " [filename].zlk\n";
    // Covered: no argument, two arguments, a leading dash, an upper-case extension, a trailing
    // extra extension and an empty stem. Each gets the same usage text on standard error and
    // nothing on standard output.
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
    // All six outputs take the input's stem, here a, with their own extension.
    for (const char *ext : {".ast", ".dbg", ".sym", ".bin", ".hdr", ".ihx"})
        EXPECT_TRUE(fs::exists(dir / (std::string("a") + ext))) << ext;
    // Each .sym line is a four-digit hex address, the symbol and its kind in parentheses, ended by
    // CRLF. _end sits at the first address past the code, so main here takes 5 bytes.
    EXPECT_EQ(readFile(dir / "a.sym"), "0000 main (code)\r\n0005 _end (other)\r\n");
}

TEST_F(Zlkcomp, AnEmptyFileCompiles)
{
    write("e.zlk", "");
    EXPECT_EQ(run("e.zlk").status, 0);
    // With no code the binary is empty and _end falls at address 0000.
    EXPECT_EQ(readFile(dir / "e.bin"), "");
    EXPECT_EQ(readFile(dir / "e.sym"), "0000 _end (other)\r\n");
}

TEST_F(Zlkcomp, ErrorsLeaveEarlierOutputsAlone)
{
    write("p.zlk", "function main() {}\n");
    ASSERT_EQ(run("p.zlk").status, 0);
    // Copy of the good binary, compared below to show that the failed run left it as it was.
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

    // A 20000-character identifier overruns the 16384-byte token limit. This scanner failure is
    // the only case here with status 2.
    write("long.zlk", "global " + std::string(20000, 'x') + ";\n");
    ConsoleResult scanner = run("long.zlk");
    EXPECT_EQ(scanner.status, 2);
    EXPECT_EQ(scanner.err, "token too long, exceeds 16384 bytes\n");
}

TEST_F(Zlkcomp, InputThatIsNoRegularFile)
{
    fs::create_directories(dir / "d.zlk");
    ASSERT_EQ(::mkfifo((dir / "f.zlk").c_str(), 0600), 0);  // no writer ever comes
    fs::create_symlink("/dev/zero", dir / "z.zlk");
    struct Case {
        const char *name;
        std::string reason;
    };
    // A directory fails on open with the system's EISDIR text. The FIFO and the device reached
    // through the symlink get a fixed reason instead of being read; runBounded keeps a blocking
    // read of either from hanging the test.
    for (const Case &k : {Case{"d.zlk", std::strerror(EISDIR)}, Case{"f.zlk", "not a regular file"},
                          Case{"z.zlk", "not a regular file"}}) {
        SCOPED_TRACE(k.name);
        ConsoleResult r = runBounded(k.name);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, std::string("Cannot open input file ") + k.name + ": " + k.reason + "\n");
        EXPECT_EQ(r.out, "");
    }
    EXPECT_FALSE(fs::exists(dir / "d.ast"));
}

TEST_F(Zlkcomp, MessagesShowControlBytesAsEscapes)
{
    // The shell makes the name no<SOH>such<ESC><DEL>.zlk.
    ConsoleResult r = run("\"$(printf 'no\\001such\\033\\177.zlk')\"");
    EXPECT_EQ(r.status, 1);
    // Each control byte is shown as \x and two upper-case hex digits, while the rest of the name
    // is kept as is.
    EXPECT_EQ(r.err, std::string("Cannot open input file no\\x01such\\x1B\\x7F.zlk: ") + std::strerror(ENOENT) + "\n");
}

TEST_F(Zlkcomp, OutputThatCannotBeWritten)
{
    write("w.zlk", "function main() {}\n");
    // /dev/full fails every write with ENOSPC, so writing w.dbg fails. Since w.sym does not exist
    // afterwards, the run stops at that output and .sym comes after .dbg.
    fs::create_symlink("/dev/full", dir / "w.dbg");
    ConsoleResult full = run("w.zlk");
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.err, std::string("Cannot write output file w.dbg: ") + std::strerror(ENOSPC) + "\n");
    EXPECT_FALSE(fs::exists(dir / "w.sym"));

    write("q.zlk", "function main() {}\n");
    // A non-blocking write-only open of a FIFO with no reader fails with ENXIO. A blocking open
    // would wait forever, which runBounded would end with 124.
    ASSERT_EQ(::mkfifo((dir / "q.ast").c_str(), 0600), 0);  // no reader ever comes
    ConsoleResult fifo = runBounded("q.zlk");
    EXPECT_EQ(fifo.status, 1);
    EXPECT_EQ(fifo.err, std::string("Cannot create output file q.ast: ") + std::strerror(ENXIO) + "\n");
}

TEST_F(Zlkcomp, StatusWhenMessagesCannotBeWritten)
{
    // Only a failing run writes to standard error; its status stays a
    // failure when that write fails, and success stays silent.
    write("ok.zlk", "function main() {}\n");
    write("bad.zlk", "function main() { x = 1; }\n");
    struct Case {
        const char *args;
        int status;
    };
    for (const Case &k : {Case{"ok.zlk", 0}, Case{"bad.zlk", 1}, Case{"nothere.zlk", 1}, Case{"", 1}}) {
        SCOPED_TRACE(k.args);
        // The command is built here instead of going through the fixture's helpers, so the
        // redirections apply to the compiler alone. Standard error goes to /dev/full, where every
        // write fails.
        std::string cmd = "cd '" + dir.string() + "' && " + ZLKCOMP_PATH + " " + k.args + " >out.txt 2>/dev/full";
        int rc = std::system(cmd.c_str());
        // std::system returns a wait status; WIFEXITED rules out death by a signal before the exit
        // code is read.
        ASSERT_TRUE(WIFEXITED(rc));
        EXPECT_EQ(WEXITSTATUS(rc), k.status);
        // Standard output stays empty in every case, the failing ones included.
        EXPECT_EQ(readFile(dir / "out.txt"), "");
    }
}

TEST_F(Zlkcomp, UnwritableOutputFolder)
{
    write("ro.zlk", "function main() {}\n");
    fs::create_directories(dir / "ro.ast");  // the .ast cannot be created as a file
    ConsoleResult r = run("ro.zlk");
    EXPECT_EQ(r.status, 1);
    // Only the file name is checked, since the reason text comes from the system.
    EXPECT_NE(r.err.find("ro.ast"), std::string::npos) << r.err;
}

}  // namespace
