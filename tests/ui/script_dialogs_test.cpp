// The test scripts' dialogs in Qt: the input dialogs driven as a person would
// (typing, then OK or the window's close button), the message boxes and file
// selectors through the scripted UiDialogs, and the dialog built-ins of a
// script reaching them through the real registration.
#include "ScriptDialogsQt.h"

#include "ScriptBuiltins.h"
#include "ui/ScriptedDialogs.h"
#include "sim/SimTestDoubles.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

namespace {

using zelkor::ui::Answer;
using zelkor::ui::ScriptDialogsQt;
using zelkor::ui::test::ScriptedDialogs;
using Kind = ScriptedDialogs::Kind;

// What the person does in the dialog: typing into `input` (or choosing an
// entry), then OK or the window's close button.
struct Action {
    // Sent key by key into a line-edit style input; ignored when the input is a drop list.
    QString typed;
    int choose = -1;  // drop list entry; -1 leaves it alone
    // True clicks the "ok" button; false closes the dialog window instead, as the window's close
    // button does.
    bool viaOk = true;
};

// What the test saw of the dialog while it was open.
struct Seen {
    QString objectName, title, prompt;
    // msgFramed starts true and okIsDefault false so that a dialog whose named children were
    // missing, which leaves these untouched, fails the expectations on them.
    bool msgReadOnly = false, msgFramed = true, msgMonospace = false, okIsDefault = false;
    int msgWidth = 0, msgHeight = 0;
    QStringList entries;
    // Stays -2 unless the input was a combo box, so a -1 read from the list ("nothing chosen") can
    // be told apart from never reading it.
    int initialIndex = -2;
};

void typeInto(QWidget *w, const QString &text)
{
    for (QChar ch : text) {
        // Letters map to Qt::Key_A plus their offset from 'A' after upper-casing, so 'b' gives
        // Key_A + 1, which is Qt::Key_B; digits and signs such as '-', '+' and '.' use their
        // Unicode value, which is also their Qt key code. The event's text carries the character
        // itself.
        const int key = ch.isLetter() ? Qt::Key_A + (ch.toUpper().unicode() - 'A') : ch.unicode();
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(ch));
        // sendEvent delivers synchronously to the widget itself, so the input receives the keys
        // without having focus.
        QApplication::sendEvent(w, &press);
    }
}

// Runs `open` (which shows a modal dialog) and acts on the dialog once it runs.
Seen drive(const Action &action, const std::function<void()> &open)
{
    Seen seen;
    bool acted = false;
    // A named std::function captured by reference, so the lambda can schedule itself again.
    std::function<void()> act = [&] {
        // The first timer shot fires inside the nested event loop that the modal dialog's open()
        // runs; if the dialog is not the active modal widget yet, the action retries on the next
        // pass.
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!dialog) {
            QTimer::singleShot(0, act);  // not running yet
            return;
        }
        acted = true;
        seen.objectName = dialog->objectName();
        seen.title = dialog->windowTitle();
        auto *msg = dialog->findChild<QTextEdit *>("msg");
        auto *ok = dialog->findChild<QPushButton *>("ok");
        QWidget *input = dialog->findChild<QWidget *>("input");
        // Without the widgets named "msg", "ok" and "input" there is nothing to drive; closing the
        // dialog ends open() so the test cannot hang, and the default fields of Seen then fail the
        // test's expectations.
        if (!msg || !ok || !input) {
            dialog->close();
            return;
        }
        seen.prompt = msg->toPlainText();
        seen.msgReadOnly = msg->isReadOnly();
        seen.msgFramed = msg->frameShape() != QFrame::NoFrame;
        // QFontInfo reports the font actually resolved, so a requested fixed-pitch family that
        // falls back to a proportional one shows as not monospace.
        seen.msgMonospace = QFontInfo(msg->font()).fixedPitch();
        seen.msgWidth = msg->width();
        seen.msgHeight = msg->height();
        seen.okIsDefault = ok->isDefault();
        // Only the drop list dialog has a combo box as its input; every other dialog gets the text
        // typed.
        if (auto *list = qobject_cast<QComboBox *>(input)) {
            for (int i = 0; i < list->count(); ++i)
                seen.entries << list->itemText(i);
            seen.initialIndex = list->currentIndex();
            if (action.choose >= 0)
                list->setCurrentIndex(action.choose);
        } else {
            typeInto(input, action.typed);
        }
        if (action.viaOk)
            ok->click();
        else
            dialog->close();
    };
    // Scheduled before open() because open() blocks until the dialog ends; the shot then runs from
    // the dialog's own event loop.
    QTimer::singleShot(0, act);
    open();
    // acted stays false when open() returned without any modal dialog having been found.
    EXPECT_TRUE(acted) << "no modal dialog ran";
    return seen;
}

class ScriptDialogsTest : public ::testing::Test {
protected:
    ScriptedDialogs ui;
    // Members are built in declaration order, so ui exists before dialogs is constructed over it.
    ScriptDialogsQt dialogs{ui};
};

TEST_F(ScriptDialogsTest, InputStringGivesTheFieldHoweverItCloses)
{
    // Closing by the window's button must give the typed text just as OK does.
    for (bool viaOk : {true, false}) {
        std::string result;
        Seen seen = drive({"abc", -1, viaOk}, [&] { result = dialogs.inputString("Input string...", "Name?\nline 2"); });
        EXPECT_EQ(result, "abc") << viaOk;
        EXPECT_EQ(seen.objectName, "ESC_InputStrLayout");
        EXPECT_EQ(seen.title, "Input string...");
        EXPECT_EQ(seen.prompt, "Name?\nline 2");
        EXPECT_TRUE(seen.msgReadOnly);
        EXPECT_FALSE(seen.msgFramed);
        EXPECT_TRUE(seen.msgMonospace);
        EXPECT_TRUE(seen.okIsDefault);
        EXPECT_GE(seen.msgWidth, 384);
        EXPECT_GE(seen.msgHeight, 52);
    }
    // Starts non-empty so that an empty result proves the call returned the empty field.
    std::string result = "x";
    drive({"", -1, true}, [&] { result = dialogs.inputString("t", "p"); });
    EXPECT_EQ(result, "");
}

TEST_F(ScriptDialogsTest, InputIntTakesWholeNumbersOnly)
{
    struct Case {
        QString typed;
        bool viaOk;
        std::optional<int64_t> expected;
    } cases[] = {
        {"", true, std::nullopt},
        {"", false, std::nullopt},
        {"42", false, 42},
        {"-17", true, -17},
        {"+5", true, 5},
        {"1a2.5", true, 125},  // the field takes no letters or points
        {"-", true, std::nullopt},
        {"9223372036854775807", true, INT64_MAX},
        {"99999999999999999999", true, std::nullopt},  // no 64-bit number
    };
    for (const Case &c : cases) {
        // Starts engaged at 0 so that an expected nullopt cannot pass by the result being left
        // untouched.
        std::optional<int64_t> result = 0;
        Seen seen = drive({c.typed, -1, c.viaOk}, [&] { result = dialogs.inputInt("Input integer...", "n?"); });
        // Traced cases: "1a2.5" arrives as "125" because the field refuses the letter and the
        // point; a lone "-" is no number; 9223372036854775807 is exactly INT64_MAX and is kept,
        // while the 20-digit value is out of range and gives nullopt. "42" closed by the window
        // still counts.
        EXPECT_EQ(result, c.expected) << c.typed.toStdString();
        EXPECT_EQ(seen.objectName, "ESC_InputIntLayout");
        EXPECT_EQ(seen.title, "Input integer...");
    }
}

TEST_F(ScriptDialogsTest, InputDoubleTakesNumbers)
{
    struct Case {
        QString typed;
        std::optional<double> expected;
    } cases[] = {
        {"", std::nullopt}, {"1.5", 1.5}, {"-2.5e3", -2500}, {".25", 0.25}, {"3x", 3}, {"1e", std::nullopt},
    };
    for (const Case &c : cases) {
        // Engaged at 0.0 for the same reason; every case here closes the window instead of
        // pressing OK. "3x" keeps the 3 because the field refuses the letter, and "1e" has an
        // exponent with no digits and gives nullopt.
        std::optional<double> result = 0.0;
        Seen seen = drive({c.typed, -1, false}, [&] { result = dialogs.inputDouble("Input floating-point number...", "x?"); });
        EXPECT_EQ(result, c.expected) << c.typed.toStdString();
        EXPECT_EQ(seen.objectName, "ESC_InputDoubleLayout");
    }
}

TEST_F(ScriptDialogsTest, InputTextUsesTheWideLayout)
{
    std::string result;
    Seen seen = drive({" 12  0x1F -3 +7", -1, true},
                      [&] { result = dialogs.inputText("Input int array (hex format/dec format)", "values"); });
    // The text comes back verbatim, leading and doubled spaces included.
    EXPECT_EQ(result, " 12  0x1F -3 +7");
    EXPECT_EQ(seen.objectName, "ESC_InputNumberArrayLayout");
    EXPECT_GE(seen.msgWidth, 500);
    EXPECT_GE(seen.msgHeight, 92);
}

TEST_F(ScriptDialogsTest, InputDropListStartsWithNothingChosen)
{
    struct Case {
        int choose;
        bool viaOk;
        int expected;
    } cases[] = {{1, true, 1}, {0, false, 0}, {-1, false, -1}, {-1, true, -1}};
    for (const Case &c : cases) {
        // -2 differs from every expected value, so an untouched result fails.
        int result = -2;
        Seen seen = drive({"", c.choose, c.viaOk},
                          [&] { result = dialogs.inputDropList("Input drop list...", "pick", {"10", "ten"}); });
        EXPECT_EQ(result, c.expected) << c.choose << " " << c.viaOk;
        EXPECT_EQ(seen.objectName, "ESC_InputDropListLayout");
        EXPECT_EQ(seen.entries, QStringList({"10", "ten"}));
        EXPECT_EQ(seen.initialIndex, -1);
    }
}

// The message boxes are not Qt dialogs here: they go to the scripted UiDialogs, which records each
// call's kind and text.
TEST_F(ScriptDialogsTest, MessageBoxesGoThroughTheWindowDialogs)
{
    dialogs.exclamation("careful\n<b>bold</b> & more");
    dialogs.promptOK("done");
    ASSERT_EQ(ui.calls.size(), 2u);
    EXPECT_EQ(ui.calls[0].kind, Kind::Warning);
    // The text reaches the message box unchanged, newline and markup characters included.
    EXPECT_EQ(ui.calls[0].text, "careful\n<b>bold</b> & more");
    EXPECT_EQ(ui.calls[1].kind, Kind::Information);
    EXPECT_EQ(ui.calls[1].text, "done");

    // Only two answers are queued; the third promptYesNo gets what ScriptedDialogs gives once its
    // queue is empty, which this test expects to map to 0.
    ui.answers = {Answer::Yes, Answer::No};
    EXPECT_EQ(dialogs.promptYesNo("a?"), 1);
    EXPECT_EQ(dialogs.promptYesNo("b?"), 0);
    EXPECT_EQ(dialogs.promptYesNo("closed?"), 0);  // closing the box answers No
    EXPECT_FALSE(ui.last(Kind::Question)->withCancel);

    ui.answers = {Answer::Yes, Answer::No, Answer::Cancel};
    EXPECT_EQ(dialogs.promptYesNoCancel("c?"), 1);
    EXPECT_EQ(dialogs.promptYesNoCancel("d?"), 0);
    EXPECT_EQ(dialogs.promptYesNoCancel("e?"), -1);
    EXPECT_EQ(dialogs.promptYesNoCancel("closed?"), -1);
    EXPECT_TRUE(ui.last(Kind::Question)->withCancel);
    // Questions from both prompt kinds are recorded in call order.
    EXPECT_EQ(ui.texts(Kind::Question), QStringList({"a?", "b?", "closed?", "c?", "d?", "e?", "closed?"}));
}

TEST_F(ScriptDialogsTest, SelectorsOpenInTheFolderAndMoveItOnConfirmation)
{
    std::string folder = "/data/start";
    ui.files = {"/data/out/frame.bin"};
    // The folder is passed by reference; on confirmation it becomes the chosen file's directory,
    // so "/data/out/frame.bin" gives "/data/out".
    auto path = dialogs.selectFile(true, "Save file selection window...", "*.bin", folder);
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, "/data/out/frame.bin");
    EXPECT_EQ(folder, "/data/out");
    const ScriptedDialogs::Call *call = ui.last(Kind::SaveFile);
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(call->text, "Save file selection window...");
    // The selector opened in the folder as it was before the call.
    EXPECT_EQ(call->folder, "/data/start");
    // A pattern becomes "pattern (pattern)" followed by the catch-all entry.
    EXPECT_EQ(call->filter, "*.bin (*.bin);;All files (*)");

    // No further file is queued, so the open selector is cancelled and returns nothing.
    path = dialogs.selectFile(false, "Load file selection window...", "*.hex", folder);
    EXPECT_FALSE(path);
    EXPECT_EQ(folder, "/data/out");  // cancelled: unchanged
    call = ui.last(Kind::OpenFile);
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(call->folder, "/data/out");
    EXPECT_EQ(call->filter, "*.hex (*.hex);;All files (*)");

    dialogs.selectFile(false, "t", "", folder);
    // An empty pattern leaves only the catch-all entry.
    EXPECT_EQ(ui.last(Kind::OpenFile)->filter, "All files (*)");
}

// The built-ins registered as the simulator does, over ScriptDialogsQt.
class DialogBuiltinsTest : public ::testing::Test {
protected:
    ScriptedDialogs ui;
    ScriptDialogsQt dialogs{ui};
    zelkor::test::QuietHost host;
    zelkor::sim::ClosedSerial serial;
    zelkor::test::ManualClock clock;
    zelkor::sim::BuiltinState state;
    // Binds references to the members declared above it, which are built first.
    zelkor::sim::BuiltinEnv env{host, dialogs, serial, clock, state};
    zelkor::esc::Context context;

    void SetUp() override
    {
        zelkor::sim::registerBuiltins(context, env);
        zelkor::esc::registerStdLib(context);
    }

    // Runs `body` as a script function; the script error's text, or "" when none.
    std::string run(const std::string &body, zelkor::esc::Value *result = nullptr)
    {
        try {
            // The body is wrapped into a script function named t, which scan parses.
            context.scan("t() { " + body + " }");
            zelkor::esc::Value v = context.call(*context.global("t"), {}, 1000000);
            if (result)
                *result = v;
        } catch (const zelkor::esc::ScriptError &e) {
            // Only script errors are turned into text; any other exception escapes to the test.
            return e.message;
        }
        return {};
    }
};

TEST_F(DialogBuiltinsTest, BadArgumentsRaiseScriptErrorsAndShowNothing)
{
    struct Case {
        const char *call;
        const char *error;
    } cases[] = {
        {"Exclamation(1);", "invalid argument to 'Exclamation': expected a string (array)"},
        {"PromptOK({});", "invalid argument to 'PromptOK': expected a string (array)"},
        {"PromptYesNo(void);", "invalid argument to 'PromptYesNo': expected a string (array)"},
        {"PromptYesNoCancel(2);", "invalid argument to 'PromptYesNoCancel': expected a string (array)"},
        {"InputString(1);", "invalid argument to 'InputString': expected a string (array)"},
        {"InputInt(1);", "invalid argument to 'InputInt': expected a string (array)"},
        {"InputDouble(1);", "invalid argument to 'InputDouble': expected a string (array)"},
        {"InputIntArray(1);", "invalid argument to 'InputIntArray': expected a string (array)"},
        {"InputDropList(1, [1]);", "invalid argument 1 to 'InputDropList': expected a string"},
        {"InputDropList(\"p\", 5);", "invalid argument 2 to 'InputDropList': expected an array"},
        {"SaveFile(1, \"d\");", "invalid argument 1 to 'SaveFile': expected a string"},
        {"SaveFile(\"p\", 2);", "invalid argument 2 to 'SaveFile': expected a string"},
        {"SaveFileAsk(1, \"d\");", "invalid argument 1 to 'SaveFileAsk': expected a string"},
        {"SaveFileAsk(\"*.bin\", 2);", "invalid argument 2 to 'SaveFileAsk': expected a string"},
        {"LoadFile(1);", "invalid argument 1 to 'LoadFile': expected a string"},
        {"LoadFileAsk(1);", "invalid argument 1 to 'LoadFileAsk': expected a string"},
    };
    // A dialog that opened anyway would block: close it and count it.
    int opened = 0;
    // A repeating 0 ms timer fires only while some event loop runs, which here would be the loop
    // of a modal dialog that opened by mistake.
    QTimer guard;
    QObject::connect(&guard, &QTimer::timeout, [&] {
        if (QWidget *w = QApplication::activeModalWidget()) {
            ++opened;
            w->close();
        }
    });
    guard.start(0);
    for (const Case &c : cases)
        EXPECT_EQ(run(c.call), c.error) << c.call;
    // A missing argument must fail as well; its exact message is not checked.
    EXPECT_FALSE(run("InputString();").empty());  // a wrong count is an error too
    EXPECT_EQ(opened, 0);
    // Neither a Qt dialog nor a scripted message box or selector was reached.
    EXPECT_TRUE(ui.calls.empty());
}

TEST_F(DialogBuiltinsTest, ScriptsReachTheDialogsAndTheLastFolder)
{
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    const QString target = scratch.filePath("out.bin");

    // The Cancel answer must come back to the script as -1.
    ui.answers = {Answer::Cancel};
    zelkor::esc::Value v;
    EXPECT_EQ(run("return PromptYesNoCancel(\"Go?\");", &v), "");
    EXPECT_EQ(v.number(), -1);

    ui.files = {target};
    // SaveFileAsk writes its second argument to the chosen file and returns 1.
    EXPECT_EQ(run("return SaveFileAsk(\"*.bin\", \"AB\");", &v), "");
    EXPECT_EQ(v.number(), 1);
    QFile written(target);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), "AB");
    // No folder has been remembered before the first selector opens.
    EXPECT_EQ(ui.last(Kind::SaveFile)->folder, "");  // the selector's default at first

    // The queued file was used by the save, so this selector is cancelled and the script gets an
    // empty array.
    EXPECT_EQ(run("return LoadFileAsk(\"*.bin\");", &v), "");  // cancelled
    EXPECT_TRUE(v.isArray() && v.items().empty());
    // The save remembered the scratch directory; absolutePath normalises it for the comparison.
    EXPECT_EQ(ui.last(Kind::OpenFile)->folder, QDir(scratch.path()).absolutePath());
    EXPECT_EQ(ui.last(Kind::OpenFile)->filter, "*.bin (*.bin);;All files (*)");
}

}  // namespace
