// zlkrun end to end: programs of the three kinds, the simulation log on
// standard output, faults, iterations and limits, and the compiled example
// with its test script.
#include "ConsoleTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

using zelkor::test::ConsoleResult;

class Zlkrun : public zelkor::test::ConsoleTest {
protected:
    ConsoleResult zlkrun(const std::string &args) { return shell(std::string(ZLKRUN_PATH) + " " + args); }
    void image(const std::string &name, const std::vector<uint8_t> &bytes)
    {
        write(name, std::string(bytes.begin(), bytes.end()));
    }
};

// zlkrun started from a folder with its standard output on a pipe read here
// and its standard input a pipe kept open here, so a dialog waits for a line
// that never comes. Every wait is bounded: a zlkrun still running after 10 s
// is killed, and the test then fails on what it left.
class Running {
public:
    Running(const fs::path &dir, const std::vector<std::string> &args)
    {
        int out[2], in[2];
        if (::pipe(out) != 0 || ::pipe(in) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], 1);
            ::dup2(in[0], 0);
            int err = ::open((dir / "err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(err, 2);
            for (int fd : {out[0], out[1], in[0], in[1], err})
                ::close(fd);
            std::vector<char *> argv{const_cast<char *>(ZLKRUN_PATH)};
            for (const std::string &a : args)
                argv.push_back(const_cast<char *>(a.c_str()));
            argv.push_back(nullptr);
            if (::chdir(dir.c_str()) == 0)
                ::execv(ZLKRUN_PATH, argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        ::close(in[0]);
        out_ = out[0];
        in_ = in[1];
    }
    ~Running()
    {
        if (pid_ > 0 && !reaped_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        for (int fd : {out_, in_})
            if (fd >= 0)
                ::close(fd);
    }

    // Reads standard output until it holds `text` or its end comes.
    void readUntil(const std::string &text)
    {
        while (out.find(text) == std::string::npos && readSome()) {
        }
    }
    void kill(int signal) { ::kill(pid_, signal); }
    // Reads standard output to its end and answers the exit status (-1 after a signal).
    int finish()
    {
        while (readSome()) {
        }
        int status = 0;
        ::waitpid(pid_, &status, 0);
        reaped_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string out;

private:
    bool readSome()
    {
        if (out_ < 0)
            return false;
        pollfd p{out_, POLLIN, 0};
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - std::chrono::steady_clock::now());
        if (left.count() <= 0 || ::poll(&p, 1, int(left.count())) <= 0) {
            ::kill(pid_, SIGKILL);  // the guard, not a measurement
            return false;
        }
        char chunk[4096];
        ssize_t n = ::read(out_, chunk, sizeof chunk);
        if (n <= 0)
            return false;
        out.append(chunk, size_t(n));
        return true;
    }

    pid_t pid_ = -1;
    int out_ = -1, in_ = -1;
    bool reaped_ = false;
    std::chrono::steady_clock::time_point deadline_ = std::chrono::steady_clock::now() + std::chrono::seconds(10);
};

const char *const kHooksWithoutScript =
    "(ESC script first-time initSimulationBatch() call)\r\n"
    "(Warning: ESC script reported error: Could not find lambda initSimulationBatch with number of arguments 0!)\r\n"
    "(ESC script first-time initSimulation() call)\r\n"
    "(Warning: ESC script reported error: Could not find lambda initSimulation with number of arguments 0!)\r\n";

TEST_F(Zlkrun, AssemblyTextWithoutScript)
{
    write("p.zlasm", "$symbol main\npushi_p1\npushi_n1\npushi_p2\nfn3\nret\n");
    ConsoleResult r = zlkrun("p.zlasm");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, std::string("(Program started.)\r\n") + kHooksWithoutScript +
                         "($fn 3 call, 2 args: 0xFFFF, 0x0001)\r\n(no ESC script defined)\r\n"
                         "(Program stopped.)\r\n");
    EXPECT_EQ(r.err, "");
}

TEST_F(Zlkrun, RawImageTakesMainFromTheSymbolList)
{
    image("p.bin", {0x9C, 0x9C, 0x9C, 0x90, 0xB2, 0x9B});
    write("p.sym", "0000 helper (code)\r\n0003 main (code)\r\n0006 _end (other)\r\n");
    write("t.esc", "function2() { Print(\"two\\r\\n\"); return 9; }");
    ConsoleResult r = zlkrun("--script t.esc p.bin");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("($fn 2 call, 0 args: )\r\ntwo\r\n(function returned 0x0009)\r\n(Program stopped.)\r\n"),
              std::string::npos)
        << r.out;
}

TEST_F(Zlkrun, FaultsAndLimits)
{
    struct Case {
        const char *name;
        const char *program;
        const char *options;
        int status;
        const char *outEnd;
    } cases[] = {
        {"data read beyond RAM", "$symbol main\nld16s_a16 0x0100\nret\n", "", 1,
         "Error: Simulation reported error code 1(Program stopped.)\r\n"},
        {"a larger RAM passes", "$symbol main\nld16s_a16 0x0100\npop\nret\n", "--ram-size 1024", 0,
         "(Program stopped.)\r\n"},
        {"image of the program size", "$symbol main\nret\n", "--pgm-size 1", 1,
         "Error: Simulation reported error code 3(Program stopped.)\r\n"},
        {"division by zero", "$symbol main\npushi_p1\npushi_p0\ndiv\nret\n", "", 1,
         "(Division by zero at 0x0002.)\r\nError: Simulation reported error code 8(Program stopped.)\r\n"},
        {"endless loop", "$symbol main\nrjmp8 0\n", "--max-steps 1000", 3, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        write("f.zlasm", c.program);
        ConsoleResult r = zlkrun(std::string(c.options) + " f.zlasm");
        EXPECT_EQ(r.status, c.status) << r.err;
        if (c.outEnd)
            EXPECT_TRUE(r.out.ends_with(c.outEnd)) << r.out;
        else
            EXPECT_NE(r.err.find("step limit of 1000"), std::string::npos) << r.err;
    }
}

TEST_F(Zlkrun, IterationsRunAsAutoRestart)
{
    write("p.zlasm", "$symbol main\npushi_p0\nfn0\nret\n");
    write("t.esc", "initSimulationBatch() { Print(\"batch\\r\\n\"); } initSimulation() {}\n"
                   "function0() { Print(\"run \" + to_string(GetIter()) + \"\\r\\n\"); return 0; }");
    ConsoleResult r = zlkrun("--script t.esc --iterations 3 p.zlasm");
    EXPECT_EQ(r.status, 0) << r.err;
    auto count = [&](const std::string &s) {
        size_t n = 0;
        for (size_t at = r.out.find(s); at != std::string::npos; at = r.out.find(s, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count("batch\r\n"), 1u);
    EXPECT_NE(r.out.find("run 0\r\n"), std::string::npos);
    EXPECT_NE(r.out.find("run 1\r\n"), std::string::npos);
    EXPECT_NE(r.out.find("run 2\r\n"), std::string::npos);
    EXPECT_EQ(count("(Program end: new iteration will begin shortly)\r\n"), 2u);
    EXPECT_TRUE(r.out.ends_with("(Program stopped.)\r\n"));
}

TEST_F(Zlkrun, InputDialogsReadStandardInput)
{
    write("p.zlasm", "$symbol main\npushi_p0\nfn1\nret\n");
    write("t.esc", "initSimulation() {} initSimulationBatch() {}\n"
                   "function1() { s = InputString(\"name?\"); n = InputInt(\"number?\"); "
                   "Print(s + \" \" + to_string(n) + \"\\r\\n\"); PromptOK(\"done\"); return n; }");
    ConsoleResult r = shell(std::string("printf 'abc\\n42\\n' | ") + ZLKRUN_PATH + " --script t.esc p.zlasm");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("abc 42\r\n(function returned 0x002A)"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("done"), std::string::npos);
    EXPECT_EQ(r.out.find("name?"), std::string::npos) << "prompts stay off the log";
}

TEST_F(Zlkrun, UsageAndLoadErrors)
{
    struct Case {
        std::string args;
        int status;
    } cases[] = {
        {"", 2},
        {"--ram-size", 2},
        {"--ram-size 1 x.zlasm", 2},
        {"--pgm-size 70000 x.zlasm", 2},
        {"--iterations 0 x.zlasm", 2},
        {"--frobnicate x.zlasm", 2},
        {"a.zlasm b.zlasm", 2},
        {"missing.zlasm", 2},
        {"--timeout x.zlasm", 2},
        {"--timeout 0 x.zlasm", 2},
        {"--timeout -1 x.zlasm", 2},
        {"--timeout 1s x.zlasm", 2},
        {"--timeout nan x.zlasm", 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args);
        ConsoleResult r = zlkrun(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(r.err.empty());
    }
    write("bad.zlasm", "$symbol main\nbogus\n");
    ConsoleResult r = zlkrun("bad.zlasm");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "Error at line 2: No matching opcode!\n");
    write("bad.hdr", "#define ZELKOR_SYM__end 0x0001\n");
    EXPECT_EQ(zlkrun("bad.hdr").err, "Error: could not find keyword ZELKOR_SECT_SRAM_DATA!\n");
}

// Whatever cannot be read as a whole file is a load error naming the file
// and the reason, before anything runs: a directory or a FIFO (never waited
// on) as the program, its symbol list or its script, and a missing script.
TEST_F(Zlkrun, FilesThatCannotBeReadAreLoadErrors)
{
    write("p.zlasm", "$symbol main\nret\n");
    for (const char *d : {"d.zlasm", "d.hdr", "d.bin", "ds.sym", "d.esc"})
        fs::create_directory(dir / d);
    for (const char *f : {"f.zlasm", "fs.sym", "f.esc"})
        ASSERT_EQ(::mkfifo((dir / f).c_str(), 0600), 0);
    image("ds.bin", {0x9B});
    image("fs.bin", {0x9B});
    struct Case {
        const char *args;
        const char *err;
    } cases[] = {
        {"d.zlasm", "zlkrun: cannot read d.zlasm: Is a directory\n"},
        {"d.hdr", "zlkrun: cannot read d.hdr: Is a directory\n"},
        {"d.bin", "zlkrun: cannot read d.bin: Is a directory\n"},
        {"f.zlasm", "zlkrun: cannot read f.zlasm: not a regular file\n"},
        {"missing.zlasm", "zlkrun: cannot read missing.zlasm: No such file or directory\n"},
        {"ds.bin", "zlkrun: cannot read ds.sym: Is a directory\n"},
        {"fs.bin", "zlkrun: cannot read fs.sym: not a regular file\n"},
        {"--script d.esc p.zlasm", "zlkrun: cannot read d.esc: Is a directory\n"},
        {"--script f.esc p.zlasm", "zlkrun: cannot read f.esc: not a regular file\n"},
        {"--script none.esc p.zlasm", "zlkrun: cannot read none.esc: No such file or directory\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args);
        ConsoleResult r = shell(std::string("timeout 10 ") + ZLKRUN_PATH + " " + c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
    }
}

// A program zlkrun cannot run is refused instead of run in a misleading way:
// a name of another kind (source text is no image), a symbol list whose main
// lies at or past the end of the image. Names are quoted printably.
TEST_F(Zlkrun, RefusesWhatItCannotRun)
{
    write("primes.zlk", "function main() { }\n");
    image("far.bin", {0x9C, 0x9C, 0x9C, 0x90, 0xB2, 0x9B});
    write("far.sym", "0000 helper (code)\r\n0006 main (code)\r\n");
    struct Case {
        const char *args;
        const char *err;
    } cases[] = {
        {"primes.zlk", "zlkrun: primes.zlk: not a program (the name must end in .hdr, .zlasm or .bin)\n"},
        {"\"$(printf 'a\\033[2Jb.zlk')\"",
         "zlkrun: a\\x1B[2Jb.zlk: not a program (the name must end in .hdr, .zlasm or .bin)\n"},
        {"\"$(printf 'x\\ny.zlasm')\"", "zlkrun: cannot read x\\x0Ay.zlasm: No such file or directory\n"},
        {"far.bin", "zlkrun: far.sym: main at 0x0006 lies outside the 6-byte image\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args);
        ConsoleResult r = zlkrun(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
    }
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZLK_SKIP_UNDER_SANITIZERS() GTEST_SKIP() << "the sanitizers reserve more address space than the limit"
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ZLK_SKIP_UNDER_SANITIZERS() GTEST_SKIP() << "the sanitizers reserve more address space than the limit"
#endif
#endif
#ifndef ZLK_SKIP_UNDER_SANITIZERS
#define ZLK_SKIP_UNDER_SANITIZERS() (void)0
#endif

// Running out of memory is one message and a failure, never an abort: a
// program of many symbols takes several times its text, more than the limit.
// A long log is written out, never kept, so its size is no matter: all of it
// arrives, none of it is cut short by a lack of memory.
TEST_F(Zlkrun, OutOfMemory)
{
    ZLK_SKIP_UNDER_SANITIZERS();
    std::string text = "$symbol main\nret\n";
    text.reserve(12 << 20);
    while (text.size() < (12 << 20))
        text += "$symbol s\n";
    write("many.zlasm", text);
    ConsoleResult r = shell("ulimit -v 40000 && " + std::string(ZLKRUN_PATH) + " many.zlasm");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "zlkrun: out of memory\n");

    // 60 MB of log: 600 calls of 100000 bytes each.
    write("p.zlasm", "$symbol main\npushi_p0\nfn0\nret\n");
    write("t.esc", "initSimulationBatch() {} initSimulation() {}\n"
                   "function0() { s = \"0123456789\"; t = \"\"; for (i = 0; i < 10000; i++) t += s;\n"
                   "  for (i = 0; i < 600; i++) Print(t); return 0; }");
    r = shell("ulimit -v 40000 && " + std::string(ZLKRUN_PATH) + " --script t.esc p.zlasm | wc -c");
    EXPECT_EQ(r.err, "");
    // The printed text and 191 bytes of the lines around it: started 20,
    // the two hooks 52 and 47, the call 24, its result 28, stopped 20.
    EXPECT_EQ(r.out, "60000191\n");
}

// Standard output that cannot take the log is reported and a failure, also
// when the reader has gone away (no silent death by SIGPIPE).
TEST_F(Zlkrun, StandardOutputFailures)
{
    write("p.zlasm", "$symbol main\npushi_p0\nfn0\nret\n");
    write("t.esc", "function0() { for (i = 0; i < 20000; i++) Print(\"0123456789\"); return 0; }");
    const std::string run = std::string(ZLKRUN_PATH) + " --script t.esc p.zlasm";
    struct Case {
        const char *name;
        std::string command;
    } cases[] = {
        {"to a full device", "( " + run + " >/dev/full 2>e.txt; echo $? >s.txt )"},
        {"to a closed pipe", "( " + run + " 2>e.txt; echo $? >s.txt ) | true"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(dir / "e.txt");
        shell(c.command);
        EXPECT_EQ(zelkor::test::readFile(dir / "s.txt"), "1\n");
        std::string err = zelkor::test::readFile(dir / "e.txt");
        EXPECT_EQ(err.rfind("zlkrun: cannot write standard output: ", 0), 0u) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    }
}

// The log reaches standard output as it is written: a run killed in an
// endless loop has left everything logged before it.
TEST_F(Zlkrun, KilledRunLeavesItsLog)
{
    write("p.zlasm", "$symbol main\npushi_p0\nfn0\nrjmp8 0\n");
    write("t.esc", "initSimulationBatch() {} initSimulation() {} function0() { Print(\"hello\\r\\n\"); return 7; }");
    Running run(dir, {"--max-steps", "0", "--script", "t.esc", "p.zlasm"});
    run.readUntil("(function returned 0x0007)\r\n");
    run.kill(SIGKILL);
    run.finish();
    EXPECT_EQ(run.out, "(Program started.)\r\n(ESC script first-time initSimulationBatch() call)\r\n"
                       "(ESC script first-time initSimulation() call)\r\n"
                       "($fn 0 call, 0 args: )\r\nhello\r\n(function returned 0x0007)\r\n");
}

// --timeout ends a run by wall-clock time as the step limit does (status 3,
// the log so far, a message naming the limit), also in the middle of a script
// call: a script loop ends as frozen, a dialog or serial wait ends.
TEST_F(Zlkrun, TimeLimit)
{
    const std::string hooks = "(ESC script first-time initSimulationBatch() call)\r\n"
                              "(ESC script first-time initSimulation() call)\r\n";
    const std::string frozen = "(Warning: ESC script reported error: out of operations limit - considered frozen)\r\n";
    write("call.zlasm", "$symbol main\npushi_p0\nfn0\nret\n");
    write("loop.zlasm", "$symbol main\nrjmp8 0\n");
    struct Case {
        const char *name;
        const char *program;
        const char *script;
        std::string out;
        const char *err;
    } cases[] = {
        {"endless program", "loop.zlasm", "initSimulationBatch() {} initSimulation() {}",
         "(Program started.)\r\n" + hooks, "zlkrun: time limit of 0.2 s reached at ip 0x0000\n"},
        {"script loop in a call", "call.zlasm", "initSimulationBatch() {} initSimulation() {} function0() { while (1) {} }",
         "(Program started.)\r\n" + hooks + "($fn 0 call, 0 args: )\r\n" + frozen + "(function returned 0x0000)\r\n",
         "zlkrun: time limit of 0.2 s reached at ip 0x0002\n"},
        {"script loop in a start hook", "call.zlasm", "initSimulationBatch() {} initSimulation() { while (1) {} }",
         "(Program started.)\r\n" + hooks + frozen, "zlkrun: time limit of 0.2 s reached at ip 0x0000\n"},
        {"dialog waiting for input", "call.zlasm",
         "initSimulationBatch() {} initSimulation() {} function0() { InputString(\"name?\"); while (1) {} }",
         "(Program started.)\r\n" + hooks + "($fn 0 call, 0 args: )\r\n" + frozen + "(function returned 0x0000)\r\n",
         "[Input string...] name?\nzlkrun: time limit of 0.2 s reached at ip 0x0002\n"},
        {"serial wait without limit", "call.zlasm",
         "initSimulationBatch() {} initSimulation() {} function0() { SerialWaitLine(0); while (1) {} }",
         "(Program started.)\r\n" + hooks + "($fn 0 call, 0 args: )\r\n" + frozen + "(function returned 0x0000)\r\n",
         "zlkrun: time limit of 0.2 s reached at ip 0x0002\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        write("t.esc", c.script);
        Running run(dir, {"--max-steps", "0", "--timeout", "0.2", "--script", "t.esc", c.program});
        EXPECT_EQ(run.finish(), 3);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(zelkor::test::readFile(dir / "err.txt"), c.err);
    }
}

TEST_F(Zlkrun, CompiledExampleWithItsTestScript)
{
    ConsoleResult compiled =
        shell(std::string("cp ") + ZLK_EXAMPLES_DIR + "/primes.zlk . && " + ZLKCOMP_PATH + " primes.zlk");
    ASSERT_EQ(compiled.status, 0) << compiled.err;
    ConsoleResult r = zlkrun(std::string("--script ") + ZLK_EXAMPLES_DIR + "/primes.esc primes.hdr");
    EXPECT_EQ(r.status, 0) << r.err;
    std::string want = "(Program started.)\r\n(ESC script first-time initSimulationBatch() call)\r\n"
                       "(ESC script first-time initSimulation() call)\r\n";
    const int primes[] = {2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37, 41, 43, 47, 53, 59};
    for (int p : primes) {
        char word[8];
        std::snprintf(word, sizeof word, "%04X", p);
        want += std::string("($fn 0 call, 1 args: 0x") + word + ")\r\nprime " + std::to_string(p) +
                "\r\n(function returned 0x0000)\r\n";
    }
    // 17 primes summing to 440; checksum of "Zelkor" as sum * 31 + byte, 16 bits
    want += "($fn 1 call, 2 args: 0x0011, 0x256D)\r\ncount 17, sum 440, checksum 256d\r\n"
            "(function returned 0x0011)\r\n(Program stopped.)\r\n";
    EXPECT_EQ(r.out, want);
}

}  // namespace
