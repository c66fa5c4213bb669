// The key/value reader, the two number readers, and the settings file.
#include "KeyValueFile.h"
#include "ProjectFixture.h"
#include "Settings.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <optional>

namespace {

using namespace zelkor::project;
using zelkor::test::FileSizeLimit;

// Worked case "  ; [x] # Z = 3": ';' and '[' cannot start a key, so the key is "x". ']' is neither
// a blank nor '=', so the value starts there and runs to the line end. A tab also ends a value,
// and reading goes on with the next key on the same line.
TEST(KeyValueReader, Rules)
{
    struct Case {
        const char *name;
        const char *text;
        KeyValueMap expected;
    } cases[] = {
        {"CR LF lines", "A = 1\r\nB = two\r\n", {{"A", "1"}, {"B", "two"}}},
        {"LF lines", "A = 1\nB = two\n", {{"A", "1"}, {"B", "two"}}},
        {"last line without line end", "A = 1", {{"A", "1"}}},
        {"blanks and = after the key are skipped", "KEY  ==  = value", {{"KEY", "value"}}},
        {"no blanks", "KEY=value", {{"KEY", "value"}}},
        {"trailing blanks belong to the value", "T = temp/ \r\n", {{"T", "temp/ "}}},
        {"a tab ends the value, reading goes on after it", "A = x\tB = y\r\n", {{"A", "x"}, {"B", "y"}}},
        {"the value keeps blanks and = inside", "P = a = b c\r\n", {{"P", "a = b c"}}},
        {"first occurrence counts", "A = 1\r\nA = 2\r\n", {{"A", "1"}}},
        {"keys are case-sensitive", "a = 1\r\nA = 2\r\n", {{"a", "1"}, {"A", "2"}}},
        {"characters that cannot start a key are skipped", "  ; [x] # Z = 3\r\n", {{"x", "] # Z = 3"}}},
        {"leading junk before a key", "!!KEY = v\r\n", {{"KEY", "v"}}},
        {"a key without = has the rest of the line", "KEY value\r\n", {{"KEY", "value"}}},
        {"a key alone has an empty value", "KEY\r\nB = 1\r\n", {{"KEY", ""}, {"B", "1"}}},
        {"a byte-order mark is skipped", "\xEF\xBB\xBFKEY = v\r\n", {{"KEY", "v"}}},
        {"8-bit bytes stay in values", "K = caf\xE9\r\n", {{"K", "caf\xE9"}}},
        {"empty text", "", {}},
    };
    // parseKeyValues is compared against the whole map, so a missing or extra key fails the case.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parseKeyValues(c.text), c.expected);
    }
}

// Leading blanks and one sign are allowed, and digits are read up to the first non-digit. No
// digits gives 0, and "- 5" also gives 0 because nothing may sit between sign and digit. Values
// beyond int clamp to INT_MAX or INT_MIN.
TEST(KeyValueReader, SettingsIntegers)
{
    struct Case {
        const char *text;
        int expected;
    } cases[] = {
        {"800", 800},     {"800px", 800},   {"abc", 0},        {"", 0},         {"  -12", -12},
        {"+7", 7},        {"-", 0},         {"- 5", 0},        {"007", 7},      {"12 34", 12},
        {"99999999999", INT_MAX},           {"-99999999999999999999999", INT_MIN},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(readSettingsInteger(c.text), c.expected);
    }
}

// No digits gives no number at all. low16 is the value modulo 65536, so 70000 gives 4464, 65536
// gives 0 and -1 gives 65535. count is never negative: -1 gives 0, and anything past int64
// saturates at INT64_MAX.
TEST(KeyValueReader, ProjectNumbers)
{
    struct Case {
        const char *text;
        bool isNumber;
        uint16_t low16;
        int64_t count;
    } cases[] = {
        {"70000", true, 4464, 70000},
        {"-1", true, 65535, 0},
        {"65535", true, 65535, 65535},
        {"65536", true, 0, 65536},
        {"12abc", true, 12, 12},
        {" +3", true, 3, 3},
        {"abc", false, 0, 0},
        {"", false, 0, 0},
        {"-", false, 0, 0},
        // 2^64 + 5: the low bits survive however long the number is
        {"18446744073709551621", true, 5, INT64_MAX},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        std::optional<ProjectNumber> n = readProjectNumber(c.text);
        // ASSERT stops the case before n is dereferenced when it is empty.
        ASSERT_EQ(n.has_value(), c.isNumber);
        if (n) {
            EXPECT_EQ(n->low16(), c.low16);
            EXPECT_EQ(n->count(), c.count);
        }
    }
}

// The rectangle is x, y, width, height, starting at 588 by 520 at the origin. placeWindow stores
// the new rectangle and counts its calls, so a test can see whether loading moved the window.
struct FakeWindow : SettingsWindow {
    WindowRect rect{0, 0, 588, 520};
    int placed = 0;
    WindowRect windowRect() const override { return rect; }
    void placeWindow(const WindowRect &r) override
    {
        rect = r;
        ++placed;
    }
};

// A default Settings reads and writes ZelkorIDE.ini in the current directory, so each test moves
// the current directory into its own temporary folder.
class SettingsFile : public zelkor::test::TempFolderTest {
protected:
    void SetUp() override
    {
        TempFolderTest::SetUp();
        std::filesystem::current_path(dir);
    }
    FakeWindow window;
    Settings settings;
};

// With no file, LoadSettings writes all eight keys with their defaults, CURRENTDIR being the
// current directory. It also places the window once with its existing rectangle.
TEST_F(SettingsFile, FirstStartWritesTheEightLines)
{
    LoadSettings(settings, window);
    EXPECT_EQ(read("ZelkorIDE.ini"), "CURRENTDIR = " + dir.string() +
                                         "\r\n"
                                         "WINDOW_WIDTH = 588\r\n"
                                         "WINDOW_HEIGHT = 520\r\n"
                                         "WINDOW_X = 0\r\n"
                                         "WINDOW_Y = 0\r\n"
                                         "PREPROCESSOR_RELATIVE_FP = toolchain/zlkcpp2\r\n"
                                         "COMPILER_RELATIVE_FP = toolchain/zlkcomp2\r\n"
                                         "TEMP_FOLDER_RELATIVE_FP = temp/\r\n");
    EXPECT_EQ(settings.currentDir, dir.string());
    EXPECT_EQ(window.placed, 1);
    EXPECT_EQ(window.rect, (WindowRect{0, 0, 588, 520}));
}

// Only a missing file is written on load. A file with one key keeps its bytes, the other keys take
// defaults and the window keeps the rectangle it had.
TEST_F(SettingsFile, OneKeyUsesItAndDefaultsAndLeavesTheFile)
{
    const std::string text = "COMPILER_RELATIVE_FP = tools/mycomp\r\n";
    write("ZelkorIDE.ini", text);
    window.rect = {10, 20, 300, 200};
    LoadSettings(settings, window);
    EXPECT_EQ(settings.compilerRelativeFp, "tools/mycomp");
    EXPECT_EQ(settings.preprocessorRelativeFp, "toolchain/zlkcpp2");
    EXPECT_EQ(settings.tempFolderRelativeFp, "temp/");
    EXPECT_EQ(settings.currentDir, dir.string());
    EXPECT_EQ(window.rect, (WindowRect{10, 20, 300, 200}));
    EXPECT_EQ(read("ZelkorIDE.ini"), text);
}

// LF-only lines are accepted. "800px" reads 800 and "left" reads 0. The trailing blank after
// "temp/" stays in the value, and the absent compiler key takes its default.
TEST_F(SettingsFile, ValuesAsWritten)
{
    write("ZelkorIDE.ini",
          "CURRENTDIR = /home/me/projects\n"
          "WINDOW_WIDTH = 800px\n"
          "WINDOW_HEIGHT = 600\n"
          "WINDOW_X = left\n"
          "WINDOW_Y = -40\n"
          "PREPROCESSOR_RELATIVE_FP = bin/cpp\n"
          "TEMP_FOLDER_RELATIVE_FP = temp/ \n");
    LoadSettings(settings, window);
    EXPECT_EQ(settings.currentDir, "/home/me/projects");
    EXPECT_EQ(window.rect, (WindowRect{0, -40, 800, 600}));
    EXPECT_EQ(settings.preprocessorRelativeFp, "bin/cpp");
    EXPECT_EQ(settings.tempFolderRelativeFp, "temp/ ");  // another folder than "temp/"
    EXPECT_EQ(settings.compilerRelativeFp, "toolchain/zlkcomp2");
}

// SaveSettings reads the window rectangle when it is called, not the one recorded at load.
TEST_F(SettingsFile, SaveTakesTheWindowAtThatMoment)
{
    LoadSettings(settings, window);
    window.rect = {5, 6, 700, 500};
    settings.currentDir = "/elsewhere";
    SaveSettings(settings, window);
    std::string text = read("ZelkorIDE.ini");
    EXPECT_TRUE(text.starts_with("CURRENTDIR = /elsewhere\r\nWINDOW_WIDTH = 700\r\nWINDOW_HEIGHT = 500\r\n"
                                 "WINDOW_X = 5\r\nWINDOW_Y = 6\r\n"))
        << text;
}

// The failing write raises nothing and shows nothing. The old file stays whole, and the folder
// listing checks that no other file is left behind.
TEST_F(SettingsFile, FailedWriteLeavesTheOldFileWhole)
{
    const std::string old = "WINDOW_X = 1\r\n";
    write("ZelkorIDE.ini", old);
    LoadSettings(settings, window);
    {
        FileSizeLimit limit(old.size());
        SaveSettings(settings, window);  // no message, no exception
    }
    EXPECT_EQ(read("ZelkorIDE.ini"), old);
    for (const auto &entry : std::filesystem::directory_iterator(dir))
        EXPECT_EQ(entry.path().filename(), "ZelkorIDE.ini") << "left behind: " << entry.path();
}

// The file is looked up in whatever the current directory is when LoadSettings runs. Because it
// exists in sub, nothing is created in the first folder.
TEST_F(SettingsFile, ReadInTheCurrentDirectoryOfTheMoment)
{
    write("sub/ZelkorIDE.ini", "COMPILER_RELATIVE_FP = from-sub\r\n");
    std::filesystem::current_path(dir / "sub");
    LoadSettings(settings, window);
    EXPECT_EQ(settings.compilerRelativeFp, "from-sub");
    EXPECT_FALSE(std::filesystem::exists(dir / "ZelkorIDE.ini"));
}


// Where the file lives: the marker beside the program decides; an installed
// copy follows the configuration-folder rules of the environment.
class SettingsPlace : public zelkor::test::TempFolderTest {
protected:
    // installed holds a regular file named zelkor-installed beside the program, and tree holds a
    // folder of that name. The current directory is the test folder, so a bare file name points
    // there.
    void SetUp() override
    {
        TempFolderTest::SetUp();
        write("installed/zelkor-installed", "");
        write("installed/ZelkorIDE", "");
        write("tree/ZelkorIDE", "");
        std::filesystem::create_directories(dir / "tree/zelkor-installed");  // a folder is no marker
        std::filesystem::current_path(dir);
    }
};

// For an installed copy, an absolute XDG_CONFIG_HOME gives xdg/zelkor/ZelkorIDE.ini. An unset,
// empty or relative one falls back to home/.config/zelkor. If home is also relative or absent, the
// result is the bare file name. The build tree gives the bare name whatever the environment holds.
TEST_F(SettingsPlace, ChoiceOfTheFile)
{
    struct Case {
        const char *name;
        const char *program;  // folder under dir
        const char *xdg;
        const char *home;
        const char *expected;  // "<cwd>": the file name alone
        bool installed;
    } cases[] = {
        {"build tree ignores the environment", "tree/", "/cfg", "/home/u", "<cwd>", false},
        {"XDG_CONFIG_HOME wins", "installed/", "/cfg", "/home/u", "/cfg/zelkor/ZelkorIDE.ini", true},
        {"unset XDG_CONFIG_HOME", "installed/", nullptr, "/home/u", "/home/u/.config/zelkor/ZelkorIDE.ini", true},
        {"empty XDG_CONFIG_HOME", "installed/", "", "/home/u", "/home/u/.config/zelkor/ZelkorIDE.ini", true},
        {"relative XDG_CONFIG_HOME", "installed/", "cfg", "/home/u", "/home/u/.config/zelkor/ZelkorIDE.ini", true},
        {"no usable folder at all", "installed/", "cfg", "home", "<cwd>", true},
        {"no home either", "installed/", nullptr, nullptr, "<cwd>", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SettingsLocation where = settingsLocation(base + c.program, c.xdg, c.home);
        // The "<cwd>" marker stands for the bare file name, so the comparison uses
        // "ZelkorIDE.ini".
        EXPECT_EQ(where.filePath, std::string(c.expected) == "<cwd>" ? "ZelkorIDE.ini" : c.expected);
        EXPECT_EQ(where.installed, c.installed);
    }
}

// The one-argument settingsLocation reads XDG_CONFIG_HOME and HOME from the process environment.
// SavedVariable puts both back when the test ends, unsetting any that were unset before.
TEST_F(SettingsPlace, TakenFromTheEnvironment)
{
    struct SavedVariable {
        const char *name;
        std::optional<std::string> value;
        explicit SavedVariable(const char *n) : name(n)
        {
            if (const char *v = std::getenv(n))
                value = v;
        }
        // Restores the saved value, or removes the variable if it had none.
        ~SavedVariable() { value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name); }
    } xdg("XDG_CONFIG_HOME"), home("HOME");

    ::setenv("XDG_CONFIG_HOME", (base + "x").c_str(), 1);
    ::setenv("HOME", (base + "h").c_str(), 1);
    EXPECT_EQ(settingsLocation(base + "installed/").filePath, base + "x/zelkor/ZelkorIDE.ini");
    EXPECT_EQ(settingsLocation(base + "tree/").filePath, "ZelkorIDE.ini");
    ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(settingsLocation(base + "installed/").filePath, base + "h/.config/zelkor/ZelkorIDE.ini");
    ::setenv("HOME", "", 1);  // then the account's home folder, which is absolute
    std::string fallback = settingsLocation(base + "installed/").filePath;
    EXPECT_TRUE(fallback.starts_with("/") && fallback.ends_with("/.config/zelkor/ZelkorIDE.ini")) << fallback;
}

// On first start the installed copy creates cfg and cfg/zelkor with mode 0700 and writes the file
// there. Nothing goes to stderr and nothing is created in the current directory. Later saves go to
// the same file and return true.
TEST_F(SettingsPlace, InstalledCopyCreatesItsFolderOnFirstStart)
{
    FakeWindow window;
    Settings settings;
    settings.location = settingsLocation(base + "installed/", (base + "cfg").c_str(), nullptr);
    testing::internal::CaptureStderr();
    LoadSettings(settings, window);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(read("cfg/zelkor/ZelkorIDE.ini").starts_with("CURRENTDIR = " + dir.string() + "\r\n"));
    EXPECT_FALSE(std::filesystem::exists(dir / "ZelkorIDE.ini"));
    for (const char *folder : {"cfg", "cfg/zelkor"}) {
        struct stat st {};
        ASSERT_EQ(::stat((dir / folder).c_str(), &st), 0) << folder;
        EXPECT_EQ(st.st_mode & 0777, 0700u) << folder;
    }
    // Later saves go to the same file.
    settings.currentDir = "/later";
    EXPECT_TRUE(SaveSettings(settings, window));
    EXPECT_TRUE(read("cfg/zelkor/ZelkorIDE.ini").starts_with("CURRENTDIR = /later\r\n"));
}

// "blocked" is a regular file where the configuration folder should go, so creating the folder
// fails. LoadSettings saves at once and reports that failure with one line naming the path. The
// next failed save returns false without a second line, and the blocking file is left as it was.
TEST_F(SettingsPlace, InstalledCopyReportsTheFirstFailedSave)
{
    write("blocked", "a file where the configuration folder would be");
    FakeWindow window;
    Settings settings;
    settings.location = settingsLocation(base + "installed/", (base + "blocked").c_str(), nullptr);
    testing::internal::CaptureStderr();
    LoadSettings(settings, window);  // no file yet: saves at once, and fails
    EXPECT_FALSE(SaveSettings(settings, window));
    std::string err = testing::internal::GetCapturedStderr();
    const std::string expected = "ZelkorIDE: cannot save the settings in " + base + "blocked/zelkor/ZelkorIDE.ini: ";
    EXPECT_TRUE(err.starts_with(expected)) << err;
    EXPECT_EQ(err.find('\n'), err.size() - 1) << "reported once: " << err;
    EXPECT_EQ(read("blocked"), "a file where the configuration folder would be");
}

// A folder named ZelkorIDE.ini cannot be replaced by a file. For the build-tree copy the save
// returns false but prints nothing.
TEST_F(SettingsPlace, BuildTreeCopyIgnoresAFailedSave)
{
    std::filesystem::create_directories(dir / "ZelkorIDE.ini");  // cannot be replaced by a file
    FakeWindow window;
    Settings settings;
    settings.location = settingsLocation(base + "tree/", nullptr, "/home/u");
    testing::internal::CaptureStderr();
    LoadSettings(settings, window);
    EXPECT_FALSE(SaveSettings(settings, window));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
