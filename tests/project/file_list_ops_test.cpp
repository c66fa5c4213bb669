// The project list commands and "New project" with its templates, driven
// through a scripted FileListUi over small folders.
#include "FileListOps.h"
#include "ProjectFixture.h"

#include <gtest/gtest.h>

#include <deque>

namespace {

using namespace zelkor::project;
using zelkor::test::readFile;
using zelkor::test::RecordingDialogs;
using zelkor::test::RecordingView;
using zelkor::test::writeFile;
namespace fs = std::filesystem;

// Answers from what the test scripted; records what was asked.
struct ScriptedUi : FileListUi {
    // One selectFile request as the command made it, kept so tests can check mode, title, type
    // filters and starting folder.
    struct Selector {
        SelectorMode mode;
        std::string title;
        std::vector<FileType> types;
        std::string folder;
    };
    std::vector<Selector> selectors;
    std::deque<std::optional<FileChoice>> choices;  // empty: cancelled

    std::vector<std::vector<TemplateEntry>> templateLists;
    std::optional<std::string> templateAnswer;

    std::vector<std::string> renamePrompts;
    std::optional<std::string> renameAnswer;

    std::vector<std::string> questions;
    bool confirmAnswer = false;

    std::vector<std::string> warnings, informations;

    std::vector<std::string> tabs;
    std::vector<std::string> tabCalls;  // "close i", "rename i key"
    std::vector<size_t> cursor;

    // Records the request, then hands out the next scripted answer; once the queue is empty each
    // call reads as Cancel, so a test scripts exactly as many choices as it wants accepted.
    std::optional<FileChoice> selectFile(SelectorMode mode, const std::string &title,
                                         const std::vector<FileType> &types, const std::string &folder) override
    {
        selectors.push_back({mode, title, types, folder});
        if (choices.empty())
            return std::nullopt;
        std::optional<FileChoice> c = choices.front();
        choices.pop_front();
        return c;
    }
    // Returns the same scripted answer on every call; std::nullopt plays Cancel.
    std::optional<std::string> chooseTemplate(const std::vector<TemplateEntry> &entries) override
    {
        templateLists.push_back(entries);
        return templateAnswer;
    }
    std::optional<std::string> askNewName(const std::string &oldName) override
    {
        renamePrompts.push_back(oldName);
        return renameAnswer;
    }
    void warning(const std::string &text) override { warnings.push_back(text); }
    void information(const std::string &text) override { informations.push_back(text); }
    // confirmAnswer defaults to false, so a deletion is declined unless the test sets it.
    bool confirm(const std::string &text) override
    {
        questions.push_back(text);
        return confirmAnswer;
    }
    // closeTab and renameTab edit this same list, so a command that reads tabKeys again afterwards
    // sees the changed tabs.
    std::vector<std::string> tabKeys() const override { return tabs; }
    void closeTab(size_t index) override
    {
        tabCalls.push_back("close " + std::to_string(index));
        tabs.erase(tabs.begin() + static_cast<std::ptrdiff_t>(index));
    }
    void renameTab(size_t index, const std::string &key) override
    {
        tabCalls.push_back("rename " + std::to_string(index) + " " + key);
        tabs.at(index) = key;
    }
    // Each call is recorded, so a test can tell no cursor move apart from a move to 0.
    void setListCursor(size_t index) override { cursor.push_back(index); }
};

// Also records the list changes of the commands.
struct ListView : RecordingView {
    // These entries are appended to RecordingView's calls, so tests look them up with std::find
    // rather than by position.
    void fileRemoved(size_t index) override { calls.push_back("fileRemoved " + std::to_string(index)); }
    void fileRenamed(size_t index) override { calls.push_back("fileRenamed " + std::to_string(index)); }
    void filesSwapped(size_t a, size_t b) override
    {
        calls.push_back("filesSwapped " + std::to_string(a) + " " + std::to_string(b));
    }
};

// The project file SaveProject writes for the default target and these FILE values.
std::string projectText(const std::vector<std::string> &files)
{
    // Line ends are CR LF and the FILE keys count from 0 in list order, so comparing the saved
    // file with this text checks both that a command saved and the order it saved.
    std::string text =
        "TARGET_PGM_START = 0\r\nTARGET_PGM_SIZE = 1024\r\nTARGET_RAM_START = 0\r\nTARGET_RAM_SIZE = 256\r\n"
        "TARGET_INIT_IP = 0\r\nTARGET_INIT_SP = 256\r\nTARGET_NUMKEYWORDS = 0\r\n\r\nNUMFILES = " +
        std::to_string(files.size()) + "\r\n";
    for (size_t i = 0; i < files.size(); ++i)
        text += "FILE" + std::to_string(i) + " = " + files[i] + "\r\n";
    return text;
}

// Bytes a text-mode copy would spoil.
const std::string kBinary = std::string("a\r\nb\nc\0d\xff\x1a", 10);

// Members are initialised in declaration order, so dialogs and view exist before project, and
// project, ui and currentDir before ops. ops keeps working on these same members, which is why
// tests reset them by assigning (ui = ScriptedUi{}, currentDir = ...) instead of building a new
// FileListOps.
class FileListTest : public zelkor::test::TempFolderTest {
protected:
    RecordingDialogs dialogs;
    ListView view;
    Project project{dialogs, &view};
    ScriptedUi ui;
    // Not a real folder; it only shows whether a command handed the selector the current folder
    // and whether it replaced it with the folder shown at the selector.
    std::string currentDir = "/start/";
    FileListOps ops{project, ui, currentDir};

    // A project p.zlkprj in dir listing `files` (created with their names as content).
    void openProject(const std::vector<std::string> &files)
    {
        // Relative names are created in the test folder, absolute ones where they point; each file
        // holds its own name as text, so a later read shows which file ended where.
        for (const std::string &f : files)
            writeFile(fs::path(f).is_absolute() ? fs::path(f) : dir / f, f);
        writeFile(dir / "p.zlkprj", projectText(files));
        project.LoadProject(base + "p.zlkprj");
        // ASSERT ends the test at once if loading did not list every file, since later checks
        // index into the list.
        ASSERT_EQ(project.files().size(), files.size());
    }
    // Files directly in the project folder carry a relative name and all others, even those in a
    // subfolder, their full path, as the expected lists below show.
    std::vector<std::string> names() const
    {
        std::vector<std::string> out;
        for (const ProjectFile &f : project.files())
            out.push_back(f.displayName);
        return out;
    }
    std::string projectFile() { return read("p.zlkprj"); }
    // Marks the project file so a test can see that nothing rewrote it.
    void markProjectFile() { write("p.zlkprj", "untouched"); }
    void choose(const std::string &path, const std::string &folder) { ui.choices.push_back(FileChoice{path, folder}); }
    // Warnings can come from either side: the command through ui, or Project through dialogs.
    bool nothingShown() const { return ui.warnings.empty() && ui.informations.empty() && dialogs.warnings.empty(); }
};

// ---- FillTemplateList ----

TEST_F(FileListTest, TemplateListHasEmptyFirstThenEveryProjectFileOfEachSubfolder)
{
    // Only *.zlkprj files sitting directly in a direct subfolder of the template root are listed,
    // each shown by its stem; the extension matches ignoring case (PUMP.ZLKPRJ), while .bak files,
    // deeper folders, the root itself and folders without a project add nothing. The "-" / "EMPTY"
    // entry comes first, and the expected order puts Pump before blink, as byte-wise comparison
    // does.
    write("prog/temp/blink/blink.zlkprj", "");
    write("prog/temp/blink/other.zlkprj", "");
    write("prog/temp/blink/main.zlc", "");
    write("prog/temp/blink/deep/nested.zlkprj", "");  // not directly inside a template folder
    write("prog/temp/Pump/PUMP.ZLKPRJ", "");
    write("prog/temp/Pump/pump.zlkprj.bak", "");
    write("prog/temp/none/readme.txt", "");
    write("prog/temp/top.zlkprj", "");  // not in a subfolder
    std::string root = base + "prog/temp/";
    EXPECT_EQ(FillTemplateList(base + "prog/", "temp/"),
              (std::vector<TemplateEntry>{{"-", "EMPTY"},
                                          {root + "Pump/PUMP.ZLKPRJ", "PUMP"},
                                          {root + "blink/blink.zlkprj", "blink"},
                                          {root + "blink/other.zlkprj", "other"}}));
}

TEST_F(FileListTest, MissingTemplateRootGivesOnlyEmpty)
{
    // Neither a missing template root nor a plain file in its place is an error; the list then
    // holds just the empty choice.
    EXPECT_EQ(FillTemplateList(base, "temp/"), (std::vector<TemplateEntry>{{"-", "EMPTY"}}));
    write("temp", "a file, not a folder");
    EXPECT_EQ(FillTemplateList(base, "temp/"), (std::vector<TemplateEntry>{{"-", "EMPTY"}}));
}

TEST_F(FileListTest, TemplateRootGetsTheSeparatorsItLacks)
{
    write("prog/tpl/a/a.zlkprj", "");
    std::vector<TemplateEntry> expected{{"-", "EMPTY"}, {base + "prog/tpl/a/a.zlkprj", "a"}};
    // Both spellings give the same paths, so FillTemplateList supplies any separator missing after
    // the program folder or the template folder.
    EXPECT_EQ(FillTemplateList(base + "prog", "tpl"), expected);
    EXPECT_EQ(FillTemplateList(base + "prog/", "tpl/"), expected);
}

// ---- New project ----

TEST_F(FileListTest, NewProjectSelectorAndCancel)
{
    openProject({"main.zlc"});
    // No choice is scripted, so the selector is cancelled; the project stays open and no template
    // list is asked for, which shows nothing is closed before a file was chosen.
    ops.NewProject(base, "temp/");
    ASSERT_EQ(ui.selectors.size(), 1u);
    EXPECT_EQ(ui.selectors[0].mode, SelectorMode::Save);
    EXPECT_EQ(ui.selectors[0].title, "Create new project...");
    EXPECT_EQ(ui.selectors[0].types, (std::vector<FileType>{{"Zelkor project (*.zlkprj)", "*.zlkprj"}}));
    EXPECT_EQ(ui.selectors[0].folder, "/start/");
    EXPECT_TRUE(project.isOpen());  // cancelled before anything closed
    EXPECT_EQ(currentDir, "/start/");
    EXPECT_TRUE(ui.templateLists.empty());
}

TEST_F(FileListTest, NewProjectEmptyOverExistingProjectFile)
{
    // A project with a non-default program size, to show that the new empty project keeps the
    // target values held in memory.
    write("old.zlkprj", "TARGET_PGM_SIZE = 2048\r\nNUMFILES = 1\r\nFILE0 = main.zlc\r\n");
    write("main.zlc", "x");
    project.LoadProject(base + "old.zlkprj");
    ASSERT_EQ(project.files().size(), 1u);

    // Choosing the open project's own file: with the empty template it is rewritten as an empty
    // file and reopened with no entries, and CURRENTDIR takes the folder shown at the selector.
    choose(base + "old.zlkprj", base);
    ui.templateAnswer = "-";
    ops.NewProject(base, "temp/");

    ASSERT_EQ(ui.templateLists.size(), 1u);
    EXPECT_EQ(ui.templateLists[0], (std::vector<TemplateEntry>{{"-", "EMPTY"}}));
    EXPECT_EQ(read("old.zlkprj"), "");
    EXPECT_TRUE(project.isOpen());
    EXPECT_EQ(project.path(), base + "old.zlkprj");
    EXPECT_TRUE(project.files().empty());
    EXPECT_EQ(project.target().pgmSize, 2048);  // the values held stay
    EXPECT_EQ(currentDir, base);
    EXPECT_TRUE(nothingShown());
}

// Once a file was chosen the old project is closed and CURRENTDIR updated, even when the template
// step then fails; Cancel fails silently, while an empty answer or a path missing from the list
// draws a warning, and no project file is written.
TEST_F(FileListTest, NewProjectTemplateCancelledOrUnknownLeavesNoProject)
{
    struct Case {
        std::optional<std::string> answer;
        std::vector<std::string> warnings;
    } cases[] = {
        {std::nullopt, {}},
        {"", {"Error: no template was selected!"}},
        {base + "temp/x/x.zlkprj", {"Error: no template was selected!"}},
    };
    for (const Case &c : cases) {
        openProject({"main.zlc"});
        // Reset by assignment because ops keeps working on this ui member.
        ui = ScriptedUi{};
        currentDir = "/start/";
        choose(base + "n.zlkprj", base + "shown/");
        ui.templateAnswer = c.answer;
        ops.NewProject(base, "temp/");
        EXPECT_FALSE(project.isOpen());
        EXPECT_EQ(currentDir, base + "shown/");
        EXPECT_EQ(ui.warnings, c.warnings);
        EXPECT_FALSE(fs::exists(dir / "n.zlkprj"));
    }
}

TEST_F(FileListTest, NewProjectEmptyThatCannotBeWritten)
{
    // The folder does not exist, so writing the empty project file fails; the warning comes
    // through ui and no project is open afterwards.
    choose(base + "missing/n.zlkprj", base + "missing/");
    ui.templateAnswer = "-";
    ops.NewProject(base, "temp/");
    EXPECT_EQ(ui.warnings, std::vector<std::string>{"Error: could not create project file!"});
    EXPECT_FALSE(project.isOpen());
}

// A template folder with two project files, a binary main.zlc, a script and a subfolder, and an
// existing empty dest folder that the scripted selector picks as the new project's place.
class NewFromTemplate : public FileListTest {
protected:
    std::string templ;
    void SetUp() override
    {
        FileListTest::SetUp();
        templ = base + "prog/temp/blink/";
        write("prog/temp/blink/blink.zlkprj", "NUMFILES = 2\r\nFILE0 = main.zlc\r\nFILE1 = blink.esc\r\n");
        write("prog/temp/blink/other.zlkprj", "other project");
        write("prog/temp/blink/main.zlc", kBinary);
        write("prog/temp/blink/blink.esc", "script");
        write("prog/temp/blink/sub/skip.zlc", "folders are not copied");
        fs::create_directories(dir / "dest");
        choose(base + "dest/new.zlkprj", base + "dest/");
    }
};

TEST_F(NewFromTemplate, BothProjectFilesListedChosenOneTakesNewNameOtherKeepsItsOwn)
{
    // An older main.zlc in the destination, to show template files replace existing ones.
    write("dest/main.zlc", "to be replaced");
    ui.templateAnswer = templ + "blink.zlkprj";
    ops.NewProject(base + "prog/", "temp/");

    ASSERT_EQ(ui.templateLists.size(), 1u);
    EXPECT_EQ(ui.templateLists[0], (std::vector<TemplateEntry>{{"-", "EMPTY"},
                                                               {templ + "blink.zlkprj", "blink"},
                                                               {templ + "other.zlkprj", "other"}}));
    // The chosen project file arrives byte for byte under the new name, the other keeps its name,
    // plain files are copied as bytes, and neither the chosen file's own name nor the subfolder
    // appears in dest.
    EXPECT_EQ(read("dest/new.zlkprj"), read("prog/temp/blink/blink.zlkprj"));
    EXPECT_EQ(read("dest/other.zlkprj"), "other project");
    EXPECT_EQ(read("dest/main.zlc"), kBinary);
    EXPECT_EQ(read("dest/blink.esc"), "script");
    EXPECT_FALSE(fs::exists(dir / "dest/blink.zlkprj"));
    EXPECT_FALSE(fs::exists(dir / "dest/sub"));

    // The new project is opened from its new path and lists the template's FILE entries, with
    // main.zlc's bytes loaded unchanged as its text.
    EXPECT_TRUE(project.isOpen());
    EXPECT_EQ(project.path(), base + "dest/new.zlkprj");
    EXPECT_EQ(names(), (std::vector<std::string>{"main.zlc", "blink.esc"}));
    EXPECT_EQ(project.files()[0].text, kBinary);
    EXPECT_TRUE(nothingShown());
}

TEST_F(NewFromTemplate, CopyFailuresStopWithTheirMessage)
{
    struct Case {
        std::string blocker;  // a folder in the way of this copy
        std::string answer;
        std::string warning;
        std::vector<std::string> copied;  // stay after the failure
    } cases[] = {
        {"dest/main.zlc", "blink.zlkprj", "Error: problem copying template file main.zlc!",
         {"dest/blink.esc", "dest/new.zlkprj"}},
        {"dest/new.zlkprj", "blink.zlkprj", "Error: problem copying template project file blink.zlkprj!",
         {"dest/blink.esc"}},
        {"dest/new.zlkprj", "other.zlkprj", "Error: problem copying template project file other.zlkprj!",
         {"dest/blink.esc", "dest/blink.zlkprj", "dest/main.zlc"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.warning);
        // Each pass starts with no dest folder; create_directories then makes dest together with
        // the blocker.
        fs::remove_all(dir / "dest");
        fs::create_directories(dir / c.blocker);
        ui = ScriptedUi{};
        choose(base + "dest/new.zlkprj", base + "dest/");
        ui.templateAnswer = templ + c.answer;
        ops.NewProject(base + "prog/", "temp/");
        EXPECT_EQ(ui.warnings, std::vector<std::string>{c.warning});
        EXPECT_FALSE(project.isOpen());
        for (const std::string &f : c.copied)
            EXPECT_TRUE(fs::is_regular_file(dir / f)) << f;
    }
}

// RemovingUi deletes the chosen project file from inside chooseTemplate, after the list was
// filled, so its copy fails. It needs its own FileListOps because ops is bound to the fixture's
// ui.
TEST_F(NewFromTemplate, TemplateGoneSinceTheListWasFilled)
{
    ui.templateAnswer = templ + "blink.zlkprj";
    struct RemovingUi : ScriptedUi {
        fs::path gone;
        std::optional<std::string> chooseTemplate(const std::vector<TemplateEntry> &entries) override
        {
            fs::remove(gone);
            return ScriptedUi::chooseTemplate(entries);
        }
    } removing;
    // The scripted selector answer and template are carried over from the fixture's ui.
    removing.choices = ui.choices;
    removing.templateAnswer = ui.templateAnswer;
    removing.gone = dir / "prog/temp/blink/blink.zlkprj";
    FileListOps removingOps{project, removing, currentDir};
    removingOps.NewProject(base + "prog/", "temp/");
    EXPECT_EQ(removing.warnings, std::vector<std::string>{"Error: problem copying template project file blink.zlkprj!"});
    EXPECT_FALSE(project.isOpen());
}

// ---- Add new file ----

TEST_F(FileListTest, AddNewFile)
{
    openProject({"main.zlc"});
    write("lib.zli", "old content is replaced");
    write("other/x.zli", "");

    // No choice is scripted yet, so this call is cancelled and only the selector request is
    // checked.
    ops.AddNewFile();  // cancelled
    ASSERT_EQ(ui.selectors.size(), 1u);
    EXPECT_EQ(ui.selectors[0].mode, SelectorMode::Save);
    EXPECT_EQ(ui.selectors[0].title, "Add new file...");
    EXPECT_EQ(ui.selectors[0].types, (std::vector<FileType>{{"Zelkor main (*.zlc)", "*.zlc"},
                                                            {"Zelkor inc (*.zli)", "*.zli"},
                                                            {"ESC test script file (*.esc)", "*.esc"},
                                                            {"All files", "*.*"}}));
    EXPECT_EQ(ui.selectors[0].folder, "/start/");
    EXPECT_EQ(currentDir, "/start/");
    EXPECT_EQ(names().size(), 1u);

    // Choosing an existing file empties it rather than refusing it.
    choose(base + "lib.zli", base);
    ops.AddNewFile();
    EXPECT_EQ(read("lib.zli"), "");
    EXPECT_EQ(currentDir, base);

    // A file in a subfolder, which the list shows by its full path.
    choose(base + "other/new.esc", base + "other/");
    ops.AddNewFile();
    EXPECT_EQ(currentDir, base + "other/");
    EXPECT_TRUE(fs::is_regular_file(dir / "other/new.esc"));

    choose(base + "main.zlc", base);  // no check for a name already in the project
    ops.AddNewFile();

    std::vector<std::string> expected{"main.zlc", "lib.zli", base + "other/new.esc", "main.zlc"};
    EXPECT_EQ(names(), expected);
    // Every successful add saves the project, so the file ends up listing all four entries.
    EXPECT_EQ(projectFile(), projectText(expected));
    EXPECT_TRUE(nothingShown());
}

TEST_F(FileListTest, AddNewFileThatCannotBeCreated)
{
    openProject({"main.zlc"});
    markProjectFile();
    // The folder does not exist, so creating the file fails; the entry is not added and nothing is
    // saved, yet CURRENTDIR still takes the shown folder.
    choose(base + "nofolder/a.zlc", base + "nofolder/");
    ops.AddNewFile();
    EXPECT_EQ(ui.warnings, std::vector<std::string>{"Error: could not create project file!"});
    EXPECT_EQ(names(), std::vector<std::string>{"main.zlc"});
    EXPECT_EQ(projectFile(), "untouched");
    EXPECT_EQ(currentDir, base + "nofolder/");
}

// ---- Add existing file ----

TEST_F(FileListTest, AddExistingFileCases)
{
    // A missing file or a folder is refused with CURRENTDIR unchanged, while a duplicate is
    // refused after CURRENTDIR took the shown folder. A duplicate is found by file name alone and
    // ignoring case, so other/lib.zli and other/LIB.ZLI both clash with the project's lib.zli
    // though they live elsewhere.
    struct Case {
        std::string chosen;  // relative to the test folder
        std::string warning;
        bool added;
        bool dirTaken;  // CURRENTDIR took the shown folder
    } cases[] = {
        {"missing.zlc", "Error: could not add existing file!", false, false},
        {"other", "Error: could not add existing file!", false, false},  // a folder
        {"other/lib.zli", "Error: item already in project!", false, true},
        {"other/LIB.ZLI", "Error: item already in project!", false, true},
        {"other/util.zli", "", true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.chosen);
        openProject({"main.zlc", "lib.zli"});
        write("other/lib.zli", "");
        write("other/LIB.ZLI", "");
        write("other/util.zli", "util");
        markProjectFile();
        ui = ScriptedUi{};
        currentDir = "/start/";
        // The shown folder differs from the chosen file's folder, to tell which one CURRENTDIR
        // takes.
        choose(base + c.chosen, base + "shown/");
        ops.AddExistingFile();

        ASSERT_EQ(ui.selectors.size(), 1u);
        EXPECT_EQ(ui.selectors[0].mode, SelectorMode::Open);
        EXPECT_EQ(ui.selectors[0].title, "Add existing file...");
        EXPECT_EQ(ui.selectors[0].types, (std::vector<FileType>{{"Zelkor main/inc (*.zlc, *.zli)", "*.zlc, *.zli"},
                                                                {"ESC test script file (*.esc)", "*.esc"},
                                                                {"All files", "*.*"}}));
        EXPECT_EQ(ui.selectors[0].folder, "/start/");
        EXPECT_EQ(ui.warnings, c.warning.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.warning});
        EXPECT_EQ(currentDir, c.dirTaken ? base + "shown/" : "/start/");
        if (c.added) {
            std::vector<std::string> expected{"main.zlc", "lib.zli", base + c.chosen};  // full path from elsewhere
            EXPECT_EQ(names(), expected);
            EXPECT_EQ(projectFile(), projectText(expected));
            // Unlike AddNewFile, the existing file's content is loaded as the entry's text.
            EXPECT_EQ(project.files().back().text, "util");
        } else {
            EXPECT_EQ(names(), (std::vector<std::string>{"main.zlc", "lib.zli"}));
            EXPECT_EQ(projectFile(), "untouched");
        }
        // Closed so the next pass loads the project afresh.
        project.CloseProject();
    }
}

// ---- Rename ----

TEST_F(FileListTest, RenameRefusals)
{
    // Cancel and an unchanged name return quietly; a name with either separator is invalid, and
    // any name already present in the file's folder is refused, a folder included, as is the empty
    // name, which names the folder itself.
    struct Case {
        std::optional<std::string> answer;
        std::string warning;
    } cases[] = {
        {std::nullopt, ""},         // Cancel
        {"main.zlc", ""},           // same name: nothing
        {"sub/main.zlc", "Error: invalid file name!"},
        {"sub\\main.zlc", "Error: invalid file name!"},
        {"lib.zli", "Error: such a file already exists!"},
        {"sub", "Error: such a file already exists!"},  // a folder
        {"", "Error: such a file already exists!"},     // the folder itself
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.answer.value_or("(cancel)"));
        openProject({"main.zlc", "lib.zli"});
        fs::create_directories(dir / "sub");
        markProjectFile();
        ui = ScriptedUi{};
        ui.tabs = {"main.zlc"};
        ui.renameAnswer = c.answer;
        ops.RenameFile(0);
        EXPECT_EQ(ui.renamePrompts, std::vector<std::string>{"main.zlc"});
        EXPECT_EQ(ui.warnings, c.warning.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.warning});
        EXPECT_EQ(names(), (std::vector<std::string>{"main.zlc", "lib.zli"}));
        EXPECT_EQ(project.files()[0].path, base + "main.zlc");
        EXPECT_EQ(read("main.zlc"), "main.zlc");
        EXPECT_EQ(read("lib.zli"), "lib.zli");
        // A refusal touches nothing: no move on disk, no tab change and no save.
        EXPECT_TRUE(ui.tabCalls.empty());
        EXPECT_EQ(projectFile(), "untouched");
        project.CloseProject();
    }
}

// The file moves on disk with its disk content, while the in-memory text and modified flag stay on
// the entry; the tab at the same index is rekeyed, the entry's path and name follow, the project
// is saved and the view is told.
TEST_F(FileListTest, RenameMovesFileTabEntryAndSaves)
{
    openProject({"lib.zli", "main.zlc"});
    project.file(1).text = "edited in memory";
    project.file(1).modified = true;
    ui.tabs = {"lib.zli", "main.zlc"};
    ui.renameAnswer = "blink.zlc";
    ops.RenameFile(1);
    EXPECT_TRUE(nothingShown());
    EXPECT_FALSE(fs::exists(dir / "main.zlc"));
    EXPECT_EQ(read("blink.zlc"), "main.zlc");
    EXPECT_EQ(ui.tabCalls, std::vector<std::string>{"rename 1 blink.zlc"});
    EXPECT_EQ(names(), (std::vector<std::string>{"lib.zli", "blink.zlc"}));
    EXPECT_EQ(project.files()[1].path, base + "blink.zlc");
    EXPECT_EQ(project.files()[1].text, "edited in memory");
    EXPECT_TRUE(project.files()[1].modified);
    EXPECT_EQ(projectFile(), projectText({"lib.zli", "blink.zlc"}));
    EXPECT_NE(std::find(view.calls.begin(), view.calls.end(), "fileRenamed 1"), view.calls.end());
}

TEST_F(FileListTest, RenameWithoutTabAndOfAFileElsewhereKeepsItsFullPath)
{
    openProject({"main.zlc", base + "other/util.zli"});
    // No tab carries this file's key, so the rename below makes no tab call.
    ui.tabs = {""};
    ui.renameAnswer = std::nullopt;
    ops.RenameFile(1);
    // The first call is cancelled; the prompt shows the entry's display name, which for a file
    // elsewhere is its full path.
    EXPECT_EQ(ui.renamePrompts, std::vector<std::string>{base + "other/util.zli"});

    ui.renameAnswer = "helper.zli";
    // The new name stays in the file's own folder, and the entry keeps a full path.
    ops.RenameFile(1);
    EXPECT_TRUE(nothingShown());
    EXPECT_TRUE(ui.tabCalls.empty());
    EXPECT_EQ(read("other/helper.zli"), base + "other/util.zli");
    EXPECT_EQ(names(), (std::vector<std::string>{"main.zlc", base + "other/helper.zli"}));
    EXPECT_EQ(projectFile(), projectText({"main.zlc", base + "other/helper.zli"}));
}

TEST_F(FileListTest, RenameOfAFileGoneFromDisk)
{
    openProject({"main.zlc"});
    // The entry's file is removed behind the project's back, so the rename on disk fails; the
    // warning stops the command before the list changes or anything is saved.
    fs::remove(dir / "main.zlc");
    markProjectFile();
    ui.renameAnswer = "x.zlc";
    ops.RenameFile(0);
    EXPECT_EQ(ui.warnings, std::vector<std::string>{"Error: could not rename file!"});
    EXPECT_EQ(names(), std::vector<std::string>{"main.zlc"});
    EXPECT_EQ(projectFile(), "untouched");
}

// ---- Remove and delete ----

TEST_F(FileListTest, RemoveClosesTheFilesTabAndKeepsTheFile)
{
    openProject({"main.zlc", "lib.zli"});
    // Entry 1 is lib.zli; the first tab with that key is closed, which is tab 0, not the tab at
    // the entry's index and not the later duplicate.
    ui.tabs = {"lib.zli", "main.zlc", "lib.zli"};
    ops.RemoveFile(1, false);
    EXPECT_EQ(ui.tabCalls, std::vector<std::string>{"close 0"});  // the first tab of that key
    EXPECT_EQ(names(), std::vector<std::string>{"main.zlc"});
    EXPECT_TRUE(fs::exists(dir / "lib.zli"));
    EXPECT_TRUE(ui.questions.empty());
    EXPECT_TRUE(nothingShown());
    EXPECT_EQ(projectFile(), projectText({"main.zlc"}));
    EXPECT_NE(std::find(view.calls.begin(), view.calls.end(), "fileRemoved 1"), view.calls.end());
}

TEST_F(FileListTest, RemoveOnTheOnlyTabKeepsTheTab)
{
    openProject({"main.zlc"});
    ui.tabs = {"main.zlc"};
    // The only tab is left open even though its key matches, and the list becomes empty and is
    // saved with NUMFILES = 0.
    ops.RemoveFile(0, false);
    EXPECT_TRUE(ui.tabCalls.empty());
    EXPECT_EQ(ui.tabs, std::vector<std::string>{"main.zlc"});
    EXPECT_TRUE(project.files().empty());
    EXPECT_EQ(projectFile(), projectText({}));
}

TEST_F(FileListTest, DeleteAsksFirst)
{
    // Declining leaves everything; confirming deletes the file and reports it; confirming when the
    // file is already gone warns, but the entry is still removed, its tab closed and the project
    // saved.
    struct Case {
        bool yes;
        bool fileOnDisk;  // before the command
        std::vector<std::string> informations, warnings;
    } cases[] = {
        {false, true, {}, {}},
        {true, true, {"File deleted."}, {}},
        {true, false, {}, {"Error: could not delete file!"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.yes) + std::to_string(c.fileOnDisk));
        openProject({"main.zlc", "lib.zli"});
        if (!c.fileOnDisk)
            fs::remove(dir / "lib.zli");
        markProjectFile();
        ui = ScriptedUi{};
        ui.tabs = {"main.zlc", "lib.zli"};
        ui.confirmAnswer = c.yes;
        ops.RemoveFile(1, true);
        EXPECT_EQ(ui.questions, std::vector<std::string>{"Please confirm deletion."});
        EXPECT_EQ(ui.informations, c.informations);
        EXPECT_EQ(ui.warnings, c.warnings);
        // Whenever the deletion was confirmed, the file must be gone afterwards.
        EXPECT_FALSE(c.yes && fs::exists(dir / "lib.zli"));
        if (c.yes) {
            EXPECT_EQ(ui.tabCalls, std::vector<std::string>{"close 1"});
            EXPECT_EQ(names(), std::vector<std::string>{"main.zlc"});
            EXPECT_EQ(projectFile(), projectText({"main.zlc"}));
        } else {
            EXPECT_TRUE(fs::exists(dir / "lib.zli"));
            EXPECT_TRUE(ui.tabCalls.empty());
            EXPECT_EQ(names(), (std::vector<std::string>{"main.zlc", "lib.zli"}));
            EXPECT_EQ(projectFile(), "untouched");
        }
        project.CloseProject();
    }
}

// ---- Move up / down ----

TEST_F(FileListTest, MoveUpAndDown)
{
    // Up at 1 swaps entries 0 and 1 to b, a, c and puts the cursor on 0; down at 1 swaps 1 and 2
    // to a, c, b with the cursor on 2. Moving the first entry up, the last down, no entry, or an
    // index past the end does nothing and sets no cursor.
    struct Case {
        bool up;
        std::optional<size_t> current;
        std::vector<std::string> order;  // empty: nothing happens
        size_t cursor;
    } cases[] = {
        {true, 1, {"b.zli", "a.zlc", "c.esc"}, 0},
        {true, 2, {"a.zlc", "c.esc", "b.zli"}, 1},
        {false, 0, {"b.zli", "a.zlc", "c.esc"}, 1},
        {false, 1, {"a.zlc", "c.esc", "b.zli"}, 2},
        {true, 0, {}, 0},                 // first entry
        {false, 2, {}, 0},                // last entry
        {true, std::nullopt, {}, 0},      // no current entry
        {false, std::nullopt, {}, 0},
        {true, 3, {}, 0},                 // beyond the list
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.up) + " " + std::to_string(c.current.value_or(99)));
        openProject({"a.zlc", "b.zli", "c.esc"});
        // Only a.zlc gets a caret, so where 7 ends up shows the whole record moved with its name.
        project.file(0).caret = 7;
        markProjectFile();
        ui = ScriptedUi{};
        if (c.up)
            ops.MoveFileUp(c.current);
        else
            ops.MoveFileDown(c.current);
        if (c.order.empty()) {
            EXPECT_EQ(names(), (std::vector<std::string>{"a.zlc", "b.zli", "c.esc"}));
            EXPECT_TRUE(ui.cursor.empty());
            EXPECT_EQ(projectFile(), "untouched");
        } else {
            EXPECT_EQ(names(), c.order);
            EXPECT_EQ(ui.cursor, std::vector<size_t>{c.cursor});
            EXPECT_EQ(view.calls.back(), "testScript");  // saved after the swap

            EXPECT_EQ(projectFile(), projectText(c.order));
            for (const ProjectFile &f : project.files())  // records move whole
                EXPECT_EQ(f.caret, f.displayName == "a.zlc" ? 7 : 0);
        }
        project.CloseProject();
    }
}

TEST_F(FileListTest, EntryCommandsDoNothingWithoutAProject)
{
    // Every answer is scripted as yes, so only the missing project can explain why no command
    // reached a prompt.
    ui.confirmAnswer = true;
    ui.renameAnswer = "x.zlc";
    ops.RenameFile(0);
    ops.RemoveFile(0, true);
    ops.MoveFileUp(1);
    ops.MoveFileDown(0);
    ops.AddNewFile();
    ops.AddExistingFile();
    EXPECT_TRUE(ui.renamePrompts.empty());
    EXPECT_TRUE(ui.questions.empty());
    EXPECT_TRUE(ui.selectors.empty());
    EXPECT_TRUE(ui.cursor.empty());
    EXPECT_TRUE(nothingShown());
}

// Patterns are split at commas and the space after each comma is dropped; an empty string gives no
// pattern at all.
TEST(FileTypes, PatternsSplitAtCommas)
{
    EXPECT_EQ(patternsOf({"Zelkor main/inc (*.zlc, *.zli)", "*.zlc, *.zli"}),
              (std::vector<std::string>{"*.zlc", "*.zli"}));
    EXPECT_EQ(patternsOf({"All files", "*.*"}), std::vector<std::string>{"*.*"});
    EXPECT_EQ(patternsOf({"x", ""}), std::vector<std::string>{});
}

}  // namespace
