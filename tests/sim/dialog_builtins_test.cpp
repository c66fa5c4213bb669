// The dialog and file built-ins, called from scripts through a real
// interpreter with scripted dialog answers and real files in a scratch
// folder. Expected values are worked out by hand.
#include "ScriptBuiltins.h"
#include "esc/EscTestHarness.h"

#include "SimTestDoubles.h"

#include <gtest/gtest.h>

#include <csignal>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace esc = zelkor::esc;
namespace fs = std::filesystem;
using esc::Value;
using namespace zelkor::esc::test;
using namespace zelkor::sim;

// One shown dialog as the built-in asked for it.
struct Shown {
    // The defaults let message boxes and input dialogs give just kind, title and prompt.
    Shown(std::string kind, std::string title, std::string prompt, std::vector<std::string> choices = {},
          bool forSaving = false, std::string extList = {}, std::string folder = {})
        : kind(std::move(kind)), title(std::move(title)), prompt(std::move(prompt)), choices(std::move(choices)),
          forSaving(forSaving), extList(std::move(extList)), folder(std::move(folder))
    {
    }
    std::string kind, title, prompt;
    std::vector<std::string> choices;  // drop list
    bool forSaving;                    // file selector
    std::string extList, folder;       // file selector: the folder it opened in

    // The defaulted equality compares every field, so EXPECT_EQ on vectors of Shown also checks
    // the choices, the saving flag, the extensions and the folder.
    bool operator==(const Shown &) const = default;
};

// Lets gtest print a Shown with all its fields when an EXPECT_EQ fails.
std::ostream &operator<<(std::ostream &os, const Shown &s)
{
    os << "{" << s.kind << ", title \"" << s.title << "\", prompt \"" << s.prompt << "\", choices [";
    for (const std::string &c : s.choices)
        os << "\"" << c << "\" ";
    return os << "], saving " << s.forSaving << ", ext \"" << s.extList << "\", folder \"" << s.folder << "\"}";
}

// Answers from queues, records what was shown.
class ScriptedDialogs : public ScriptDialogs {
public:
    // One scripted answer for selectFile. An empty path stands for a cancel, and folder is where
    // the selector ends either way.
    struct Selection {
        std::optional<std::string> path;
        std::string folder;  // the folder the selector ends in
    };

    void exclamation(const std::string &text) override { shown.push_back({"exclamation", "", text}); }
    void promptOK(const std::string &text) override { shown.push_back({"promptOK", "", text}); }
    // Yes/no, yes/no/cancel and the drop list all take from the one answers queue, in call order.
    int promptYesNo(const std::string &text) override
    {
        shown.push_back({"promptYesNo", "", text});
        return next(answers);
    }
    int promptYesNoCancel(const std::string &text) override
    {
        shown.push_back({"promptYesNoCancel", "", text});
        return next(answers);
    }
    // inputString and inputText share the texts queue.
    std::string inputString(const std::string &title, const std::string &prompt) override
    {
        shown.push_back({"inputString", title, prompt});
        return next(texts);
    }
    std::optional<int64_t> inputInt(const std::string &title, const std::string &prompt) override
    {
        shown.push_back({"inputInt", title, prompt});
        return next(ints);
    }
    std::optional<double> inputDouble(const std::string &title, const std::string &prompt) override
    {
        shown.push_back({"inputDouble", title, prompt});
        return next(doubles);
    }
    std::string inputText(const std::string &title, const std::string &prompt) override
    {
        shown.push_back({"inputText", title, prompt});
        return next(texts);
    }
    int inputDropList(const std::string &title, const std::string &prompt,
                      const std::vector<std::string> &choices) override
    {
        shown.push_back({"inputDropList", title, prompt, choices});
        return next(answers);
    }
    std::optional<std::string> selectFile(bool forSaving, const std::string &title, const std::string &extList,
                                          std::string &folder) override
    {
        // folder is recorded before it is overwritten, so the record holds the folder the selector
        // opened in.
        shown.push_back({"selectFile", title, "", {}, forSaving, extList, folder});
        Selection s = next(selections);
        // A cancelled selector scribbles too: the built-in must not keep it.
        folder = s.folder;
        return s.path;
    }

    // Each queue is consumed from its front, one entry per dialog shown.
    std::deque<int> answers;
    std::deque<std::string> texts;
    std::deque<std::optional<int64_t>> ints;
    std::deque<std::optional<double>> doubles;
    std::deque<Selection> selections;
    std::vector<Shown> shown;

private:
    // Hands out the next scripted answer. An empty queue fails the test and answers a default T,
    // such as 0, an empty string or nullopt, so the built-in under test still gets a value.
    template <class T>
    T next(std::deque<T> &queue)
    {
        if (queue.empty()) {
            ADD_FAILURE() << "no scripted answer";
            return T();
        }
        T v = std::move(queue.front());
        queue.pop_front();
        return v;
    }
};

// A script string literal for a path.
std::string literal(const std::string &text)
{
    // Escapes only backslash and double quote. For example, a\b becomes "a\\b"; every other
    // character is copied as is.
    std::string out = "\"";
    for (char ch : text) {
        if (ch == '\\' || ch == '"')
            out += '\\';
        out += ch;
    }
    return out + "\"";
}

// Reads the whole file in binary, so zero bytes survive. A file that cannot be opened yields the
// empty string.
std::string fileBytes(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class DialogBuiltins : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The folder name joins the random seed and the test name, so each test works in its own
        // folder. Leftovers from an earlier run are removed before the folder is created.
        dir = fs::temp_directory_path() /
              ("zlk_dialog_builtins_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // Builds a fresh Context on each call, so nothing carries over between evals. The body is
    // wrapped in main() and that function is called with no arguments.
    Value run(std::string_view body)
    {
        esc::Context cx;
        registerBuiltins(cx, env);
        esc::registerStdLib(cx);
        cx.scan("main() {\n" + std::string(body) + "\n}\n");
        return cx.call(*cx.global("main"), {}, 10'000'000);
    }
    // Wraps an expression in a return statement, so its value comes back.
    Value eval(std::string_view expr) { return run("return " + std::string(expr) + ";"); }

    // Each expected error comes without any dialog shown.
    void expectErrors(std::initializer_list<std::pair<const char *, const char *>> cases)
    {
        // Each case must throw ScriptError with the exact message, and a normal return is a
        // failure. shown is cleared first, so the emptiness check sees only this call.
        for (auto [expr, message] : cases) {
            SCOPED_TRACE(expr);
            dialogs.shown.clear();
            try {
                Value got = run(std::string(expr) + ";");
                ADD_FAILURE() << "no error, got " << show(got);
            } catch (const esc::ScriptError &e) {
                EXPECT_EQ(e.message, message);
            }
            EXPECT_TRUE(dialogs.shown.empty());
        }
    }

    std::string path(const std::string &name) const { return (dir / name).string(); }

    fs::path dir;
    zelkor::test::QuietHost host;
    ScriptedDialogs dialogs;
    ClosedSerial serial;
    zelkor::test::ManualClock clock;
    BuiltinState state;
    // Declared after everything it is built from, since members are constructed in declaration
    // order.
    BuiltinEnv env{host, dialogs, serial, clock, state};
};

TEST_F(DialogBuiltins, MessageBoxes)
{
    // The first two answers go to PromptYesNo and the last three to PromptYesNoCancel; each
    // built-in returns its answer unchanged.
    dialogs.answers = {1, 0, 1, 0, -1};
    EXPECT_TRUE(eval("Exclamation(\"Careful\")").isVoid());
    // 321 is 0x141, and PromptOK shows it as A (0x41), so only the low byte of each element
    // reaches the text.
    EXPECT_TRUE(eval("PromptOK([321, 66])").isVoid());
    EXPECT_TRUE(eval("PromptYesNo(\"Go?\")") == Value(1));
    EXPECT_TRUE(eval("PromptYesNo(\"Go?\")") == Value(0));
    EXPECT_TRUE(eval("PromptYesNoCancel(\"Save?\")") == Value(1));
    EXPECT_TRUE(eval("PromptYesNoCancel(\"Save?\")") == Value(0));
    EXPECT_TRUE(eval("PromptYesNoCancel(\"Save?\")") == Value(-1));
    std::vector<Shown> want = {
        {"exclamation", "", "Careful"},           {"promptOK", "", "AB"},
        {"promptYesNo", "", "Go?"},               {"promptYesNo", "", "Go?"},
        {"promptYesNoCancel", "", "Save?"},       {"promptYesNoCancel", "", "Save?"},
        {"promptYesNoCancel", "", "Save?"},
    };
    EXPECT_EQ(dialogs.shown, want);
    expectErrors({
        {"Exclamation(1)", "invalid argument to 'Exclamation': expected a string (array)"},
        {"PromptOK(void)", "invalid argument to 'PromptOK': expected a string (array)"},
        {"PromptYesNo({})", "invalid argument to 'PromptYesNo': expected a string (array)"},
        {"PromptYesNoCancel(0)", "invalid argument to 'PromptYesNoCancel': expected a string (array)"},
    });
}

TEST_F(DialogBuiltins, InputDialogs)
{
    // The byte 0xE9 comes back as the one element 233, not as decoded text.
    dialogs.texts = {"abc", "\xE9"};
    dialogs.ints = {42, -5, std::nullopt};
    dialogs.doubles = {2.5, std::nullopt};
    EXPECT_TRUE(eval("InputString(\"Name?\")") == str("abc"));
    EXPECT_TRUE(eval("InputString(\"\")") == arr({233}));
    EXPECT_TRUE(eval("InputInt(\"Count?\")") == Value(42));
    EXPECT_TRUE(eval("InputInt(\"Count?\")") == Value(-5));
    // A nullopt from the dialog becomes void, and the same holds for InputDouble below.
    EXPECT_TRUE(eval("InputInt(\"Count?\")").isVoid());
    EXPECT_TRUE(eval("InputDouble(\"Gain?\")") == Value(2.5));
    EXPECT_TRUE(eval("InputDouble(\"Gain?\")").isVoid());
    std::vector<Shown> want = {
        {"inputString", "Input string...", "Name?"},
        {"inputString", "Input string...", ""},
        {"inputInt", "Input integer...", "Count?"},
        {"inputInt", "Input integer...", "Count?"},
        {"inputInt", "Input integer...", "Count?"},
        {"inputDouble", "Input floating-point number...", "Gain?"},
        {"inputDouble", "Input floating-point number...", "Gain?"},
    };
    EXPECT_EQ(dialogs.shown, want);
    expectErrors({
        {"InputString(1)", "invalid argument to 'InputString': expected a string (array)"},
        {"InputInt(void)", "invalid argument to 'InputInt': expected a string (array)"},
        {"InputDouble({})", "invalid argument to 'InputDouble': expected a string (array)"},
        {"InputIntArray(7)", "invalid argument to 'InputIntArray': expected a string (array)"},
    });
}

TEST_F(DialogBuiltins, InputIntArrayParsing)
{
    struct Case {
        const char *text;
        Value want;
    };
    const Case cases[] = {
        {" 12  0x1F -3 +7", arr({12, 31, -3, 7})},
        {"", Value::array()},
        {"   ", Value::array()},
        {"0XfF 0xAbC", arr({255, 0xABC})},
        {"007 -0 +0", arr({7, 0, 0})},
        {"\t8\t 9\r", arr({8, 9})},  // pieces split at spaces, then trimmed
        {"2147483647 -2147483648", arr({2147483647, -2147483648.0})},
        {"99999999999 -99999999999 0xFFFFFFFF 0x1234567890", arr({2147483647, -2147483648.0, 2147483647, 2147483647})},
        {"123456789012345678901234567890 -123456789012345678901234567890 0xFFFFFFFFFFFFFFFFFFFF",
         arr({2147483647, -2147483648.0, 2147483647})},
        // Pieces of neither form count as 0.
        {"abc 5", arr({0, 5})},
        {"0x 0xG1 x1F", arr({0, 0, 0})},
        {"1.5 1,2 +-3 -0x10 + -", arr({0, 0, 0, 0, 0, 0})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        dialogs.texts = {c.text};
        dialogs.shown.clear();
        Value got = eval("InputIntArray(\"Values?\")");
        EXPECT_TRUE(got == c.want) << "got " << show(got) << ", want " << show(c.want);
        // The dialog's prompt is the script's argument, under a fixed title.
        std::vector<Shown> want = {{"inputText", "Input int array (hex format/dec format)", "Values?"}};
        EXPECT_EQ(dialogs.shown, want);
    }
}

TEST_F(DialogBuiltins, InputDropList)
{
    // The answer is returned as given, including -1.
    dialogs.answers = {1, -1, 0};
    EXPECT_TRUE(eval("InputDropList(\"Pick\", [10, \"ten\"])") == Value(1));
    EXPECT_TRUE(eval("InputDropList(\"Pick\", [10, \"ten\"])") == Value(-1));
    // Argument 1 may be an array: [80] shows as P. The choices become text: numbers are written
    // out, [321, 66] becomes the two bytes of 0x141's UTF-8 form followed by B, and [] and void
    // become empty strings.
    EXPECT_TRUE(eval("InputDropList([80], [0.5, -3, [321, 66], [], void])") == Value(0));
    std::vector<Shown> want = {
        {"inputDropList", "Input drop list...", "Pick", {"10", "ten"}},
        {"inputDropList", "Input drop list...", "Pick", {"10", "ten"}},
        {"inputDropList", "Input drop list...", "P", {"0.5", "-3", "\xC5\x81" "B", "", ""}},
    };
    EXPECT_EQ(dialogs.shown, want);
    expectErrors({
        {"InputDropList(1, [])", "invalid argument 1 to 'InputDropList': expected a string"},
        {"InputDropList(1, 2)", "invalid argument 1 to 'InputDropList': expected a string"},
        {"InputDropList(\"p\", 5)", "invalid argument 2 to 'InputDropList': expected an array"},
        {"InputDropList(\"p\", {})", "invalid argument 2 to 'InputDropList': expected an array"},
    });
}

TEST_F(DialogBuiltins, SaveAndLoadFiles)
{
    std::string file = path("data.bin");
    // The zero byte is kept, and reading back gives 255 rather than -1, so bytes load as unsigned
    // values.
    EXPECT_TRUE(eval("SaveFile(" + literal(file) + ", \"AB\\x00\\xff\")") == Value(1));
    EXPECT_EQ(fileBytes(file), std::string("AB\0\xff", 4));
    EXPECT_TRUE(eval("LoadFile(" + literal(file) + ")") == arr({65, 66, 0, 255}));
    // Saving replaces the file as a whole.
    EXPECT_TRUE(eval("SaveFile(" + literal(file) + ", [321])") == Value(1));
    EXPECT_EQ(fileBytes(file), "A");
    // An empty string still creates the file, with length 0.
    EXPECT_TRUE(eval("SaveFile(" + literal(file) + ", \"\")") == Value(1));
    EXPECT_TRUE(fs::exists(file));
    EXPECT_EQ(fs::file_size(file), 0u);
    EXPECT_TRUE(eval("LoadFile(" + literal(file) + ")") == Value::array());

    // Failures: 0 for saving, the empty string for loading.
    EXPECT_TRUE(eval("SaveFile(" + literal(path("missing/x.bin")) + ", \"A\")") == Value(0));
    EXPECT_FALSE(fs::exists(path("missing")));
    EXPECT_TRUE(eval("SaveFile(\"\", \"A\")") == Value(0));
    EXPECT_TRUE(eval("SaveFile([{}], \"A\")") == Value(0));  // the path converts to the empty text
    // A folder given as the path is refused both for saving and, two lines down, for loading.
    EXPECT_TRUE(eval("SaveFile(" + literal(dir.string()) + ", \"A\")") == Value(0));
    EXPECT_TRUE(eval("LoadFile(" + literal(path("nothing.bin")) + ")") == Value::array());
    EXPECT_TRUE(eval("LoadFile(" + literal(dir.string()) + ")") == Value::array());
    EXPECT_TRUE(eval("LoadFile(\"\")") == Value::array());

    // Wrong argument types raise errors with no dialog shown, and the Ask variants check theirs
    // before opening a selector.
    expectErrors({
        {"SaveFile(1, \"x\")", "invalid argument 1 to 'SaveFile': expected a string"},
        {"SaveFile(1, 2)", "invalid argument 1 to 'SaveFile': expected a string"},
        {"SaveFile(\"x\", 2)", "invalid argument 2 to 'SaveFile': expected a string"},
        {"LoadFile(void)", "invalid argument 1 to 'LoadFile': expected a string"},
        {"SaveFileAsk(1, \"x\")", "invalid argument 1 to 'SaveFileAsk': expected a string"},
        {"SaveFileAsk(\"*.bin\", {})", "invalid argument 2 to 'SaveFileAsk': expected a string"},
        {"LoadFileAsk(0)", "invalid argument 1 to 'LoadFileAsk': expected a string"},
    });
}

// Runs `body` in a forked child and answers whether it returned true; a
// child that hangs (a file it waits on) is ended after 10 s.
bool inChild(const std::function<bool()> &body)
{
    // Work runs in a fork, so a resource limit or a blocked open stays in the child. If fork
    // fails, the answer is false.
    pid_t pid = ::fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        ::alarm(10);
        bool ok = false;
        try {
            ok = body();
        } catch (...) {
        }
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A save that fails part way (here a file size limit, as a full disk would)
// answers 0 and leaves the old content whole, with nothing left beside it.
TEST_F(DialogBuiltins, FailedSaveKeepsTheOldContent)
{
    std::string file = path("keep.bin");
    // 4000 bytes against the 100-byte limit set in the child, so the write cannot complete.
    const std::string big(4000, 'x');
    const std::string calls[] = {"SaveFile(" + literal(file) + ", \"" + big + "\")",
                                 "SaveFileAsk(\"*.bin\", \"" + big + "\")"};
    for (const std::string &call : calls) {
        SCOPED_TRACE(call.substr(0, 12));
        std::ofstream(file, std::ios::binary) << "old content";
        // Queued for both calls. SaveFile does not use it, and the child's pop never reaches the
        // parent, so the front entry always names file.
        dialogs.selections.push_back({file, dir.string()});
        EXPECT_TRUE(inChild([&] {
            // With SIGXFSZ ignored, writing past the limit makes the write fail instead of killing
            // the child.
            std::signal(SIGXFSZ, SIG_IGN);
            struct rlimit limit = {100, 100};
            return ::setrlimit(RLIMIT_FSIZE, &limit) == 0 && eval(call) == Value(0);
        })) << "the save did not answer 0";
        EXPECT_EQ(fileBytes(file), "old content");
        // Exactly one entry means no temporary or partial file was left beside keep.bin.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
    }
}

// A FIFO is no file to load or replace: loading gives the empty string
// without waiting for a writer, saving gives 0 and leaves the FIFO a FIFO.
TEST_F(DialogBuiltins, FifoIsNeitherReadNorReplaced)
{
    std::string fifo = path("pipe.bin");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Each call runs in a child, because opening a FIFO with no writer could block, and the alarm
    // bounds that wait.
    EXPECT_TRUE(inChild([&] { return eval("LoadFile(" + literal(fifo) + ")") == Value::array(); }));
    EXPECT_TRUE(inChild([&] { return eval("SaveFile(" + literal(fifo) + ", \"A\")") == Value(0); }));
    EXPECT_TRUE(fs::is_fifo(fifo));
}

TEST_F(DialogBuiltins, FileSelectorsFollowTheLastFolder)
{
    std::string sub = path("sub");
    fs::create_directories(sub);
    std::string file = sub + "/saved.bin";
    // lastScriptDir is where the next selector opens, and only a confirmed selection moves it.
    state.lastScriptDir = "/start";

    // Cancelled: nothing written or read, the folder stays.
    dialogs.selections.push_back({std::nullopt, "/elsewhere"});
    EXPECT_TRUE(eval("LoadFileAsk(\"*.bin\")") == Value::array());
    EXPECT_EQ(state.lastScriptDir, "/start");
    dialogs.selections.push_back({std::nullopt, "/elsewhere"});
    EXPECT_TRUE(eval("SaveFileAsk(\"*.bin\", \"AB\")") == Value(0));
    EXPECT_EQ(state.lastScriptDir, "/start");

    // Confirmed: written, and the next selector opens where this one ended.
    dialogs.selections.push_back({file, sub});
    EXPECT_TRUE(eval("SaveFileAsk(\"*.bin\", \"AB\")") == Value(1));
    EXPECT_EQ(fileBytes(file), "AB");
    EXPECT_EQ(state.lastScriptDir, sub);

    dialogs.selections.push_back({file, dir.string()});
    // The *.hex filter does not restrict the file that is returned; the bytes of the file saved
    // above come back.
    EXPECT_TRUE(eval("LoadFileAsk(\"*.hex\")") == str("AB"));
    EXPECT_EQ(state.lastScriptDir, dir.string());

    // Confirmed but not writable or readable: 0 or empty, the folder still moves.
    dialogs.selections.push_back({path("missing/a.bin"), "/one"});
    EXPECT_TRUE(eval("SaveFileAsk(\"*.bin\", \"AB\")") == Value(0));
    EXPECT_EQ(state.lastScriptDir, "/one");
    dialogs.selections.push_back({path("missing/a.bin"), "/two"});
    EXPECT_TRUE(eval("LoadFileAsk(\"*.bin\")") == Value::array());
    EXPECT_EQ(state.lastScriptDir, "/two");

    // The folder column is where each selector opened: /start three times because both cancels
    // left it alone, then sub, the scratch folder and /one. /two, where the last selector ended,
    // never appears.
    std::vector<Shown> want = {
        {"selectFile", "Load file selection window...", "", {}, false, "*.bin", "/start"},
        {"selectFile", "Save file selection window...", "", {}, true, "*.bin", "/start"},
        {"selectFile", "Save file selection window...", "", {}, true, "*.bin", "/start"},
        {"selectFile", "Load file selection window...", "", {}, false, "*.hex", sub},
        {"selectFile", "Save file selection window...", "", {}, true, "*.bin", dir.string()},
        {"selectFile", "Load file selection window...", "", {}, false, "*.bin", "/one"},
    };
    EXPECT_EQ(dialogs.shown, want);
}

}  // namespace
