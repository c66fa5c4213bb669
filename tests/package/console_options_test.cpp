// --help and --version of every console program: both print to standard
// output and end with status 0, a failed write is reported; any other use of
// those words keeps each program's own usage handling (zlkcomp2's usage line
// and status 1 above all, as its command line is fixed).
#include "ConsoleTest.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using zelkor::test::ConsoleResult;

// A program's name, which must start its version line and usage text, and the path of its built
// executable.
struct Program {
    const char *name, *path;
};
// Every console program that HelpAndVersion checks, each found through its path macro.
const Program kPrograms[] = {
    {"zlkcomp2", ZLKCOMP_PATH}, {"zlkasm", ZLKASM_PATH},     {"zlkesc", ZLKESC_PATH},
    {"zlkrun", ZLKRUN_PATH},    {"zlkbuild", ZLKBUILD_PATH},
};

class ConsoleOptions : public zelkor::test::ConsoleTest {};

TEST_F(ConsoleOptions, HelpAndVersion)
{
    for (const Program &p : kPrograms) {
        SCOPED_TRACE(p.name);
        // The version output must be exactly the name, a space, ZLK_EXPECTED_VERSION and a
        // newline, with nothing on standard error.
        ConsoleResult version = shell(std::string(p.path) + " --version");
        EXPECT_EQ(version.status, 0);
        EXPECT_EQ(version.out, std::string(p.name) + " " ZLK_EXPECTED_VERSION "\n");
        EXPECT_EQ(version.err, "");

        ConsoleResult help = shell(std::string(p.path) + " --help");
        EXPECT_EQ(help.status, 0);
        EXPECT_TRUE(help.out.starts_with(std::string("Usage: ") + p.name + " ")) << help.out;
        EXPECT_NE(help.out.find("--version"), std::string::npos) << help.out;
        EXPECT_EQ(help.err, "");

        for (const char *option : {"--help", "--version"}) {
            // /dev/full makes the write fail. Each program must notice this and end with status 1
            // and a message prefixed with its own name.
            ConsoleResult full = shell("{ '" + std::string(p.path) + "' " + option + " >/dev/full; }");
            EXPECT_EQ(full.status, 1) << option;
            EXPECT_TRUE(full.err.starts_with(std::string(p.name) + ": cannot write standard output: ")) << full.err;
        }
    }
}

TEST_F(ConsoleOptions, OtherUsesKeepTheUsageErrors)
{
    // zlkcomp2's usage line names the path it was run by, not its bare name.
    const std::string compilerUsage = std::string("Usage: ") + ZLKCOMP_PATH + " [filename].zlk\n";
    struct Case {
        std::string command;
        int status;
        std::string err;  // empty: any message
    } cases[] = {
        {std::string(ZLKCOMP_PATH) + " -h", 1, compilerUsage},
        {std::string(ZLKCOMP_PATH) + " -v", 1, compilerUsage},
        {std::string(ZLKCOMP_PATH) + " --help a.zlk", 1, compilerUsage},
        {std::string(ZLKCOMP_PATH) + " --version --help", 1, compilerUsage},
        {std::string(ZLKCOMP_PATH) + " --HELP", 1, compilerUsage},
        {std::string(ZLKASM_PATH) + " --version a.zlasm", 2, ""},
        {std::string(ZLKESC_PATH) + " --version a.esc", 2, ""},
        {std::string(ZLKBUILD_PATH) + " --help a.zlkprj", 2, ""},
        {std::string(ZLKBUILD_PATH) + " -h", 2, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.command);
        ConsoleResult r = shell(c.command);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, "");
        // An empty expected message accepts any text that begins with "usage: ", as the zlkasm,
        // zlkesc and zlkbuild cases, with status 2, expect.
        if (c.err.empty())
            EXPECT_TRUE(r.err.starts_with("usage: ")) << r.err;
        else
            EXPECT_EQ(r.err, c.err);
    }
}

}  // namespace
