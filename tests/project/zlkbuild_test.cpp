// zlkbuild end to end: the real program with the tools beside it, on the
// example project and on small projects of its own.
#include "ConsoleTest.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;
using zelkor::test::ConsoleResult;

// The folder holding the zlkbuild binary, with a trailing slash; the expected output names the
// tools as kBinFolder + "toolchain/...", so these tests need the toolchain beside the program.
const std::string kBinFolder = fs::path(ZLKBUILD_PATH).parent_path().string() + "/";

class Zlkbuild : public zelkor::test::ConsoleTest {
protected:
    // Only the program path is single-quoted, so blanks in it survive the shell; args are passed
    // as they stand, so a test quotes its own arguments when they hold blanks.
    ConsoleResult zlkbuild(const std::string &args) { return shell(std::string("'") + ZLKBUILD_PATH + "' " + args); }

    // The example project copied to `folder` (relative to the test's folder).
    fs::path copyExample(const std::string &folder)
    {
        fs::path target = dir / folder;
        // fs::copy creates only the last folder of a missing target, so nested targets such as "my
        // projects/blinky copy" need their parents made first.
        fs::create_directories(target);
        // A recursive copy of a folder into an existing folder copies its contents, so
        // blinky.zlkprj lands directly in target.
        fs::copy(fs::path(ZLK_EXAMPLES_DIR) / "blinky", target, fs::copy_options::recursive);
        return target;
    }
};

TEST_F(Zlkbuild, BuildsTheExampleProject)
{
    fs::path project = copyExample("blinky");
    ConsoleResult r = zlkbuild("blinky/blinky.zlkprj");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    std::string mainFolder = project.string() + "/";
    // Output lines end in "\r\n", and the preprocessor runs from the project folder with -o
    // pointing into its build folder.
    EXPECT_TRUE(r.out.starts_with("Scanning for .zlc files...\r\nFile #1: main.zlc\r\nBuild point is: " + mainFolder +
                                  "main.zlc\r\nLocal preprocess dir is: " + mainFolder + "\r\n\"" + kBinFolder +
                                  "toolchain/zlkcpp2\" -w -nostdinc -o\"" + mainFolder + "build/main.zlkprep\" main.zlc\r\n"))
        << r.out;
    // The utilization line is checked against the real size of the built main.bin, out of 4096
    // bytes.
    std::string size = std::to_string(fs::file_size(project / "build/main.bin"));
    EXPECT_NE(r.out.find("Code space utilization: " + size + "/4096 bytes ("), std::string::npos) << r.out;
    EXPECT_TRUE(r.out.ends_with("Success.\r\n")) << r.out;
    EXPECT_TRUE(fs::exists(project / "build/main.hdr"));
}

TEST_F(Zlkbuild, FolderNamesWithBlanks)
{
    fs::path project = copyExample("my projects/blinky copy");
    // The quotes make the shell pass the path with its blanks as one argument.
    ConsoleResult r = zlkbuild("'my projects/blinky copy/blinky.zlkprj'");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Local compile dir is: " + project.string() + "/build/\r\n\"" + kBinFolder +
                         "toolchain/zlkcomp2\" main.zlk\r\n"),
              std::string::npos)
        << r.out;
    EXPECT_TRUE(fs::exists(project / "build/main.bin"));
}

TEST_F(Zlkbuild, MappedErrorFailsTheBuild)
{
    write("main.zlc", "#include \"lib.zli\"\nfunction main() { }\n");
    write("lib.zli", "function helper() {\n    return 1 +;\n}\n");
    write("bad.zlkprj", "NUMFILES = 2\r\nFILE0 = main.zlc\r\nFILE1 = lib.zli\r\n");
    ConsoleResult r = zlkbuild("bad.zlkprj");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "");
    std::string verify;
    // Each of these outputs is reported as failed, while main.zlk and main.zlkprep are reported as
    // created.
    for (const char *ext : {".ast", ".bin", ".dbg", ".hdr", ".ihx", ".sym"})
        verify += "Error: Creation of " + (dir / "build/main").string() + ext + " failed.\r\n";
    verify += "Created " + (dir / "build/main.zlk").string() + " successfully.\r\n";
    verify += "Created " + (dir / "build/main.zlkprep").string() + " successfully.\r\n";
    EXPECT_TRUE(r.out.ends_with("Parser error in line 7: syntax error\n\r\n" + verify +
                                "Parser error in file \"lib.zli\", line 2: syntax error\nBuild failed.\r\n"))
        << r.out;
}

TEST_F(Zlkbuild, LoadWarningsOnStandardError)
{
    write("main.zlc", "function main() { }\n");
    // A project naming a missing file still builds with status 0; the warning goes to standard
    // error only.
    write("p.zlkprj", "NUMFILES = 2\r\nFILE0 = main.zlc\r\nFILE1 = gone.zli\r\n");
    ConsoleResult r = zlkbuild("p.zlkprj");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.err, "Warning: could not find file: gone.zli! File has been discarded.\n");
}

TEST_F(Zlkbuild, NoMainFileFails)
{
    // An empty project lists no .zlc file, so the build stops with status 1 before any tool runs.
    write("p.zlkprj", "");
    ConsoleResult r = zlkbuild("p.zlkprj");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Scanning for .zlc files...\r\nError: No .zlc files found!\r\nBuild failed.\r\n");
}

TEST_F(Zlkbuild, UsageAndMissingProject)
{
    struct Case {
        const char *args;
        const char *errStart;
    } cases[] = {
        {"", "usage: zlkbuild PROJECT.zlkprj"},
        {"a.zlkprj b.zlkprj", "usage: zlkbuild PROJECT.zlkprj"},
        {"-h", "usage: zlkbuild PROJECT.zlkprj"},
        {"none.zlkprj", "zlkbuild: no project file none.zlkprj"},
        {". ", "zlkbuild: no project file ."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args);
        ConsoleResult r = zlkbuild(c.args);
        // Usage errors and a missing project both give status 2 with nothing on standard output;
        // only the start of standard error is checked.
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(r.err.starts_with(c.errStart)) << r.err;
    }
}

TEST_F(Zlkbuild, UnwritableStandardOutput)
{
    write("p.zlkprj", "");
    // Every write to /dev/full fails, so the program has to notice its failed standard output and
    // exit with 1.
    ConsoleResult r = shell(std::string("{ '") + ZLKBUILD_PATH + "' p.zlkprj >/dev/full; }");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.starts_with("zlkbuild: cannot write standard output: ")) << r.err;
}

}  // namespace
