// The project file and the project model: loading with its warnings, saving,
// closing, display names, the test script and the keyword dialog's text.
#include "ProjectFixture.h"

#include <gtest/gtest.h>

namespace {

using namespace zelkor::project;
using zelkor::TargetDescription;
using zelkor::test::FileSizeLimit;
using zelkor::test::RecordingDialogs;
using zelkor::test::RecordingView;

// The exact text SaveProject writes for default target values with no keywords and no files: six
// target lines, the keyword count, a blank line that ends the target section, then the file count,
// each line ending in CR LF.
const char *const kNineLineForm =
    "TARGET_PGM_START = 0\r\n"
    "TARGET_PGM_SIZE = 1024\r\n"
    "TARGET_RAM_START = 0\r\n"
    "TARGET_RAM_SIZE = 256\r\n"
    "TARGET_INIT_IP = 0\r\n"
    "TARGET_INIT_SP = 256\r\n"
    "TARGET_NUMKEYWORDS = 0\r\n"
    "\r\n"
    "NUMFILES = 0\r\n";

// Each test gets its own temporary folder from TempFolderTest, with dir, base, write and read.
// dialogs and view are declared before project because members are constructed in declaration
// order, and project takes a reference to dialogs and a pointer to view.
class ProjectModel : public zelkor::test::TempFolderTest {
protected:
    RecordingDialogs dialogs;
    RecordingView view;
    Project project{dialogs, &view};

    // Copies each file's displayName in model order, so a test can compare the whole list the user
    // would see.
    std::vector<std::string> displayNames() const
    {
        std::vector<std::string> names;
        for (const ProjectFile &f : project.files())
            names.push_back(f.displayName);
        return names;
    }
};

// A zero-byte project file still counts as open and gives no warning. The target falls back to
// pgmSize 1024, ramSize 256 and initSp 256. Saving it writes the full nine-line form rather than
// keeping the file empty.
TEST_F(ProjectModel, EmptyFileOpensWithDefaultsAndSavesNineLines)
{
    write("empty.zlkprj", "");
    project.LoadProject(base + "empty.zlkprj");
    EXPECT_TRUE(project.isOpen());
    EXPECT_TRUE(project.files().empty());
    EXPECT_TRUE(dialogs.warnings.empty());
    const TargetDescription &t = project.target();
    EXPECT_EQ(std::vector<int>({t.pgmStart, t.pgmSize, t.ramStart, t.ramSize, t.initIp, t.initSp}),
              std::vector<int>({0, 1024, 0, 256, 0, 256}));
    project.SaveProject();
    EXPECT_EQ(read("empty.zlkprj"), kNineLineForm);
}

// A path that does not exist loads like an empty file. The project is open, the path is kept and
// there is no warning. OpenProject behaves differently, as the OpenProject test below shows.
TEST_F(ProjectModel, UnreadableFileIsAnEmptyProject)
{
    project.LoadProject(base + "missing.zlkprj");
    EXPECT_TRUE(project.isOpen());
    EXPECT_EQ(project.path(), base + "missing.zlkprj");
    EXPECT_TRUE(project.files().empty());
    EXPECT_TRUE(dialogs.warnings.empty());
}

// NUMFILES = 3 with no FILE1 key: item 1 reads as an empty value. That gives one parse-error
// warning and one not-found warning for an empty name, and only that item is dropped.
TEST_F(ProjectModel, FileGapsWarnTwiceAndSaveRenumbers)
{
    write("main.zlc", "function main() { }\r\n");
    write("lib.zli", "");
    write("p.zlkprj", "NUMFILES = 3\r\nFILE0 = main.zlc\r\nFILE2 = lib.zli\r\n");
    project.LoadProject(base + "p.zlkprj");
    // The empty value resolves to the project folder, whose file name part is empty.
    EXPECT_EQ(dialogs.warnings, (std::vector<std::string>{"Warning: project file parse error at item 1",
                                                          "Warning: could not find file: ! File has been discarded."}));
    EXPECT_EQ(displayNames(), (std::vector<std::string>{"main.zlc", "lib.zli"}));
    // Loaded files carry their text from disk and start unmodified.
    EXPECT_EQ(project.files()[0].text, "function main() { }\r\n");
    EXPECT_FALSE(project.files()[0].modified);
    project.SaveProject();
    // ends_with because the target lines come first. The save numbers the remaining files densely,
    // so FILE2 becomes FILE1 and the count drops from 3 to 2.
    EXPECT_TRUE(read("p.zlkprj").ends_with("\r\nNUMFILES = 2\r\nFILE0 = main.zlc\r\nFILE1 = lib.zli\r\n"));
}

// A folder named like a source file is discarded just like a missing file. There is one warning
// per item, in item order, and each shows the value as written.
TEST_F(ProjectModel, MissingFilesAndFoldersAreDiscarded)
{
    std::filesystem::create_directories(dir / "folder.zli");
    write("p.zlkprj", "NUMFILES = 2\r\nFILE0 = gone.zlc\r\nFILE1 = folder.zli\r\n");
    project.LoadProject(base + "p.zlkprj");
    EXPECT_EQ(dialogs.warnings,
              (std::vector<std::string>{"Warning: could not find file: gone.zlc! File has been discarded.",
                                        "Warning: could not find file: folder.zli! File has been discarded."}));
    EXPECT_TRUE(project.files().empty());
}

// Worked numbers: 70000 keeps its low 16 bits, 70000 - 65536 = 4464, and -1 becomes 65535. "none"
// has no digits and stores 0, "512bytes" reads 512, and "0x100" reads 0 because reading stops at
// the x.
TEST_F(ProjectModel, TargetValues)
{
    struct Case {
        const char *name;
        const char *text;
        TargetDescription expected;
    } cases[] = {
        {"low 16 bits", "TARGET_PGM_SIZE = 70000\r\nTARGET_RAM_SIZE = -1\r\n", {{}, 0, 4464, 0, 65535, 0, 256}},
        {"no digits stores 0, trailing letters are dropped",
         "TARGET_PGM_SIZE = none\r\nTARGET_INIT_SP = 512bytes\r\nTARGET_PGM_START = 0x100\r\n",
         {{}, 0, 0, 0, 256, 0, 512}},
        {"all six", "TARGET_PGM_START = 1\r\nTARGET_PGM_SIZE = 2\r\nTARGET_RAM_START = 3\r\n"
                    "TARGET_RAM_SIZE = 4\r\nTARGET_INIT_IP = 5\r\nTARGET_INIT_SP = 6\r\n",
         {{}, 1, 2, 3, 4, 5, 6}},
    };
    // A fresh Project per case is needed because target keys missing from a file keep the previous
    // load's values, as the next test shows.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RecordingDialogs d;
        Project p(d);
        write("t.zlkprj", c.text);
        p.LoadProject(base + "t.zlkprj");
        const TargetDescription &t = p.target();
        const TargetDescription &e = c.expected;
        EXPECT_EQ(std::vector<int>({t.pgmStart, t.pgmSize, t.ramStart, t.ramSize, t.initIp, t.initSp}),
                  std::vector<int>({e.pgmStart, e.pgmSize, e.ramStart, e.ramSize, e.initIp, e.initSp}));
    }
}

// b.zlkprj sets only initIp, so pgmSize 4096 and ramSize 512 from a.zlkprj survive CloseProject
// and the second load. They reach both the model and the view's copy of the target.
TEST_F(ProjectModel, MissingTargetKeysKeepThePreviousProjectsValues)
{
    write("a.zlkprj", "TARGET_PGM_SIZE = 4096\r\nTARGET_RAM_SIZE = 512\r\n");
    write("b.zlkprj", "TARGET_INIT_IP = 16\r\n");
    project.LoadProject(base + "a.zlkprj");
    project.CloseProject();
    project.LoadProject(base + "b.zlkprj");
    EXPECT_EQ(project.target().pgmSize, 4096);
    EXPECT_EQ(project.target().ramSize, 512);
    EXPECT_EQ(project.target().initIp, 16);
    EXPECT_EQ(view.target.pgmSize, 4096);  // the ASM IDE's copy
}

// The count bounds the indexes read to 0..count-1, taken in index order. Empty values are skipped.
// A non-numeric, negative or absent count reads nothing. "01" is a different key from "1". A
// 20-digit count still reaches TARGET_KEYWORD12, so the count saturates rather than wrapping.
TEST_F(ProjectModel, Keywords)
{
    struct Case {
        const char *name;
        const char *text;
        std::vector<std::string> expected;
    } cases[] = {
        {"count 2, only the second present", "TARGET_NUMKEYWORDS = 2\r\nTARGET_KEYWORD1 = led\r\n", {"led"}},
        {"in index order, not file order",
         "TARGET_NUMKEYWORDS = 3\r\nTARGET_KEYWORD2 = c\r\nTARGET_KEYWORD0 = a\r\nTARGET_KEYWORD1 = b\r\n",
         {"a", "b", "c"}},
        {"beyond the count", "TARGET_NUMKEYWORDS = 1\r\nTARGET_KEYWORD0 = a\r\nTARGET_KEYWORD1 = b\r\n", {"a"}},
        {"empty values skipped, duplicates kept",
         "TARGET_NUMKEYWORDS = 3\r\nTARGET_KEYWORD0 = x\r\nTARGET_KEYWORD1 =\r\nTARGET_KEYWORD2 = x\r\n",
         {"x", "x"}},
        {"a non-numeric count reads none", "TARGET_NUMKEYWORDS = many\r\nTARGET_KEYWORD0 = a\r\n", {}},
        {"a negative count reads none", "TARGET_NUMKEYWORDS = -2\r\nTARGET_KEYWORD0 = a\r\n", {}},
        {"no count reads none", "TARGET_KEYWORD0 = a\r\n", {}},
        {"an index with a leading zero is another key", "TARGET_NUMKEYWORDS = 2\r\nTARGET_KEYWORD01 = a\r\n", {}},
        {"a huge count", "TARGET_NUMKEYWORDS = 99999999999999999999\r\nTARGET_KEYWORD12 = z\r\n", {"z"}},
    };
    // A fresh view per case checks that the editor receives the same list as the model.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RecordingDialogs d;
        RecordingView v;
        Project p(d, &v);
        write("k.zlkprj", c.text);
        p.LoadProject(base + "k.zlkprj");
        EXPECT_EQ(p.target().keywords, c.expected);
        EXPECT_EQ(v.keywords, c.expected);  // applied to the editor
    }
}

// A file in the project folder is written and shown by its bare name. A file in a subfolder keeps
// its full path both in the display name and in the saved FILE line.
TEST_F(ProjectModel, DisplayNamesAndResolvedPaths)
{
    write("main.zlc", "");
    write("sub/io.zli", "");
    write("p.zlkprj", "NUMFILES = 2\r\nFILE0 = main.zlc\r\nFILE1 = " + base + "sub/io.zli\r\n");
    project.LoadProject(base + "p.zlkprj");
    EXPECT_EQ(displayNames(), (std::vector<std::string>{"main.zlc", base + "sub/io.zli"}));
    EXPECT_EQ(project.files()[0].path, base + "main.zlc");
    project.SaveProject();
    EXPECT_TRUE(read("p.zlkprj").ends_with("FILE0 = main.zlc\r\nFILE1 = " + base + "sub/io.zli\r\n"));

    // ResolveProjectItemPath joins a bare name to the project folder. Any value with a separator,
    // '/' or '\\', is returned unchanged, and an empty value yields the folder itself.
    struct Case {
        std::string value, resolved;
    } resolveCases[] = {
        {"main.zlc", base + "main.zlc"},
        {"sub/io.zli", "sub/io.zli"},  // a folder part: used as it is (relative to the current directory)
        {"sub\\io.zli", "sub\\io.zli"},
        {"/abs/x.zlc", "/abs/x.zlc"},
        {"", base},
    };
    for (const Case &c : resolveCases)
        EXPECT_EQ(project.ResolveProjectItemPath(c.value), c.resolved) << c.value;

    // DisplayName strips the project folder only when the path's folder is exactly that folder. A
    // deeper subfolder, the parent folder, or the same folder written with a backslash all keep
    // the full path.
    struct NameCase {
        std::string path, name;
    } nameCases[] = {
        {base + "x.zlc", "x.zlc"},
        {base + "sub/x.zlc", base + "sub/x.zlc"},
        {dir.parent_path().string() + "/x.zlc", dir.parent_path().string() + "/x.zlc"},
        {base.substr(0, base.size() - 1) + "\\x.zlc", base.substr(0, base.size() - 1) + "\\x.zlc"},
    };
    for (const NameCase &c : nameCases)
        EXPECT_EQ(project.DisplayName(c.path), c.name) << c.path;
}

// upper is loaded from P.zlkprj, so its folder is base. An upper-cased spelling of base does not
// match it, and the full path comes back.
TEST_F(ProjectModel, DisplayNameFolderComparisonIsCaseSensitive)
{
    Project upper(dialogs);
    write("P.zlkprj", "");
    upper.LoadProject(base + "P.zlkprj");
    std::string shouted = base;
    for (char &c : shouted)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(upper.DisplayName(shouted + "x.zlc"), shouted + "x.zlc");
}

// The script is a project file named after the project with ".esc". The name is compared without
// regard to case, since DEMO.ESC matches demo and Pump.esc matches pump. The stem runs up to the
// last dot, so my.proj picks my.proj.esc over my.esc. With no match there is no script, and in the
// fourth case pump.esc is chosen over PUMP.esc.
TEST_F(ProjectModel, TestScriptChoice)
{
    struct Case {
        const char *project;
        std::vector<std::string> files;
        const char *script;  // "" for none
    } cases[] = {
        {"demo.zlkprj", {"main.zlc", "DEMO.ESC"}, "DEMO.ESC"},
        {"pump.zlkprj", {"Pump.esc"}, "Pump.esc"},
        {"pump.zlkprj", {"main.zlc", "other.esc"}, ""},
        {"pump.zlkprj", {"a.esc", "pump.esc", "PUMP.esc"}, "pump.esc"},
        {"my.proj.zlkprj", {"my.proj.esc", "my.esc"}, "my.proj.esc"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.project);
        std::string text = "NUMFILES = " + std::to_string(c.files.size()) + "\r\n";
        for (size_t i = 0; i < c.files.size(); ++i) {
            write(c.files[i], "");
            text += "FILE" + std::to_string(i) + " = " + c.files[i] + "\r\n";
        }
        write(c.project, text);
        RecordingDialogs d;
        RecordingView v;
        Project p(d, &v);
        p.LoadProject(base + c.project);
        // The chosen script is reported as a full path under base. An empty script string means
        // none.
        std::string expected = *c.script ? base + c.script : "";
        EXPECT_EQ(p.testScript(), expected);
        EXPECT_EQ(v.testScript, expected);
        // Closing the project clears the view's script to an empty string.
        p.CloseProject();
        EXPECT_EQ(v.testScript, "");
        // Each case starts from an empty folder, so files written for an earlier case with the
        // same project name cannot match.
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
}

// On load the view first gets the keywords, then the target, then one fileAdded per file in order,
// and the test script last.
TEST_F(ProjectModel, LoadOrderOfHooks)
{
    write("main.zlc", "");
    write("p.esc", "");
    write("p.zlkprj", "TARGET_NUMKEYWORDS = 1\r\nTARGET_KEYWORD0 = led\r\nNUMFILES = 2\r\nFILE0 = main.zlc\r\nFILE1 = p.esc\r\n");
    project.LoadProject(base + "p.zlkprj");
    EXPECT_EQ(view.calls, (std::vector<std::string>{"keywords 1", "assignTarget", "fileAdded 0", "fileAdded 1",
                                                    "testScript"}));
    // The same path again only chooses the test script again.
    write("p.zlkprj", "NUMFILES = 1\r\nFILE0 = gone.zlc\r\n");
    // The rewritten file names a missing file, so reading it would warn. No warning and the two
    // old files show that the file is not read again.
    view.calls.clear();
    project.LoadProject(base + "p.zlkprj");
    EXPECT_EQ(view.calls, (std::vector<std::string>{"testScript"}));
    EXPECT_EQ(project.files().size(), 2u);
    EXPECT_TRUE(dialogs.warnings.empty());
}

// Closing clears the tabs, the files and the editor keywords and resets the script. The model's
// target, including its keywords, stays as loaded.
TEST_F(ProjectModel, CloseEmptiesTheModelButKeepsTheTarget)
{
    write("main.zlc", "");
    write("p.zlkprj", "TARGET_PGM_SIZE = 2048\r\nTARGET_NUMKEYWORDS = 1\r\nTARGET_KEYWORD0 = led\r\nNUMFILES = 1\r\nFILE0 = main.zlc\r\n");
    project.LoadProject(base + "p.zlkprj");
    view.calls.clear();
    project.CloseProject();
    EXPECT_EQ(view.calls, (std::vector<std::string>{"closeTabs", "filesCleared", "placeholderOnly", "keywords 0",
                                                    "testScript", "placeholderShown"}));
    EXPECT_FALSE(project.isOpen());
    EXPECT_TRUE(project.files().empty());
    EXPECT_EQ(project.target().pgmSize, 2048);
    EXPECT_EQ(project.target().keywords, std::vector<std::string>{"led"});
    project.SaveProject();  // nothing open: nothing written
    EXPECT_TRUE(dialogs.warnings.empty());
}

// The new keywords make the save longer than the old file. While limit is alive the save fails,
// gives one error and leaves the old bytes on disk. The in-memory keywords are not rolled back.
TEST_F(ProjectModel, FailedSaveWarnsAndLeavesTheFile)
{
    const std::string old = "NUMFILES = 0\r\n";
    write("p.zlkprj", old);
    project.LoadProject(base + "p.zlkprj");
    project.target().keywords = {"a", "b"};
    {
        FileSizeLimit limit(old.size());
        project.SaveProject();
    }
    EXPECT_EQ(dialogs.warnings, std::vector<std::string>{"Error: Could not save project file!"});
    EXPECT_EQ(read("p.zlkprj"), old);
    EXPECT_EQ(project.target().keywords, (std::vector<std::string>{"a", "b"}));
}

// The keyword count is written as 11 and the keys run TARGET_KEYWORD0 to TARGET_KEYWORD10 in
// decimal. A blank line comes before NUMFILES. The added file is in the project folder, so it is
// saved by bare name.
TEST_F(ProjectModel, SaveWritesTheWholeFormat)
{
    write("main.zlc", "");
    write("p.zlkprj", "");
    project.LoadProject(base + "p.zlkprj");
    project.AddProjectFile(base + "main.zlc");
    TargetDescription &t = project.target();
    t.pgmStart = 256;
    t.pgmSize = 65535;
    t.keywords.assign(11, "k");
    t.keywords[10] = "last";
    project.SaveProject();
    std::string expected =
        "TARGET_PGM_START = 256\r\nTARGET_PGM_SIZE = 65535\r\nTARGET_RAM_START = 0\r\nTARGET_RAM_SIZE = 256\r\n"
        "TARGET_INIT_IP = 0\r\nTARGET_INIT_SP = 256\r\nTARGET_NUMKEYWORDS = 11\r\n";
    for (int i = 0; i < 10; ++i)
        expected += "TARGET_KEYWORD" + std::to_string(i) + " = k\r\n";
    expected += "TARGET_KEYWORD10 = last\r\n\r\nNUMFILES = 1\r\nFILE0 = main.zlc\r\n";
    EXPECT_EQ(read("p.zlkprj"), expected);
}

// A successful open records the path and sets currentDir to the folder argument. An empty path
// does nothing, with no message. A missing file gives one error and changes neither the project
// nor currentDir, unlike LoadProject.
TEST_F(ProjectModel, OpenProject)
{
    write("a.zlkprj", "TARGET_PGM_SIZE = 100\r\n");
    write("b.zlkprj", "TARGET_PGM_SIZE = 200\r\n");
    std::string currentDir = "/start";
    project.OpenProject(base + "a.zlkprj", base, currentDir);
    EXPECT_EQ(project.path(), base + "a.zlkprj");
    EXPECT_EQ(currentDir, base);

    project.OpenProject("", "/cancelled", currentDir);  // cancelled selector
    project.OpenProject(base + "none.zlkprj", "/other", currentDir);
    EXPECT_EQ(dialogs.warnings, std::vector<std::string>{"Error: could not open project file!"});
    EXPECT_EQ(project.path(), base + "a.zlkprj");
    EXPECT_EQ(currentDir, base);

    view.calls.clear();
    // Opening a second project closes the first one before loading, so the first hook call is
    // closeTabs.
    project.OpenProject(base + "b.zlkprj", base, currentDir);
    EXPECT_EQ(view.calls.front(), "closeTabs");
    EXPECT_EQ(project.target().pgmSize, 200);
}

// The dialog text is split on every kind of white space, including \v and \f. Empty pieces are
// dropped and duplicates are kept. The reverse direction joins with CR LF and adds no line end
// after the last keyword.
TEST_F(ProjectModel, KeywordDialogText)
{
    struct Case {
        const char *name;
        const char *text;
        std::vector<std::string> keywords;
    } cases[] = {
        {"one a line", "led\r\nbutton", {"led", "button"}},
        {"every kind of white space", " a\tb\r\nc\vd\fe  f\n", {"a", "b", "c", "d", "e", "f"}},
        {"duplicates stay", "x x", {"x", "x"}},
        {"nothing", " \r\n\t", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(keywordsFromDialogText(c.text), c.keywords);
    }
    EXPECT_EQ(keywordDialogText({"led", "button"}), "led\r\nbutton");
    EXPECT_EQ(keywordDialogText({}), "");
}

// EditProjectKeywords parses the dialog text, sends the keywords to the editor, chooses the test
// script again and saves the project file. find is used because the saved file also holds the
// target and file lines.
TEST_F(ProjectModel, EditProjectKeywordsAppliesAndSaves)
{
    write("p.zlkprj", "");
    project.LoadProject(base + "p.zlkprj");
    view.calls.clear();
    project.EditProjectKeywords("led  button\r\n");
    EXPECT_EQ(view.keywords, (std::vector<std::string>{"led", "button"}));
    EXPECT_EQ(view.calls, (std::vector<std::string>{"keywords 2", "testScript"}));  // no new ASM IDE copy
    EXPECT_NE(read("p.zlkprj").find("TARGET_NUMKEYWORDS = 2\r\nTARGET_KEYWORD0 = led\r\nTARGET_KEYWORD1 = button\r\n"),
              std::string::npos);
}

}  // namespace
