// Marker stripping, and the mapping of a compiler error back through the
// line markers to a project file and line.
#include "ErrorMapping.h"
#include "BuildRecorder.h"
#include "ProjectFixture.h"

#include <gtest/gtest.h>

namespace {

using namespace zelkor::project;
using zelkor::test::RecordingHost;

// Each case checks three rules at once: a line whose very first character is # is blanked in text
// and kept whole in annotations at the same index, every other line gets an empty annotation, and
// lines are joined again with CR LF. Splitting happens at each LF, so n LFs give n + 1 lines, and
// a CR right before an LF is dropped, but only one, as the "b\r\r\n" case shows.
TEST(LineMarkers, Stripping)
{
    // One input together with the text and per-line annotations stripLineMarkers must produce from
    // it.
    struct Case {
        const char *name;
        std::string preprocessed;
        std::string text;
        std::vector<std::string> annotations;
    } cases[] = {
        {"markers become empty lines", "# 1 \"m.zlc\"\na\n# 3 \"m.zlc\"\nb",
         "\r\na\r\n\r\nb", {"# 1 \"m.zlc\"", "", "# 3 \"m.zlc\"", ""}},
        {"a final LF gives a final empty line", "a\n", "a\r\n", {"", ""}},
        {"CR LF input: one CR goes", "a\r\n#x\r\nb\r\r\n", "a\r\n\r\nb\r\r\n", {"", "#x", "", ""}},
        {"only a # at the very start marks", " # 1 \"m.zlc\"\n#", " # 1 \"m.zlc\"\r\n", {"", "#"}},
        {"empty input is one empty line", "", "", {""}},
        {"empty lines stay", "\n\n", "\r\n\r\n", {"", "", ""}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PreprocessorOutput out;
        // Stale values from an earlier run; the checks below require stripLineMarkers to clear
        // breakMarkers and reset caretLine to 0, not just overwrite text.
        out.breakMarkers = {4};
        out.caretLine = 3;
        stripLineMarkers(c.preprocessed, out);
        EXPECT_EQ(out.text, c.text);
        EXPECT_EQ(out.annotations, c.annotations);
        EXPECT_TRUE(out.breakMarkers.empty());  // new text, no old markers
        EXPECT_EQ(out.caretLine, 0);
    }
}

TEST(LineMarkers, TenLinesWithMarkersOnLinesOneAndFour)
{
    std::string in = "# 1 \"main.zlc\"\nl2\nl3\n# 4 \"main.zlc\"\nl5\nl6\nl7\nl8\nl9\nl10";
    PreprocessorOutput out;
    stripLineMarkers(in, out);
    EXPECT_EQ(out.lineCount(), 10u);
    EXPECT_EQ(out.text, "\r\nl2\r\nl3\r\n\r\nl5\r\nl6\r\nl7\r\nl8\r\nl9\r\nl10");
}

// A preprocessed text as cpp writes it for main.zlc including board.zli at its line 1:
//  0 # 1 "main.zlc"
//  1 # 1 "board.zli" 1
//  2 board line 1
//  3 board line 2
//  4 # 2 "main.zlc" 2
//  5 main line 2
//  6 main line 3
const char *const kPreprocessed =
    "# 1 \"main.zlc\"\n# 1 \"board.zli\" 1\nb1\nb2\n# 2 \"main.zlc\" 2\nm2\nm3\n";

// Expected outcome of one mapping: log is the rewritten message, opened the index of the project
// file the host opened, and the two marks show where the error was highlighted.
struct MapCase {
    const char *name;
    std::string preprocessed;
    std::vector<std::string> displayNames;
    std::string output;
    std::string log;
    int opened;  // -1: none
    int sourceLine;  // 1-based line marked in the source editor, 0: none
    int preprocessedMark;  // 0-based line marked in the Preprocessor output, -1: none
};

// Builds one ProjectFile per display name, in that order, and passes the same RecordingHost as
// both of MapCompilerError's last two arguments, so every effect lands in host. A source mark is
// checked as a 0-based caret plus a single break marker; a preprocessed mark as the only entry of
// pp.breakMarkers plus caretLine.
void runCase(const MapCase &c)
{
    SCOPED_TRACE(c.name);
    PreprocessorOutput pp;
    stripLineMarkers(c.preprocessed, pp);
    std::vector<ProjectFile> files;
    RecordingHost host;
    for (const std::string &name : c.displayNames) {
        files.push_back({});
        files.back().displayName = name;
        // This limit is what makes the "beyond the opened file" case fail to highlight.
        host.fileLines.push_back(3);  // every source file has 3 lines here
    }
    MapCompilerError(c.output, pp, files, host, host);
    EXPECT_EQ(host.log, c.log);
    EXPECT_EQ(host.opened, c.opened);
    if (c.sourceLine) {
        EXPECT_EQ(host.caret, c.sourceLine - 1);
        EXPECT_EQ(host.breakMarkers, std::vector<int>{c.sourceLine - 1});
    } else {
        EXPECT_TRUE(host.breakMarkers.empty());
    }
    if (c.preprocessedMark >= 0) {
        EXPECT_EQ(pp.breakMarkers, std::set<int>{c.preprocessedMark});
        EXPECT_EQ(pp.caretLine, c.preprocessedMark);
    } else {
        EXPECT_TRUE(pp.breakMarkers.empty());
    }
}

TEST(ErrorMapping, Mapped)
{
    const std::vector<std::string> names = {"main.zlc", "board.zli"};
    // The log names the file as the marker writes it, while opened is the index of the first
    // project file whose name matches ignoring case; only the first " in line K" is rewritten.
    MapCase cases[] = {
        {"a line of the main file", kPreprocessed, names, "Parser error in line 7: syntax error\n",
         "Parser error in file \"main.zlc\", line 3: syntax error\n", 0, 3, 6},
        {"the first line of an include file: S = N", kPreprocessed, names, "Error in line 3: Re-declaration of identifier `x'\n",
         "Error in file \"board.zli\", line 1: Re-declaration of identifier `x'\n", 1, 1, 2},
        {"the line number in the middle of the message", kPreprocessed, names,
         "Unkown identifier `y' in line 4!\n", "Unkown identifier `y' in file \"board.zli\", line 2!\n", 1, 2, 3},
        {"an error on a marker line: S = N - 1 of its file", kPreprocessed, names,
         "Parser error in line 5: syntax error\n", "Parser error in file \"main.zlc\", line 1: syntax error\n", 0, 1, 4},
        {"file names compared in lower case", "# 1 \"MAIN.ZLC\"\nx\n", names,
         "Parser error in line 2: syntax error\n", "Parser error in file \"MAIN.ZLC\", line 1: syntax error\n", 0, 1, 1},
        {"only the first error; head and rest keep all other text", kPreprocessed, names,
         "note\nError in line 6: a\nError in line 3: b\n",
         "note\nError in file \"main.zlc\", line 2: a\nError in line 3: b\n", 0, 2, 5},
        {"the first listed entry of that name", kPreprocessed, {"board.zli", "main.zlc", "MAIN.zlc"},
         "Parser error in line 6: syntax error\n", "Parser error in file \"main.zlc\", line 2: syntax error\n", 1, 2, 5},
        {"white space after # and a marker without flags", "#\t 2 \"main.zlc\"\nx\n", names,
         "Parser error in line 2: syntax error\n", "Parser error in file \"main.zlc\", line 2: syntax error\n", 0, 2, 1},
        {"a name running to the end of the marker", "# 1 \"main.zlc\nx\n", names,
         "Parser error in line 2: syntax error\n", "Parser error in file \"main.zlc\", line 1: syntax error\n", 0, 1, 1},
    };
    for (const MapCase &c : cases)
        runCase(c);
}

// Each failure replaces the whole output with one UNKNOWN COMPILER ERROR line naming the step that
// failed. Where the preprocessed line could be found it is still marked, and in the last two cases
// a file is opened although no source line gets marked.
TEST(ErrorMapping, Unknown)
{
    const std::vector<std::string> names = {"main.zlc", "board.zli"};
    // The failure line ends in CR LF, unlike the mapped logs, which keep the compiler's LF.
    auto unknown = [](const char *why) { return std::string("Error: UNKNOWN COMPILER ERROR (") + why + ").\r\n"; };
    MapCase cases[] = {
        {"no digit after ' in line '", kPreprocessed, names, "Error in line : x\n",
         unknown("could not parse error line number"), -1, 0, -1},
        {"line 0", kPreprocessed, names, "Parser error in line 0: syntax error\n",
         unknown("could not locate line in preprocessed file"), -1, 0, -1},
        {"beyond the preprocessed text", kPreprocessed, names, "Parser error in line 9: syntax error\n",
         unknown("could not locate line in preprocessed file"), -1, 0, -1},
        {"a huge line number", kPreprocessed, names, "Parser error in line 99999999999999999999999: x\n",
         unknown("could not locate line in preprocessed file"), -1, 0, -1},
        {"no marker at or above the line", "a\nb\n# 1 \"main.zlc\"\n", names, "Parser error in line 2: syntax error\n",
         unknown("could not find preprocessed file line marker associated with error"), -1, 0, 1},
        {"a # line that is no marker", "# 1 \"main.zlc\"\n#pragma once\nx\n", names,
         "Parser error in line 3: syntax error\n", unknown("could not find error location in source files"), -1, 0, 2},
        {"empty file name", "# 1 \"\"\nx\n", names, "Parser error in line 2: syntax error\n",
         unknown("could not find error location in source files"), -1, 0, 1},
        {"a file outside the project folder is listed by its full path", "# 1 \"main.zlc\"\n# 1 \"lib.zli\" 1\nx\n",
         {"main.zlc", "/elsewhere/lib.zli"}, "Parser error in line 3: syntax error\n",
         unknown("could not find actual file location of error in project files"), -1, 0, 2},
        {"beyond the opened file", "# 2 \"main.zlc\"\na\nb\nc\n", names, "Parser error in line 4: syntax error\n",
         unknown("could not highlight error in source files"), 0, 0, 3},
        {"line 0 of the opened file", "# 1 \"main.zlc\"\n# 1 \"board.zli\" 1\n", names,
         "Parser error in line 2: syntax error\n", unknown("could not highlight error in source files"), 1, 0, 1},
    };
    for (const MapCase &c : cases)
        runCase(c);
}

}  // namespace
