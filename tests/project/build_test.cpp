// The build with the real preprocessor and compiler on small projects: the
// whole log of a success, each way a build fails, and the code-space report.
#include "BuildRecorder.h"
#include "ProjectFixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <utility>

namespace {

using namespace zelkor::project;
namespace fs = std::filesystem;

const std::string kProgramFolder = ZLK_PROGRAM_FOLDER;  // ends with '/', holds toolchain/
// The 52 dashes that frame the code-space line in a successful build's log.
const std::string kRule(52, '-');

class BuildTest : public zelkor::test::TempFolderTest {
protected:
    zelkor::test::RecordingDialogs dialogs;
    // Held through a pointer so that tests with several cases can start each case with a fresh
    // Project bound to the same dialogs recorder.
    std::unique_ptr<Project> owned = std::make_unique<Project>(dialogs);
    Project &project() { return *owned; }
    zelkor::test::RecordingHost host;
    PreprocessorOutput preprocessed;
    // The program folder plus the preprocessor and compiler paths relative to it. Tests replace
    // either path, or the folder, with scripts of their own.
    BuildTools tools{kProgramFolder, "toolchain/zlkcpp2", "toolchain/zlkcomp2"};

    // Writes the files and a project listing them in this order.
    void makeProject(const std::vector<std::pair<std::string, std::string>> &files, int pgmSize = 4096)
    {
        // Project files use CRLF line ends. For example, two files give "TARGET_PGM_SIZE = 4096",
        // a blank line, "NUMFILES = 2", then FILE0 and FILE1 lines in the given order.
        std::string text = "TARGET_PGM_SIZE = " + std::to_string(pgmSize) + "\r\n\r\nNUMFILES = " +
                           std::to_string(files.size()) + "\r\n";
        for (size_t i = 0; i < files.size(); ++i) {
            write(files[i].first, files[i].second);
            text += "FILE" + std::to_string(i) + " = " + files[i].first + "\r\n";
        }
        write("p.zlkprj", text);
        project().LoadProject(base + "p.zlkprj");
        ASSERT_EQ(project().files().size(), files.size());
        // Each line count is the newline count plus one, indexed like the project entries that
        // openProjectEntry receives. kKilobyte, one line ending in a newline, counts 2.
        for (size_t i = 0; i < files.size(); ++i)
            host.fileLines.push_back(
                static_cast<int>(std::count(files[i].second.begin(), files[i].second.end(), '\n')) + 1);
    }

    // Runs the real BuildCommand. preprocessed receives the preprocessor's result, and host
    // records every log line and editor call.
    bool build() { return BuildCommand(project(), tools, preprocessed, host); }

    // Build outputs are the title plus an extension in the build folder beside the project file.
    std::string out(const std::string &name) { return base + "build/" + name; }

    // The log from "Local preprocess dir" to the compiler's output, when both tools print nothing.
    std::string toolLines(const std::string &title, const std::string &mainName)
    {
        // Each command line is followed by the tool's output and a CRLF, so silent tools leave an
        // empty line. CompilerErrorIsMapped cuts the final CRLF off to put the compiler's message
        // there.
        return "Local preprocess dir is: " + base + "\r\n\"" + kProgramFolder + "toolchain/zlkcpp2\" -w -nostdinc -o\"" +
               out(title + ".zlkprep") + "\" " + mainName + "\r\n\r\n" + out(title + ".zlkprep") +
               " was generated successfully.\r\n" + out(title + ".zlk") + " was saved successfully.\r\n" +
               "Local compile dir is: " + base + "build/\r\n\"" + kProgramFolder + "toolchain/zlkcomp2\" " + title +
               ".zlk\r\n\r\n";
    }

    // One line per extension, in kBuildOutputExtensions order. Extensions listed in missing get
    // the failure line instead of the success line.
    std::string verifyLines(const std::string &title, const std::vector<std::string> &missing = {})
    {
        std::string text;
        for (const char *ext : kBuildOutputExtensions) {
            std::string file = out(title + ext);
            bool gone = std::find(missing.begin(), missing.end(), ext) != missing.end();
            text += gone ? "Error: Creation of " + file + " failed.\r\n" : "Created " + file + " successfully.\r\n";
        }
        return text;
    }

    // A build that reaches the tools ends with the current directory in the program folder.
    // equivalent compares the real files, so a trailing slash does not matter.
    bool inProgramFolder() { return fs::equivalent(fs::current_path(), kProgramFolder); }

    // A program folder of this test's own, with the real tools linked in and
    // `name` a shell script with `body`.
    void fakeTool(const std::string &name, const std::string &body)
    {
        // The real preprocessor and compiler are linked in, so only the named script differs from
        // the usual toolchain.
        fs::create_directories(dir / "prog/toolchain");
        fs::create_symlink(kProgramFolder + "toolchain/zlkcpp2", dir / "prog/toolchain/zlkcpp2");
        fs::create_symlink(ZLKCOMP_PATH, dir / "prog/toolchain/zlkcomp2");
        write("prog/toolchain/" + name, "#!/bin/sh\n" + body);
        ::chmod((dir / "prog/toolchain" / name).c_str(), 0755);
        // From here on, the build runs its tools from this folder. The trailing slash matches the
        // form of kProgramFolder.
        tools.programFolder = base + "prog/";
    }
};

// One kilobyte of initialised array data, which appears as a 1024-byte main.bin.
const char *const kKilobyte = "array8u pad[1024] = {1};\n";

// The full log of a build whose main file includes a library: the scan, the tool lines, one line
// per created output, then the code-space report, where 1024 of 4096 bytes is 25 %.
TEST_F(BuildTest, SuccessLog)
{
    makeProject({{"lib.zli", kKilobyte}, {"main.zlc", "#include \"lib.zli\"\n"}});
    ASSERT_TRUE(build());
    EXPECT_EQ(host.log, "Scanning for .zlc files...\r\n"
                        "File #1: main.zlc\r\n"
                        "Build point is: " +
                            base + "main.zlc\r\n" + toolLines("main", "main.zlc") + verifyLines("main") + kRule +
                            "\r\n"
                            "Code space utilization: 1024/4096 bytes (25 %)\r\n" +
                            kRule + "\r\nSuccess.\r\n");
    EXPECT_EQ(fs::file_size(out("main.bin")), 1024u);
    EXPECT_EQ(host.clears, 1);
    EXPECT_EQ(host.handedFolder, base + "build/");
    EXPECT_TRUE(inProgramFolder());

    // The compiler input is the stripped text, which the Preprocessor output shows.
    EXPECT_EQ(read("build/main.zlk"), preprocessed.text);
    std::string prep = read("build/main.zlkprep");
    // lineCount must equal the .zlkprep file's newline count plus one, and the include's line
    // marker must be among the annotations.
    EXPECT_EQ(preprocessed.lineCount(), static_cast<size_t>(std::count(prep.begin(), prep.end(), '\n') + 1));
    EXPECT_NE(std::find(preprocessed.annotations.begin(), preprocessed.annotations.end(), "# 1 \"lib.zli\" 1"),
              preprocessed.annotations.end());
    EXPECT_NE(preprocessed.text.find("array8u pad[1024] = {1};\r\n"), std::string::npos);
}

// The first .zlc in project order is the main file, whatever the case of its extension or the
// blanks in its name. With two, a warning names File #1, and the syntax error in the unpicked
// a.zlc does not stop the build.
TEST_F(BuildTest, MainFileChoice)
{
    struct Case {
        const char *name;
        std::vector<std::pair<std::string, std::string>> files;
        std::string scanLines;
        std::string title;
    } cases[] = {
        {"the upper of two", {{"b.zlc", ""}, {"a.zlc", "syntax error here"}},
         "File #1: b.zlc\r\nFile #2: a.zlc\r\nWarning: Multiple .zlc files found. File #1 picked by default.\r\n", "b"},
        {"upper-case extension", {{"MAIN.ZLC", ""}, {"x.esc", ""}}, "File #1: MAIN.ZLC\r\n", "MAIN"},
        {"a name with blanks", {{"my main.zlc", kKilobyte}}, "File #1: my main.zlc\r\n", "my main"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty folder, a blank recorder and a new Project, so nothing
        // from the previous case's build carries over.
        fs::remove_all(dir);
        fs::create_directories(dir);
        host = {};
        owned = std::make_unique<Project>(dialogs);
        makeProject(c.files);
        EXPECT_TRUE(build()) << host.log;
        const std::string &mainName = c.files[0].first;
        EXPECT_TRUE(host.log.starts_with("Scanning for .zlc files...\r\n" + c.scanLines + "Build point is: " + base +
                                         mainName + "\r\n" + toolLines(c.title, mainName) + verifyLines(c.title)))
            << host.log;
    }
}

// A preprocessor script sleeps 0.3 s before running the real one. The build must call
// processEvents on the host while it waits.
TEST_F(BuildTest, WindowStaysLiveWhileAToolRuns)
{
    fakeTool("slow-cpp.sh", "sleep 0.3\nexec \"" + kProgramFolder + "toolchain/zlkcpp2\" \"$@\"\n");
    tools.preprocessorRelativeFp = "toolchain/slow-cpp.sh";
    makeProject({{"main.zlc", ""}});
    EXPECT_TRUE(build()) << host.log;
    EXPECT_GT(host.eventRounds, 0);
}

// Without a .zlc file the build stops after the scan and leaves the current directory where it
// was.
TEST_F(BuildTest, NoMainFile)
{
    makeProject({{"lib.zli", ""}, {"p.esc", ""}});
    fs::path before = fs::current_path();
    EXPECT_FALSE(build());
    EXPECT_EQ(host.log, "Scanning for .zlc files...\r\nError: No .zlc files found!\r\nBuild failed.\r\n");
    EXPECT_EQ(fs::current_path(), before);
}

// A folder named main.hdr cannot be cleaned as an old output. Cleaning goes through the extensions
// in order, stops at the first failure, and leaves main.ihx in place.
TEST_F(BuildTest, OutputThatCannotBeCleaned)
{
    makeProject({{"main.zlc", ""}});
    for (const char *name : {"build/main.ast", "build/main.bin", "build/main.dbg", "build/main.ihx"})
        write(name, "old");
    write("build/main.hdr/keep", "a folder in the way");
    EXPECT_FALSE(build());
    EXPECT_TRUE(host.log.ends_with("Build point is: " + base + "main.zlc\r\nCleaned " + out("main.ast") +
                                   ".\r\nCleaned " + out("main.bin") + ".\r\nCleaned " + out("main.dbg") +
                                   ".\r\nError: Could not clean " + out("main.hdr") + "!\r\nBuild failed.\r\n"))
        << host.log;
    EXPECT_TRUE(fs::exists(out("main.ihx")));  // the build ended at once
}

// Old outputs are removed before the tools run, so a build that fails at the preprocessor leaves
// none of them behind.
TEST_F(BuildTest, OldOutputsAreGoneAfterAFailedBuild)
{
    makeProject({{"main.zlc", ""}});
    std::string cleaned;
    for (const char *ext : kBuildOutputExtensions) {
        write(std::string("build/main") + ext, "old");
        cleaned += "Cleaned " + out(std::string("main") + ext) + ".\r\n";
    }
    // A preprocessor path that does not exist makes the tool fail to start.
    tools.preprocessorRelativeFp = "toolchain/no-such-preprocessor";
    EXPECT_FALSE(build());
    EXPECT_NE(host.log.find(cleaned + "Local preprocess dir is: "), std::string::npos) << host.log;
    for (const char *ext : kBuildOutputExtensions)
        EXPECT_FALSE(fs::exists(out(std::string("main") + ext))) << ext;
}

TEST_F(BuildTest, NoPreprocessedFile)
{
    makeProject({{"main.zlc", ""}});
    tools.preprocessorRelativeFp = "toolchain/no-such-preprocessor";
    EXPECT_FALSE(build());
    // A tool that cannot start writes nothing; the next step reports.
    EXPECT_TRUE(host.log.ends_with("Local preprocess dir is: " + base + "\r\n\"" + kProgramFolder +
                                   "toolchain/no-such-preprocessor\" -w -nostdinc -o\"" + out("main.zlkprep") +
                                   "\" main.zlc\r\n\r\nError: Preprocessed file at " + out("main.zlkprep") +
                                   " not found.\r\nBuild failed.\r\n"))
        << host.log;
    // Even after the failed step, the current directory ends in the program folder.
    EXPECT_TRUE(inProgramFolder());
}

TEST_F(BuildTest, CompilerInputThatCannotBeSaved)
{
    // The preprocessor works, then a folder takes the compiler input's place.
    fakeTool("cpp.sh", "\"" + kProgramFolder + "toolchain/zlkcpp2\" \"$@\" && mkdir -p build/main.zlk/keep\n");
    tools.preprocessorRelativeFp = "toolchain/cpp.sh";
    makeProject({{"main.zlc", ""}});
    EXPECT_FALSE(build());
    EXPECT_TRUE(host.log.ends_with(out("main.zlkprep") + " was generated successfully.\r\nError: Preprocessed file at " +
                                   out("main.zlk") + " could not be saved.\r\nBuild failed.\r\n"))
        << host.log;
}

TEST_F(BuildTest, CompilerErrorIsMapped)
{
    makeProject({{"main.zlc", "#include \"lib.zli\"\nfunction main() { }\n"},
                 {"lib.zli", "function helper() {\n    return 1 +;\n}\n"}});
    EXPECT_FALSE(build());
    // Preprocessed: 4 marker lines, the include's marker on line 5, then its lines: line 7 is lib.zli line 2.
    EXPECT_TRUE(host.log.ends_with(toolLines("main", "main.zlc").substr(0, toolLines("main", "main.zlc").size() - 2) +
                                   "Parser error in line 7: syntax error\n\r\n" +
                                   verifyLines("main", {".ast", ".bin", ".dbg", ".hdr", ".ihx", ".sym"}) +
                                   "Parser error in file \"lib.zli\", line 2: syntax error\nBuild failed.\r\n"))
        << host.log;
    EXPECT_EQ(host.opened, 1);
    EXPECT_EQ(host.caret, 1);
    EXPECT_EQ(host.breakMarkers, std::vector<int>{1});
    EXPECT_EQ(preprocessed.breakMarkers, std::set<int>{6});
    // A failed build hands no build folder to the window.
    EXPECT_TRUE(host.handedFolder.empty());
}

// Both cases fail at verification. In the first, a wrapper deletes main.ast after the real
// compiler ran. In the second, the real compiler prints a message without a line number and writes
// no outputs. The message reaches the log as printed, followed by one error line per missing
// output.
TEST_F(BuildTest, MissingOutputs)
{
    struct Case {
        const char *name;
        const char *source;
        const char *compilerScript;  // nullptr: the real compiler
        const char *compilerOutput;
        std::vector<std::string> missing;
    } cases[] = {
        {"a compiler that writes no .ast", "function main() { }\n", "rm -f main.ast\n", "",
         {".ast"}},
        {"a message without line number", "function f();\nfunction main() { }\n", nullptr,
         "Got forward declaration but no implementation for function `f'!\n",
         {".ast", ".bin", ".dbg", ".hdr", ".ihx", ".sym"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir);
        fs::create_directories(dir);
        host = {};
        // Tools are reset too, since the previous case may have pointed the compiler at a script.
        tools = {kProgramFolder, "toolchain/zlkcpp2", "toolchain/zlkcomp2"};
        if (c.compilerScript) {
            fakeTool("comp.sh", std::string("\"") + ZLKCOMP_PATH + "\" \"$@\"\n" + c.compilerScript);
            tools.compilerRelativeFp = "toolchain/comp.sh";
        }
        owned = std::make_unique<Project>(dialogs);
        makeProject({{"main.zlc", c.source}});
        EXPECT_FALSE(build());
        std::string tail = c.compilerOutput + std::string("\r\n") + verifyLines("main", c.missing) +
                           "Error: some files needing to be built are missing.\r\nBuild failed.\r\n";
        EXPECT_TRUE(host.log.ends_with(tail)) << host.log;
    }
}

// The code-space line for several program sizes: 0 gives n/a, and 512, smaller than the 1024-byte
// program, gives 200 %.
TEST_F(BuildTest, CodeSpaceLine)
{
    struct Case {
        const char *source;
        int pgmSize;
        const char *line;
    } cases[] = {
        {kKilobyte, 4096, "Code space utilization: 1024/4096 bytes (25 %)\r\n"},
        {"", 1024, "Code space utilization: 0/1024 bytes (0 %)\r\n"},
        {kKilobyte, 3000, "Code space utilization: 1024/3000 bytes (34.13333333 %)\r\n"},
        {kKilobyte, 0, "Code space utilization: 1024/0 bytes (n/a %)\r\n"},
        {kKilobyte, 512, "Code space utilization: 1024/512 bytes (200 %)\r\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pgmSize);
        fs::remove_all(dir);
        fs::create_directories(dir);
        host = {};
        owned = std::make_unique<Project>(dialogs);
        makeProject({{"main.zlc", c.source}}, c.pgmSize);
        EXPECT_TRUE(build()) << host.log;
        EXPECT_TRUE(host.log.ends_with(kRule + "\r\n" + c.line + kRule + "\r\nSuccess.\r\n")) << host.log;
    }
}

// Expected texts have up to ten significant digits with no trailing zeros: 70/4096 gives
// 1.708984375. A size of 66560 gives 25, the same as 1024 (66560 - 65536), so only the low 16 bits
// of the size count. A program size of 0 gives n/a.
TEST(CodeSpace, Percentage)
{
    struct Case {
        uint64_t size;
        uint16_t pgmSize;
        const char *text;
    } cases[] = {
        {1024, 4096, "25"},     {70, 4096, "1.708984375"}, {1, 3, "33.33333333"},   {2, 3, "66.66666667"},
        {0, 1, "0"},            {65535, 1, "6553500"},     {65536 + 1024, 4096, "25"}, {5, 0, "n/a"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(codeSpacePercentage(c.size, c.pgmSize), c.text) << c.size << "/" << c.pgmSize;
}

}  // namespace
