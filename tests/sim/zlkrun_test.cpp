// zlkrun end to end: programs of the three kinds, the simulation log on
// standard output, faults, iterations and limits, and the compiled example
// with its test script.
#include "ConsoleTest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using zelkor::test::ConsoleResult;

class Zlkrun : public zelkor::test::ConsoleTest {
protected:
    ConsoleResult zlkrun(const std::string &args) { return shell(std::string(ZLKRUN_PATH) + " " + args); }
    void image(const std::string &name, const std::vector<uint8_t> &bytes)
    {
        write(name, std::string(bytes.begin(), bytes.end()));
    }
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
