// zlkesc end to end: which function runs, its arguments, Print output, the
// printed result and the exit statuses.
#include "ConsoleTest.h"

#include <gtest/gtest.h>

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

}  // namespace
