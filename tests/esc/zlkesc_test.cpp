// zlkesc end to end: which function runs, its arguments, Print output, the
// printed result and the exit statuses.
#include "ConsoleTest.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using zelkor::test::ConsoleResult;
using zelkor::test::readFile;

class Zlkesc : public zelkor::test::ConsoleTest {
protected:
    ConsoleResult zlkesc(const std::string &args) { return shell(std::string(ZLKESC_PATH) + " " + args); }
};

TEST_F(Zlkesc, RunsMainByDefault)
{
    write("t.esc", "other() { return 1; }\nmain() { return 6 * 7; }\n");
    ConsoleResult r = zlkesc("t.esc");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "42\n");
    EXPECT_EQ(r.err, "");
}

TEST_F(Zlkesc, RunsTheNamedFunctionWithNumbers)
{
    write("t.esc", "main() { return 0; }\nadd(a, b) { return a + b; }\nscale(x) { return x * 1000; }\n"
                   "none() { return 9; }\n");
    struct Case {
        const char *args;
        const char *out;
    };
    const Case cases[] = {
        {"t.esc add 2 3.5", "5.5\n"},
        {"t.esc add 0.1 0.2", "0.3\n"},
        {"t.esc scale 1e3", "1000000\n"},
        {"t.esc none", "9\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args);
        ConsoleResult r = zlkesc(c.args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.out);
    }
}

TEST_F(Zlkesc, PrintsAndFormatsTheResult)
{
    struct Case {
        const char *script;
        const char *out;
    };
    const Case cases[] = {
        {"main() { Print(\"hi \"); Print(3); Print(\"\\n\"); return 1; }", "hi 3\n1\n"},
        {"main() { Print(1 / 3); Print(\"|\"); Print(1e20); Print(\"|\"); Print(-0.5); Print(\"|\"); return 0; }",
         "0.3333333333|1e+20|-0.5|0\n"},
        {"main() { Print(1234567890123); return \"\"; }", "1.23456789e+12\n"},
        {"main() { return \"abc\"; }", "abc\n"},
        {"main() { return 1 / 4; }", "0.25\n"},
        {"main() { return sqrt(16) + count([1, 2]); }", "6\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.script);
        write("p.esc", c.script);
        ConsoleResult r = zlkesc("p.esc");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.out);
    }
}

TEST_F(Zlkesc, ScriptErrorsGoToStandardError)
{
    const char *scripts[] = {
        "main() { return 1 / 0; }",
        "main() { return 1; ",
        "main() { x = [1]; return x[5]; }",
        "main() { return missing(); }",
    };
    for (const char *script : scripts) {
        SCOPED_TRACE(script);
        write("e.esc", script);
        ConsoleResult r = zlkesc("e.esc");
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err, "");
        EXPECT_EQ(r.out, "");
    }
    write("e.esc", "main() { return 1 / 0; }");
    EXPECT_NE(zlkesc("e.esc").err.find("divide by zero"), std::string::npos);

    // a function that is not there, or the wrong number of arguments
    write("f.esc", "main() { return 1; } add(a, b) { return a + b; }");
    EXPECT_EQ(zlkesc("f.esc nothing").status, 1);
    EXPECT_EQ(zlkesc("f.esc add 1").status, 1);
    EXPECT_EQ(zlkesc("f.esc main 1").status, 1);
}

TEST_F(Zlkesc, MissingFileAndUsage)
{
    ConsoleResult missing = zlkesc("no-such-file.esc");
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err, "");
    EXPECT_EQ(missing.out, "");

    ConsoleResult usage = zlkesc("");
    EXPECT_EQ(usage.status, 2);
    EXPECT_NE(usage.err, "");

    write("t.esc", "add(a, b) { return a + b; }");
    EXPECT_EQ(zlkesc("t.esc add 1 two").status, 2);
}

// Files that are not regular files are refused with the read message, without
// waiting for a writer on a FIFO.
TEST_F(Zlkesc, InputThatIsNoRegularFile)
{
    fs::create_directory(dir / "d.esc");
    ASSERT_EQ(::mkfifo((dir / "f.esc").c_str(), 0600), 0);
    struct Case {
        const char *args, *err;
    } cases[] = {
        {"d.esc", "zlkesc: cannot read d.esc: Is a directory\n"},
        {"f.esc", "zlkesc: cannot read f.esc: not a regular file\n"},
        {"missing.esc", "zlkesc: cannot read missing.esc: No such file or directory\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args);
        ConsoleResult r = shell("timeout 10 " + std::string(ZLKESC_PATH) + " " + c.args);
        EXPECT_EQ(r.status, 1);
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

// Running out of memory is a message and a failure, never an abort.
TEST_F(Zlkesc, OutOfMemory)
{
    ZLK_SKIP_UNDER_SANITIZERS();
    // Many small statements: their syntax tree does not fit in the limit
    // below, though the text does.
    std::string text = "main() {\n";
    text.reserve(8 << 20);
    while (text.size() < (8 << 20))
        text += "x=y+1;y=x;\n";
    write("many.esc", text + "return 1; }\n");
    ConsoleResult r = shell("ulimit -v 60000 && " + std::string(ZLKESC_PATH) + " many.esc");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("out of memory"), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}

// The syntax tree takes a few times the size of the script, not tens of
// times: 2 MB of small statements run within 80 MB of address space (the
// program itself takes about 25 MB of it).
TEST_F(Zlkesc, MemoryStaysInProportionToTheScript)
{
    ZLK_SKIP_UNDER_SANITIZERS();
    std::string text = "main() {\ny = 0;\n";
    text.reserve(2 << 20);
    int statements = 0;
    while (text.size() < (2 << 20)) {
        text += "x=y+1;y=x;\n";
        statements += 2;
    }
    write("many.esc", text + "return y; }\n");
    ConsoleResult r = shell("ulimit -v 80000 && " + std::string(ZLKESC_PATH) + " many.esc");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, std::to_string(statements / 2) + "\n");
}

// Standard output that cannot take the text is a failure with a message,
// also when the reader has gone away (no silent death by SIGPIPE).
TEST_F(Zlkesc, StandardOutputFailures)
{
    // More text than a pipe holds, so a reader that never reads fails the write.
    write("p.esc", "main() { for (i = 0; i < 20000; i++) Print(\"0123456789\"); return 1; }");
    write("one.esc", "main() { return 1; }");
    const std::string zlk = ZLKESC_PATH;
    struct Case {
        const char *name;
        std::string command;
    } cases[] = {
        {"result to a full device", "( " + zlk + " one.esc >/dev/full 2>e.txt; echo $? >s.txt )"},
        {"printed text to a full device", "( " + zlk + " p.esc >/dev/full 2>e.txt; echo $? >s.txt )"},
        {"printed text to a closed pipe", "( " + zlk + " p.esc 2>e.txt; echo $? >s.txt ) | true"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(dir / "e.txt");
        shell(c.command);
        EXPECT_EQ(readFile(dir / "s.txt"), "1\n");
        std::string err = readFile(dir / "e.txt");
        EXPECT_EQ(err.rfind("zlkesc: cannot write standard output: ", 0), 0u) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    }
}

// Bytes of the input quoted in a message are shown as escapes: a NUL does not
// cut the message short.
TEST_F(Zlkesc, MessagesQuoteInputPrintably)
{
    using namespace std::string_literals;
    write("n.esc", "main() { a\0b = 1; }"s);
    ConsoleResult r = zlkesc("n.esc");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "n.esc(1): unexpected character '\\x00'\n");

    write("t.esc", "main() { return 1; }");
    r = shell(std::string(ZLKESC_PATH) + " t.esc \"$(printf 'a\\033b')\"");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "zlkesc: no function 'a\\x1Bb' in t.esc\n");
}

}  // namespace
