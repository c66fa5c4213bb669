// zlkrun in batches against zlkrun --single-tick: every example, fault,
// limit and script case gives the same standard output, standard error and
// exit status both ways.
#include "ConsoleTest.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using zelkor::test::ConsoleResult;

// Each test writes its inputs with write() and starts zlkrun through shell(), mostly by way of
// same(), so one set of files feeds both modes of a run.
class ZlkrunBatch : public zelkor::test::ConsoleTest {
protected:
    // Runs `args` both ways (with `input` on standard input) and expects the
    // same; answers the batch run's result for further checks.
    ConsoleResult same(const std::string &args, const std::string &input = "")
    {
        // The input goes to a file rather than a pipe so both runs read the same bytes from the
        // start; it is written even when empty so that the <in.txt redirection always finds a
        // file.
        write("in.txt", input);
        ConsoleResult batch = shell(std::string(ZLKRUN_PATH) + " " + args + " <in.txt");
        // The only difference from the batch command is the option placed before `args`, so every
        // option in `args` applies to both runs.
        ConsoleResult single = shell(std::string(ZLKRUN_PATH) + " --single-tick " + args + " <in.txt");
        // EXPECT rather than ASSERT: every mismatch among output, error and status is reported,
        // and the batch result is still returned for the caller's checks.
        EXPECT_EQ(batch.out, single.out);
        EXPECT_EQ(batch.err, single.err);
        EXPECT_EQ(batch.status, single.status);
        // Because the statuses were compared above, a caller's status check on this result holds
        // for the single-tick run as well.
        return batch;
    }
};

// i = 0; do i++ while (i < 100); return: 802 instructions.
const char *const kLoop100 =
    "$symbol main\npushz_1\npushlv_0\npushi_p1\nadd\npoplv_0\npushlv_0\npush8u 100\ncl\nrjif8 -8\nret\n";

// Twenty times i = 0 .. 10000 (1 600 202 instructions, more than one batch),
// then fn0: 1600202 mod 65536 = 27338.
const char *const kLongThenCall = "$symbol main\npushz_2\npushlv_1\npushi_p1\nadd\npoplv_1\npushi_p0\npoplv_0\n"
                                  "pushlv_0\npushi_p1\nadd\npoplv_0\npushlv_0\npush16s 10000\ncl\nrjif8 -9\n"
                                  "pushlv_1\npush8u 20\ncl\nrjif8 -21\npushi_p0\nfn0\nret\n";

// The hooks and handlers print the opcode counter, ip, sp and iteration into standard output, so
// any drift in these between batch and single-tick runs shows up in the output that same()
// compares; function0 answers the counter, function1 triples its argument and function2 hands it
// back.
const char *const kCounterScript =
    "initSimulationBatch() { Print(\"batch\\r\\n\"); } initSimulation() { Print(\"run \" + to_string(GetIter()) + "
    "\"\\r\\n\"); }\n"
    "say(n, a) { Print(\"fn\" + to_string(n) + \"(\" + to_string(a) + \") at \" + to_string(GetOpcodeCounter()) + "
    "\" ip \" + to_string(GetIP()) + \" sp \" + to_string(GetSP()) + \" itr \" + to_string(GetIter()) + \"\\r\\n\"); }\n"
    "function0() { say(0, 0); return GetOpcodeCounter(); }\n"
    "function1(a) { say(1, a); return a * 3; }\n"
    "function2(a) { say(2, a); return a; }\n";

TEST_F(ZlkrunBatch, ProgramsAndFaults)
{
    write("t.esc", kCounterScript);
    // The raw-image case passes only p.bin on the command line; this list beside it puts main at
    // 0x0003 and helper at 0x0000.
    write("p.sym", "0000 helper (code)\r\n0003 main (code)\r\n0006 _end (other)\r\n");
    // The bytes are built with char() so that values above 0x7F fit into a std::string.
    std::string bin = {char(0x9C), char(0x9C), char(0x9C), char(0x90), char(0xB2), char(0x9B)};
    write("p.bin", bin);
    struct Case {
        const char *name;
        const char *program;  // written to f.zlasm; empty: the options name the program
        const char *options;
        int status;
    } cases[] = {
        {"loop without script", kLoop100, "", 0},
        {"loop with script", kLoop100, "--script t.esc", 0},
        {"raw image and symbol list", "", "--script t.esc p.bin", 0},
        {"long loop, then a call", kLongThenCall, "--script t.esc", 0},
        {"calls in a loop", "$symbol main\npush8u 5\nbury_0\npushi_p1\nfn1\npop\npushi_p1\nsub\nbury_0\nrjif8 -7\nret\n",
         "--script t.esc", 0},
        {"data read beyond RAM", "$symbol main\nld16s_a16 0x0100\nret\n", "", 1},
        {"a larger RAM passes", "$symbol main\nld16s_a16 0x0100\npop\nret\n", "--ram-size 1024", 0},
        {"word read across the RAM end", "$symbol main\npushi_p0\nfn0\nld16s_a16 0x00ff\nret\n", "--script t.esc", 1},
        {"data write beyond RAM", "$symbol main\npushi_p2\nst8u_a16 0x0200\nret\n", "", 1},
        {"stack below address 0", "$symbol main\npushz_8\npushz_8\nrjmp8 -2\n", "--ram-size 40", 1},
        {"image of the program size", "$symbol main\nret\n", "--pgm-size 1", 1},
        {"code fetch beyond the program size", "$symbol main\npush16s 2000\njmp\n", "", 1},
        {"jump onto an operand byte", "$symbol main\npushi_p0\nfn0\npush16s 3\njmp\n", "--script t.esc", 1},
        {"branch onto an operand byte", "$symbol main\npush8u 3\npushi_p1\nrjif8 -2\nret\n", "", 1},
        {"call onto an operand byte", "$symbol main\npushi_p0\nrcall8 1\nret\n", "", 1},
        {"past the image into zeroed code", "$symbol main\npush16s 100\njmp\n", "", 1},
        {"division by zero", "$symbol main\npushi_p1\npushi_p0\ndiv\nret\n", "", 1},
        {"modulo by zero after a call", "$symbol main\npush8u 9\npushi_p1\nfn2\npushi_p0\nmod\nret\n", "--script t.esc",
         1},
        {"division by zero ends the run before a range error", "$symbol main\npushi_p1\npushi_p0\ndiv\nld8u_a16 0x0300\nret\n",
         "", 1},
        {"fault in every iteration", "$symbol main\npushi_p0\nfn0\npushi_p1\npushi_p0\ndiv\nret\n",
         "--script t.esc --iterations 3", 1},
        {"iterations with auto-restart", "$symbol main\npushi_p0\npushi_p1\nfn1\npop\npushi_p0\nfn0\nret\n",
         "--script t.esc --iterations 4", 0},
        {"iterations of a long run", kLongThenCall, "--script t.esc --iterations 2", 0},
        {"script with a syntax error", "$symbol main\npushi_p0\nfn0\nret\n", "--script bad.esc", 0},
    };
    // The unbalanced parenthesis makes the script fail to parse, yet that case expects status 0,
    // so a broken script does not end the run; both modes must log the same result.
    write("bad.esc", "function0( { return 1; }");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string args = c.options;
        // An empty program string means no f.zlasm is written or named, so the options alone name
        // what runs. Otherwise f.zlasm is overwritten for each case.
        if (*c.program) {
            write("f.zlasm", c.program);
            args += " f.zlasm";
        }
        // No input, so in.txt is empty for every case.
        ConsoleResult r = same(args);
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        // Faulting cases (status 1) must still end their log with the stop line.
        EXPECT_TRUE(r.out.ends_with("(Program stopped.)\r\n")) << r.out;
    }
}

// The call to fn0 comes after more than one batch, so the counter the script reads must match the
// single-tick count: 1 600 202 − 24 × 65 536 = 27 338.
TEST_F(ZlkrunBatch, ScriptSeesTheCounterAcrossBatches)
{
    write("t.esc", kCounterScript);
    write("f.zlasm", kLongThenCall);
    ConsoleResult r = same("--script t.esc f.zlasm");
    // The space after "25" keeps a longer ip such as 250 from matching.
    EXPECT_NE(r.out.find("fn0(0) at 27338 ip 25 "), std::string::npos) << r.out;
}

// The step limit counts the same instructions and names the same ip: below,
// at and beyond a program's length (802), across a batch, on an endless loop.
TEST_F(ZlkrunBatch, StepLimits)
{
    write("loop.zlasm", kLoop100);
    write("endless.zlasm", "$symbol main\npushi_p1\npop\nrjmp8 -2\n");
    write("long.zlasm", kLongThenCall);
    // The loop program finishes when the limit equals its 802 instructions but not with one fewer,
    // and 0 lets it finish. The endless program stops for every limit. The long program finishes
    // with 1 600 204 but not 1 600 203, so steps are counted the same way across batch boundaries.
    struct Case {
        const char *program;
        const char *steps;
        int status;
    } cases[] = {
        {"loop.zlasm", "1", 3},       {"loop.zlasm", "2", 3},        {"loop.zlasm", "7", 3},
        {"loop.zlasm", "801", 3},     {"loop.zlasm", "802", 0},      {"loop.zlasm", "803", 0},
        {"loop.zlasm", "0", 0},       {"endless.zlasm", "1000", 3},  {"endless.zlasm", "1048575", 3},
        {"endless.zlasm", "1048576", 3}, {"endless.zlasm", "1048577", 3}, {"long.zlasm", "1600204", 0},
        {"long.zlasm", "1600203", 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.program) + " --max-steps " + c.steps);
        ConsoleResult r = same(std::string("--max-steps ") + c.steps + " " + c.program);
        EXPECT_EQ(r.status, c.status) << r.err;
        if (c.status == 3) {
            // rfind with position 0 is a prefix test: the message must begin with the limit and
            // the ip.
            EXPECT_EQ(r.err.rfind(std::string("zlkrun: step limit of ") + c.steps + " reached at ip 0x", 0), 0u)
                << r.err;
        }
    }
    // Hand-checked: after 7 instructions of the loop cl at 0x0008 is next;
    // the endless loop is at 0x0001 after 3k + 1 of them.
    EXPECT_EQ(same("--max-steps 7 loop.zlasm").err, "zlkrun: step limit of 7 reached at ip 0x0008\n");
    // This goes through same(), so the single-tick run must stop on the same ip as well.
    EXPECT_EQ(same("--max-steps 1048576 endless.zlasm").err,
              "zlkrun: step limit of 1048576 reached at ip 0x0001\n");  // 1048576 = 3 * 349525 + 1
}

TEST_F(ZlkrunBatch, CompiledExampleAndSquares)
{
    // The example is compiled inside the test folder so that primes.hdr appears there; the ASSERT
    // stops the test because the later runs need that file.
    ConsoleResult compiled =
        shell(std::string("cp ") + ZLK_EXAMPLES_DIR + "/primes.zlk . && " + ZLKCOMP_PATH + " primes.zlk");
    ASSERT_EQ(compiled.status, 0) << compiled.err;
    EXPECT_EQ(same(std::string("--script ") + ZLK_EXAMPLES_DIR + "/primes.esc primes.hdr").status, 0);
    // A second iteration must also agree in both modes.
    EXPECT_EQ(same(std::string("--iterations 2 --script ") + ZLK_EXAMPLES_DIR + "/primes.esc primes.hdr").status, 0);

    write("t.esc", kCounterScript);
    ConsoleResult squares = shell(std::string("cp ") + ZLK_EXAMPLES_DIR + "/squares.bin .");
    ASSERT_EQ(squares.status, 0);
    ConsoleResult r = same("--script t.esc squares.bin");
    EXPECT_EQ(r.status, 0);
    // This call line must appear in the log of the squares image run with the counter script.
    EXPECT_NE(r.out.find("($fn 2 call, 1 args: 0x0078)"), std::string::npos) << r.out;
}

TEST_F(ZlkrunBatch, DialogsReadTheSameInput)
{
    // The program calls fn1 twice; each call reads one line as a number and then shows the counter
    // in a prompt.
    write("p.zlasm", "$symbol main\npushi_p0\nfn1\npushi_p0\nfn1\nret\n");
    write("t.esc", "initSimulation() {} initSimulationBatch() {}\n"
                   "function1() { n = InputInt(\"number?\"); PromptOK(\"at \" + to_string(GetOpcodeCounter())); "
                   "return n; }");
    // The first call takes 5 and the second takes 6, so the check on 0x0006 below shows that both
    // modes consume the lines in the same order.
    ConsoleResult r = same("--script t.esc p.zlasm", "5\n6\n");
    EXPECT_NE(r.out.find("(function returned 0x0006)"), std::string::npos) << r.out;
    // The prompt text is expected on standard error, not in the log.
    EXPECT_NE(r.err.find("at 3"), std::string::npos) << r.err;
}

// Both usage texts must name the option: the long one from --help on standard output with status
// 0, and the short one on standard error with status 2. Their column widths differ.
TEST_F(ZlkrunBatch, UsageNamesTheSingleTickOption)
{
    ConsoleResult r = shell(std::string(ZLKRUN_PATH) + " --help");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("--single-tick        run one instruction per tick (slow; for comparison)"),
              std::string::npos)
        << r.out;
    ConsoleResult usage = shell(ZLKRUN_PATH);  // no program: the short usage on standard error
    EXPECT_EQ(usage.status, 2);
    EXPECT_NE(usage.err.find("--single-tick  run one instruction per tick (slow; for comparison)"), std::string::npos)
        << usage.err;
}

}  // namespace
