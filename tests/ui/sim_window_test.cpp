// The simulation window as a view of the controller: controls per run state,
// register formats, stack and listing markers, the "Scripts" menu, the log,
// the run timer and its speeds, breakpoints at full speed, and the events the
// GUI handles in the middle of a tick or between slices.
#include "Assembler.h"
#include "MarkerImages.h"
#include "OpcodeTable.h"
#include "SimWindow.h"
#include "StackTableModel.h"
#include "sim/SimTestDoubles.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFontInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <ostream>
#include <set>

// Readable failure messages.
inline void PrintTo(const QString &text, std::ostream *os) { *os << '"' << text.toStdString() << '"'; }

namespace zelkor::ui::test {
namespace {

using sim::RunState;
using sim::StackModel;
using zelkor::test::ManualClock;

// An open link on which nothing arrives: only the user ends a wait on it.
// After `limit` polls the wait ends anyway, so a fault fails the test
// instead of hanging it.
class SilentSerial : public sim::ClosedSerial {
public:
    // Decides whether a wait on the link ends; SetUp wires it to the controller's
    // scriptWaitAbandoned, and it must be set before any poll, since an empty std::function throws
    // when called.
    std::function<bool()> abandoned;
    std::function<void()> onPoll;  // at the tenth poll
    int polls = 0;
    int limit = 20000;
    bool gaveUp = false;
    // Reports an open link, so a script's wait polls instead of failing at once.
    bool connected() override { return true; }
    bool waitAbandoned() override
    {
        // polls only grows until a test resets it, so onPoll runs once, at exactly the tenth poll.
        if (++polls == 10 && onPoll)
            onPoll();
        // gaveUp tells a forced end after limit polls apart from a wait that the user's press
        // ended.
        if (polls >= limit) {
            gaveUp = true;
            return true;
        }
        return abandoned();
    }
};

class SimWindowTest : public ::testing::Test {
protected:
    OpcodeTable opcodes;
    AsmState asmState;
    QtRunTimer timer;
    sim::ClosedDialogs dialogs;
    SilentSerial serial;
    ManualClock clock;
    sim::BuiltinState builtins;
    // Holds references to the members above, which are built before it.
    sim::SimController sim{asmState, timer, dialogs, serial, clock, builtins};
    // A pointer so the window is created in SetUp after the timer and serial are wired, and
    // destroyed in TearDown.
    std::unique_ptr<SimWindow> window;
    std::filesystem::path dir;

    void SetUp() override
    {
        const auto *info = testing::UnitTest::GetInstance()->current_test_info();
        // One directory per test, named after it, wiped and recreated, so no script from an
        // earlier run remains.
        dir = std::filesystem::path(testing::TempDir()) / (std::string("simwin_") + info->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        serial.abandoned = [this] { return sim.scriptWaitAbandoned(); };
        // The timer runs the controller's tick and asks it for the interval each time it is
        // needed.
        timer.setTick([this] { sim.SimTimerTick(); });
        timer.setIntervalSource([this] { return sim.tickIntervalMs(); });
        window = std::make_unique<SimWindow>(sim);
    }
    void TearDown() override
    {
        // The timer is stopped first, so no tick runs while the window is being destroyed.
        timer.stop();
        window.reset();
        QCoreApplication::processEvents();  // nothing queued may reach the next test
    }

    // Assembles into the ASM IDE state and clears the iterations, as every
    // assembly in the ASM IDE does.
    void load(const std::string &text)
    {
        std::string status = assembleAndReport(opcodes, text, asmState);
        // Any other status fails the test and shows the source that failed.
        ASSERT_EQ(status, "CODE OK") << text;
        sim.SimClearIter();
    }
    void script(const std::string &text)
    {
        // Binary mode writes the text byte for byte; each call overwrites the previous script.
        std::ofstream((dir / "test.esc").string(), std::ios::binary) << text;
        sim.bridge().SetScriptPath((dir / "test.esc").string());
    }
    template <class T> T *child(const char *name)
    {
        T *w = window->findChild<T *>(name);
        // A missing child is reported by name as a non-fatal failure.
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QPushButton *button(const char *name) { return child<QPushButton>(name); }
    QString field(const char *name) { return child<QLineEdit>(name)->text(); }
    QString logText() { return child<QPlainTextEdit>("msg")->toPlainText(); }
    QMenu *scriptsMenu() { return window->menuBar()->findChild<QMenu *>("scripts"); }
    QImage cellImage(int row, int column)
    {
        const StackTableModel &m = window->stackModel();
        // The stack model gives the marker as a pixmap in the decoration role; as a QImage it can
        // be compared with markerImage pixel by pixel.
        return m.data(m.index(row, column), Qt::DecorationRole).value<QPixmap>().toImage();
    }
    QStringList menuTexts()
    {
        QStringList texts;
        for (QAction *a : scriptsMenu()->actions())
            texts << (a->isSeparator() ? "--" : a->text());
        return texts;
    }
};

TEST_F(SimWindowTest, ControlsFollowTheRunState)
{
    window->show();
    EXPECT_EQ(window->windowTitle(), "Simulation view");
    EXPECT_FALSE(window->windowIcon().pixmap(32, 32).isNull());
    // Before any image is loaded the run controls are hidden.
    EXPECT_TRUE(button("startStop")->isHidden()) << "no image yet";
    EXPECT_TRUE(button("step")->isHidden());

    load("$symbol main\npushi_p1\npop\nret\n");
    struct Expect {
        const char *state;
        RunState runState;
        const char *caption;
        bool startStopEnabled, stepEnabled, resetEnabled, menuShown;
    };
    auto check = [&](const Expect &e) {
        SCOPED_TRACE(e.state);
        EXPECT_EQ(sim.runState(), e.runState);
        for (const char *name : {"startStop", "step", "reset", "clearSimulIter"})
            EXPECT_TRUE(button(name)->isVisible()) << name;
        EXPECT_TRUE(child<QCheckBox>("autoRestart")->isVisible());
        EXPECT_EQ(button("startStop")->text(), e.caption);
        EXPECT_EQ(button("startStop")->isEnabled(), e.startStopEnabled);
        EXPECT_EQ(button("step")->isEnabled(), e.stepEnabled);
        EXPECT_EQ(button("step")->text(), ">");
        EXPECT_EQ(button("reset")->isEnabled(), e.resetEnabled);
        EXPECT_EQ(button("reset")->text(), "Reset");
        EXPECT_EQ(button("clearSimulIter")->text(), "Clear itr");
        EXPECT_EQ(child<QCheckBox>("autoRestart")->text(), "Auto-restart");
        EXPECT_EQ(window->menuBar()->isVisible(), e.menuShown);
        EXPECT_EQ(window->menuBar()->objectName(), "menuBar");
    };
    check({"ready", RunState::Ready, "Start", true, true, false, true});
    button("startStop")->click();
    EXPECT_TRUE(timer.running());
    // Before the first tick nothing has run, so Reset stays disabled and the Scripts menu is still
    // offered.
    check({"running, before the first tick", RunState::Running, "Stop", true, true, false, true});
    timer.fire();
    // The first tick executed pushi_p1; after it Reset is enabled and the menu is gone.
    check({"running", RunState::Running, "Stop", true, true, true, false});
    button("startStop")->click();
    EXPECT_FALSE(timer.running());
    check({"stepping", RunState::Stepping, "Start", true, true, true, false});
    // Stop left the run in Stepping with pop next.
    button("step")->click();  // pop
    button("step")->click();  // ret
    button("step")->click();  // the end of the run
    // After the end of the run only Reset is left enabled.
    check({"stopped", RunState::Stopped, "Start", false, false, true, false});
    // One complete run counts one iteration.
    EXPECT_EQ(field("simulIter"), "1");
    button("reset")->click();
    check({"ready again", RunState::Ready, "Start", true, true, false, true});
    EXPECT_EQ(field("simulIter"), "1") << "Reset keeps the count";
    button("clearSimulIter")->click();
    EXPECT_EQ(field("simulIter"), "0");
}

TEST_F(SimWindowTest, RegistersInHexCountsInDecimal)
{
    asmState.target.ramSize = 256;
    // push8u 5 takes two bytes before main, so main starts at 0x0002; sp starts at 0x00FC, four
    // below the 256-byte RAM size.
    load("push8u 5\n$symbol main\npush16s 0x1234\npush16s 0x1234\npop\npop\nret\n");
    EXPECT_EQ(field("ip"), "0x0002");
    EXPECT_EQ(field("sp"), "0x00FC");
    EXPECT_EQ(field("sfp"), "0x00FC");
    EXPECT_EQ(field("mainEntryPt"), "0x0002");
    EXPECT_EQ(field("simulCount"), "0");
    for (int i = 0; i < 2; ++i)
        button("step")->click();
    // Each push16s is three bytes and pushes two: ip goes 0x0002 to 0x0008 and sp 0x00FC to
    // 0x00F8, while sfp stays.
    EXPECT_EQ(field("ip"), "0x0008");
    EXPECT_EQ(field("sp"), "0x00F8");
    EXPECT_EQ(field("sfp"), "0x00FC");
    EXPECT_EQ(field("simulCount"), "2");
    for (const char *name : {"escFp", "ip", "sp", "sfp", "simulCount", "simulIter", "mainEntryPt"})
        EXPECT_TRUE(child<QLineEdit>(name)->isReadOnly()) << name;
}

TEST_F(SimWindowTest, StackAndListingMarkersMoveWithTheRegisters)
{
    const QImage red = markerImage(Marker::ArrowRightRed).toImage();
    const QImage blue = markerImage(Marker::ArrowRight).toImage();
    const QImage none = markerImage(Marker::NoArrow).toImage();
    // A null image means the marker images were not linked in.
    ASSERT_FALSE(red.isNull()) << "the marker images are linked in";
    ASSERT_NE(red, blue);

    std::vector<int> followed;
    QObject::connect(window.get(), &SimWindow::listingFollow, [&](int row) { followed.push_back(row); });
    load("$symbol main\npush16s 0x1234\npush8u 7\nadd\nret\n");
    const StackTableModel &m = window->stackModel();
    auto *table = child<QTableView>("stack");
    // One row per byte of RAM and seven columns.
    ASSERT_EQ(m.rowCount(), 256);
    ASSERT_EQ(m.columnCount(), 7);
    EXPECT_EQ(m.headerData(StackModel::ColSfp, Qt::Horizontal).toString(), "SFP\n");
    EXPECT_EQ(m.headerData(StackModel::ColInt16, Qt::Horizontal).toString(), "Data\n(int16)");
    // Before any step sp and sfp both point at 0xFC: red in the sp column, blue in the sfp column.
    EXPECT_EQ(cellImage(0xFC, StackModel::ColSp), red);
    EXPECT_EQ(cellImage(0xFC, StackModel::ColSfp), blue);
    EXPECT_EQ(cellImage(0xFB, StackModel::ColSp), none);
    EXPECT_EQ(m.data(m.index(0xFC, StackModel::ColAddr)).toString(), "00FC");
    EXPECT_EQ(m.data(m.index(0xFC, StackModel::ColHex)).toString(), "FF");
    EXPECT_EQ(m.data(m.index(0xFF, StackModel::ColUint8)).toString(), "1");
    // The table's current row follows sp.
    EXPECT_EQ(table->currentIndex().row(), 0xFC);
    EXPECT_EQ(asmState.binTable[0].marker, Marker::ArrowRight);
    EXPECT_TRUE(followed.empty()) << "a restart marks the row without moving the listing";

    button("step")->click();  // push16s: sp 0xFA, the word big-endian at 0xFA
    EXPECT_EQ(cellImage(0xFA, StackModel::ColSp), red);
    EXPECT_EQ(cellImage(0xFC, StackModel::ColSp), none);
    EXPECT_EQ(cellImage(0xFC, StackModel::ColSfp), blue);
    EXPECT_EQ(m.data(m.index(0xFA, StackModel::ColHex)).toString(), "12");
    // 0x1234 stored big-endian puts 0x12 at 0xFA and 0x34 at 0xFB, and 0x34 is 52 in decimal.
    EXPECT_EQ(m.data(m.index(0xFB, StackModel::ColInt8)).toString(), "52");
    EXPECT_EQ(table->currentIndex().row(), 0xFA) << "the view follows sp";
    button("step")->click();  // push8u
    EXPECT_EQ(m.data(m.index(0xF9, StackModel::ColInt8)).toString(), "7");
    // The listing marker moves to row 2, the next instruction, and leaves the rows before it.
    EXPECT_EQ(asmState.binTable[2].marker, Marker::ArrowRight);
    EXPECT_EQ(asmState.binTable[0].marker, Marker::NoArrow);
    EXPECT_EQ(asmState.binTable[1].marker, Marker::NoArrow);
    // One follow per step, for rows 1 and 2; the restart itself sent none.
    EXPECT_EQ(followed, (std::vector<int>{1, 2}));
}

TEST_F(SimWindowTest, AutoRestartRunsOnThroughTheTimer)
{
    load("$symbol main\nret\n");
    // The checkbox writes straight through to the controller's autoRestart.
    child<QCheckBox>("autoRestart")->click();
    EXPECT_TRUE(sim.autoRestart);
    button("startStop")->click();
    for (int i = 0; i < 2 * 3; ++i)  // three runs of one instruction and one end tick each
        timer.fire();
    EXPECT_EQ(field("simulIter"), "3");
    EXPECT_TRUE(timer.running());
    EXPECT_EQ(button("startStop")->text(), "Stop");
    EXPECT_TRUE(logText().startsWith("(Program started.)\n")) << "each restart empties the log";

    // With auto-restart off, the next two ticks run ret and the end, and the run stops instead of
    // restarting.
    child<QCheckBox>("autoRestart")->click();
    timer.fire();
    timer.fire();
    EXPECT_FALSE(sim.autoRestart);
    EXPECT_EQ(sim.runState(), RunState::Stopped);
    EXPECT_TRUE(logText().endsWith("(Program stopped.)\n")) << logText().toStdString();
}

TEST_F(SimWindowTest, TheRealTimerTicks)
{
    load("$symbol main\npushi_p1\npop\nret\n");
    // A real QtRunTimer at 1 ms; the nested exec below runs until two instructions have executed.
    timer.setIntervalSource([] { return 1; });
    button("startStop")->click();
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (sim.opCounter >= 2)
            QCoreApplication::exit(0);
    });
    watch.start(1);
    QTimer limit;  // a fault fails instead of hanging
    limit.setSingleShot(true);
    // Exits with 1 after five seconds, so only the watch timer can make exec return 0.
    QObject::connect(&limit, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    limit.start(5000);
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_GE(sim.opCounter, 2);
}

TEST_F(SimWindowTest, ScriptsMenuComesFromTheScriptBeforeTheFirstStep)
{
    // menu() fills the Scripts menu through AddMenuItem and AddMenuSeparator; hi() is the function
    // its first item calls.
    script("menu() { AddMenuItem(\"Say hi\", \"hi\"); AddMenuSeparator(); AddMenuItem(\"R&D\", \"rd\"); }\n"
           "hi() { Print(\"hi there\\r\\n\"); }\n");
    load("$symbol main\npushi_p1\npop\nret\n");
    window->show();
    ASSERT_NE(scriptsMenu(), nullptr);
    EXPECT_EQ(scriptsMenu()->title(), "Scripts");
    EXPECT_TRUE(window->menuBar()->isVisible());
    // aboutToShow is what makes the window rebuild the menu from the script.
    emit scriptsMenu()->aboutToShow();
    // "R&D" appears as "R&&D" because a single & in a Qt action's text marks a mnemonic, and
    // doubling it shows a literal &.
    EXPECT_EQ(menuTexts(), (QStringList{"Say hi", "--", "R&&D"}));
    scriptsMenu()->actions()[0]->trigger();
    // The script's "\r\n" is logged as a newline, between the call and end lines.
    EXPECT_TRUE(logText().endsWith("(ESC script function call: hi)\nhi there\n(end function)\n"))
        << logText().toStdString();

    // Rebuilt at every opening from the file as it is now.
    script("menu() { AddMenuItem(\"Other\", \"hi\"); }\n");
    emit scriptsMenu()->aboutToShow();
    EXPECT_EQ(menuTexts(), (QStringList{"Other"}));

    button("step")->click();
    EXPECT_FALSE(window->menuBar()->isVisible()) << "offered only between a restart and the first step";
    button("reset")->click();
    EXPECT_TRUE(window->menuBar()->isVisible());
}

TEST_F(SimWindowTest, ScriptsMenuIsNotBuiltDuringTheFirstStep)
{
    asmState.target.pgmSize = 4;
    script("menu() { AddMenuItem(\"Say hi\", \"hi\"); }\n");
    // The queued call runs while the step is logging the end of the run.
    load("$symbol main\npushi_p0\npushi_p0\npop\nret\n");  // 4 bytes, too big: the first step ends the run
    window->show();
    ASSERT_TRUE(window->menuBar()->isVisible());
    QStringList during{"not opened"};
    // Opened while the step logs the end of the run: the bar still shows.
    QMetaObject::invokeMethod(
        window.get(),
        [&] {
            emit scriptsMenu()->aboutToShow();
            during = menuTexts();
        },
        Qt::QueuedConnection);
    button("step")->click();
    // If the queued call never ran, during would still read "not opened"; an empty list shows the
    // menu was opened mid-step and not filled.
    EXPECT_TRUE(during.isEmpty()) << during.join(",").toStdString();
    EXPECT_FALSE(logText().contains("function call: menu")) << logText().toStdString();
    EXPECT_FALSE(window->menuBar()->isVisible());
}

TEST_F(SimWindowTest, LargeRamTickReportsOnlyTheChangedRows)
{
    // With 65535 rows a tick must report only changed rows: sp starts at 65531, four below the
    // size.
    asmState.target.ramSize = 65535;
    load("$symbol main\npush16s 0x1234\npop\nret\n");
    const StackTableModel &m = window->stackModel();
    ASSERT_EQ(m.rowCount(), 65535);
    int resets = 0, changes = 0, rows = 0;
    QObject::connect(&m, &QAbstractItemModel::modelReset, [&] { ++resets; });
    QObject::connect(&m, &QAbstractItemModel::dataChanged, [&](const QModelIndex &a, const QModelIndex &b) {
        ++changes;
        rows += b.row() - a.row() + 1;
    });
    button("step")->click();  // two bytes written below sp, sp moves from 65531 to 65529
    EXPECT_EQ(resets, 0);
    EXPECT_EQ(changes, 1) << "one run of rows";
    EXPECT_EQ(rows, 4) << "rows 65528 .. 65531: the word, the row whose int16 shows it, the old sp";
    EXPECT_EQ(m.data(m.index(65529, StackModel::ColHex)).toString(), "12");

    changes = rows = 0;
    // The size is unchanged, so Reset reports all rows as one change instead of resetting the
    // model.
    button("reset")->click();  // same size: new contents, no reset
    EXPECT_EQ(resets, 0);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(rows, 65535);

    changes = rows = 0;
    button("startStop")->click();  // Start and Stop change no stack row
    button("startStop")->click();
    EXPECT_EQ(changes, 0);

    // The new size takes effect at Reset, which then resets the model once to 300 rows.
    asmState.target.ramSize = 300;
    button("step")->click();
    button("reset")->click();
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(m.rowCount(), 300);
}

TEST_F(SimWindowTest, ClosingTheWindowKeepsTheRunGoing)
{
    std::vector<bool> visible;
    QObject::connect(window.get(), &SimWindow::visibilityChanged, [&](bool v) { visible.push_back(v); });
    load("$symbol main\npushi_p1\npushi_p1\npop\npop\nret\n");
    window->open();
    button("startStop")->click();
    // The first fire ran pushi_p1 while the window was shown.
    timer.fire();
    window->close();
    EXPECT_EQ(visible, (std::vector<bool>{true, false}));
    EXPECT_TRUE(timer.running());
    timer.fire();
    timer.fire();
    // pushi_p1, pushi_p1 and pop ran, two of them while the window was hidden.
    EXPECT_EQ(sim.opCounter, 3);
    EXPECT_EQ(field("simulCount"), "3") << "the hidden window keeps up";
    window->open();
    EXPECT_EQ(visible, (std::vector<bool>{true, false, true}));
}

// A script waits on a silent serial link; the user's Stop or Reset, pressed
// while it waits, must reach the controller and end the wait.
TEST_F(SimWindowTest, StopOrResetEndsAScriptsSerialWait)
{
    struct Case {
        const char *button;
        bool running;
    } cases[] = {{"startStop", true}, {"reset", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.button);
        // The serial double is shared across the cases, so its counters start afresh for each one.
        serial.polls = 0;
        serial.gaveUp = false;
        // function0 waits for a line on a link that never sends one; the run below expects 0x0005,
        // which is 5 plus the count of the line the ended wait returns.
        script("function0() { line = SerialWaitLine(0); return 5 + count(line); }");
        // fn0 calls the script's function0.
        load("$symbol main\npushi_p0\nfn0\nret\n");
        if (c.running)
            button("startStop")->click();
        button("step")->click();  // pushi_p0
        // At the tenth poll, one step press and the case's button press are queued; they can only
        // be handled if the wait lets the GUI process events.
        serial.onPoll = [&] {
            QMetaObject::invokeMethod(button("step"), "click", Qt::QueuedConnection);  // dropped: the core is busy
            QMetaObject::invokeMethod(button(c.button), "click", Qt::QueuedConnection);
        };
        button("step")->click();  // fn0: the script waits
        serial.onPoll = nullptr;
        // At least ten polls prove that onPoll ran.
        EXPECT_GE(serial.polls, 10);
        EXPECT_FALSE(serial.gaveUp) << "the button press was not seen during the wait";
        EXPECT_TRUE(logText().contains("(function returned 0x0005)")) << logText().toStdString();
        // Only pushi_p0 and fn0 count; the queued step press was dropped.
        EXPECT_EQ(sim.opCounter, 2);
        EXPECT_FALSE(timer.running());
        EXPECT_EQ(button("startStop")->text(), "Start");
    }
}

// A step press or timer tick handled while the end of a run is being logged
// would end the same run a second time.
TEST_F(SimWindowTest, TicksArrivingInsideATickAreDropped)
{
    struct Case {
        const char *name;
        std::function<void()> post;
    } cases[] = {
        {"step", [&] { QMetaObject::invokeMethod(button("step"), "click", Qt::QueuedConnection); }},
        {"timer", [&] { QMetaObject::invokeMethod(&timer, [&] { timer.fire(); }, Qt::QueuedConnection); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // load clears the iterations, so each case starts its count from zero.
        load("$symbol main\nret\n");
        button("step")->click();  // ret
        // The queued press or tick waits until the next step's logging lets the GUI process
        // events.
        c.post();
        button("step")->click();  // the end: logs, and lets the GUI process the queued press
        QCoreApplication::processEvents();
        // A second end of the same run would have counted another iteration.
        EXPECT_EQ(sim.iterCounter, 1);
        EXPECT_EQ(logText().count("(Program stopped.)"), 1) << logText().toStdString();
    }
}

TEST_F(SimWindowTest, LogShowsTheTextAsLines)
{
    auto *msg = child<QPlainTextEdit>("msg");
    EXPECT_TRUE(msg->isReadOnly());
    // Either the font was requested fixed-pitch or the resolved font is.
    EXPECT_TRUE(msg->font().fixedPitch() || QFontInfo(msg->font()).fixedPitch());
    EXPECT_EQ(msg->font().pixelSize(), 12);
    struct Case {
        const char *name;
        std::vector<std::string> appends;
        QString shown;
    } cases[] = {
        {"CR LF lines", {"(Program started.)\r\n", "a\r\nb\r\n"}, "(Program started.)\na\nb\n"},
        {"a line continued by the next append", {"Error: code 1", "(Program stopped.)\r\n"},
         "Error: code 1(Program stopped.)\n"},
        {"CR and LF in two appends", {"one\r", "\ntwo\r\n"}, "one\ntwo\n"},
        {"a lone CR", {"one\rtwo"}, "one\ntwo"},
        {"UTF-8 split between appends", {"\xC3", "\xA9t\xC3\xA9\r\n"}, QString::fromUtf8("été\n")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The slots are called directly, without running a program.
        window->logCleared();
        for (const std::string &text : c.appends)
            window->logAppended(text);
        EXPECT_EQ(msg->toPlainText(), c.shown);
    }

    window->logCleared();
    window->show();
    // 200 lines ended by CR LF give 201 blocks, the last one empty after the final newline.
    for (int i = 0; i < 200; ++i)
        window->logAppended("line " + std::to_string(i) + "\r\n");
    EXPECT_EQ(msg->document()->blockCount(), 201);
    // The view stays scrolled to the end as lines are appended.
    EXPECT_EQ(msg->verticalScrollBar()->value(), msg->verticalScrollBar()->maximum()) << "scrolled to the end";
    EXPECT_GT(msg->verticalScrollBar()->maximum(), 0);
}

TEST_F(SimWindowTest, ProgressAndScriptPath)
{
    auto *progress = child<QProgressBar>("progress");
    EXPECT_EQ(progress->value(), 0);
    EXPECT_EQ(progress->maximum(), 100);
    script("initSimulation() { ProgressBar(3, 7); }");
    load("$symbol main\nret\n");
    // initSimulation ran when the image was loaded and set the bar through ProgressBar.
    EXPECT_EQ(progress->value(), 3);
    EXPECT_EQ(progress->maximum(), 7);
    // A maximum of 0 would show Qt's busy indicator; the window keeps the maximum above 0.
    window->progressChanged(0, 0);
    EXPECT_GT(progress->maximum(), 0) << "never the busy indicator";
    EXPECT_EQ(field("escFp"), QString::fromStdString((dir / "test.esc").string()));
    window->scriptPathChanged("/x/other.esc");
    EXPECT_EQ(field("escFp"), "/x/other.esc");
}


// i = 0; do i++ while (i < 100); return: 1 + 100 * 8 + 1 instructions.
// Rows: 0 pushz_1, 1 pushlv_0 (offset 1), 2 pushi_p1, 3 add (offset 3),
// 4 poplv_0, 5 pushlv_0, 6 push8u, 7 cl (offset 8), 8 rjif8 -8 (offset 9,
// back to offset 1), 9 ret (offset 11).
const char *const kLoop100 =
    "$symbol main\npushz_1\npushlv_0\npushi_p1\nadd\npoplv_0\npushlv_0\npush8u 100\ncl\nrjif8 -8\nret\n";
// Never ends: pushi_p1 at 0, pop at 1, rjmp8 -2 at 2 back to 0.
const char *const kEndless = "$symbol main\npushi_p1\npop\nrjmp8 -2\n";

TEST_F(SimWindowTest, SpeedChoiceReachesTheController)
{
    auto *speed = child<QComboBox>("simSpeed");
    ASSERT_NE(speed, nullptr);
    // Hidden until an image is loaded.
    EXPECT_TRUE(speed->isHidden()) << "offered with the run controls only";
    const QStringList items{"1 instruction per tick", "1000 instructions per tick", "Full speed"};
    ASSERT_EQ(speed->count(), items.size());
    for (int i = 0; i < items.size(); ++i)
        EXPECT_EQ(speed->itemText(i), items[i]);

    load(kEndless);
    window->show();
    EXPECT_TRUE(speed->isVisible());
    EXPECT_EQ(speed->currentIndex(), 0) << "one instruction per tick by default";
    EXPECT_EQ(sim.speed(), sim::SimSpeed::OnePerTick);
    button("startStop")->click();
    // One instruction per tick runs on a 50 ms timer.
    EXPECT_EQ(timer.interval(), 50);

    struct Case {
        int item;
        sim::SimSpeed speed;
        int interval;
        uint16_t countAfterATick;
    } cases[] = {
        {2, sim::SimSpeed::FullSpeed, 0, 0},  // a time slice: no fixed count
        {1, sim::SimSpeed::ManyPerTick, 50, 1000},
        {0, sim::SimSpeed::OnePerTick, 50, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.item);
        speed->setCurrentIndex(c.item);
        EXPECT_EQ(sim.speed(), c.speed);
        // The timer keeps running across a change of speed.
        EXPECT_TRUE(timer.running()) << "a change while running restarts the timer";
        EXPECT_EQ(timer.interval(), c.interval);
        if (c.countAfterATick == 0)
            continue;
        const uint16_t before = sim.opCounter;
        timer.fire();
        // opCounter is 16 bits and kEndless never ends, so the difference is taken modulo 65536 to
        // stay right if the counter wraps.
        EXPECT_EQ(uint16_t(sim.opCounter - before), c.countAfterATick);
    }

    // The box shows the controller's speed, whoever set it.
    sim.setSpeed(sim::SimSpeed::ManyPerTick);
    timer.fire();
    // The box follows the controller's speed by the next tick.
    EXPECT_EQ(speed->currentIndex(), 1);
}

// The stack table hears of the rows a run changed, never a reset.
struct StackReports {
    int resets = 0;
    // Every row inside any dataChanged range, in order.
    std::set<int> rows;
    QMetaObject::Connection reset, changed;
    void watch(const StackTableModel &m)
    {
        reset = QObject::connect(&m, &QAbstractItemModel::modelReset, [this] { ++resets; });
        changed = QObject::connect(&m, &QAbstractItemModel::dataChanged,
                                   [this](const QModelIndex &a, const QModelIndex &b) {
                                       for (int r = a.row(); r <= b.row(); ++r)
                                           rows.insert(r);
                                   });
    }
    // The connections capture this, so they are cut before the struct goes away while the model
    // lives on.
    ~StackReports()
    {
        QObject::disconnect(reset);
        QObject::disconnect(changed);
    }
};

TEST_F(SimWindowTest, FullSpeedStopsBeforeABreakpointAndStepGoesOver)
{
    std::vector<int> followed;
    QObject::connect(window.get(), &SimWindow::listingFollow, [&](int row) { followed.push_back(row); });
    load(kLoop100);
    StackReports reports;
    reports.watch(window->stackModel());
    // Item 2 is "Full speed".
    child<QComboBox>("simSpeed")->setCurrentIndex(2);
    // Row 3 is add, at offset 3.
    ASSERT_TRUE(sim.SimToggleBreakpoint(3));  // add
    auto runUntilStopped = [&] {
        button("startStop")->click();
        EXPECT_EQ(button("startStop")->text(), "Stop");
        // At most 100 ticks, so a run that never stops fails instead of hanging.
        for (int i = 0; i < 100 && timer.running(); ++i)
            timer.fire();
        EXPECT_FALSE(timer.running()) << "the run did not stop";
    };

    runUntilStopped();
    // The run stops before add: pushz_1, pushlv_0 and pushi_p1 have run.
    EXPECT_EQ(field("simulCount"), "3") << "pushz_1, pushlv_0, pushi_p1";
    EXPECT_EQ(field("ip"), "0x0003");
    EXPECT_EQ(button("startStop")->text(), "Start");
    EXPECT_TRUE(button("step")->isEnabled());
    EXPECT_TRUE(button("reset")->isEnabled());
    EXPECT_EQ(sim.runState(), RunState::Stepping);
    ASSERT_FALSE(followed.empty());
    EXPECT_EQ(followed.back(), 3);
    EXPECT_EQ(asmState.binTable[3].marker, Marker::ArrowRight);
    // sp went from 0xFC to 0xF6 by three pushes; nothing far from there changed.
    EXPECT_EQ(reports.resets, 0);
    EXPECT_TRUE(reports.rows.count(0xF6) && reports.rows.count(0xFC));
    EXPECT_GE(*reports.rows.begin(), 0xF6);
    EXPECT_LE(*reports.rows.rbegin(), 0xFC);

    // Step runs add even though the breakpoint is on it.
    button("step")->click();  // the breakpoint's own instruction
    EXPECT_EQ(field("simulCount"), "4");
    EXPECT_EQ(field("ip"), "0x0004");
    EXPECT_EQ(followed.back(), 4);

    runUntilStopped();  // once around the loop
    // poplv_0, pushlv_0, push8u, cl, rjif8, pushlv_0 and pushi_p1 are seven more: 4 + 7 = 11.
    EXPECT_EQ(field("simulCount"), "11");
    EXPECT_EQ(field("ip"), "0x0003");
    EXPECT_EQ(followed.back(), 3);

    runUntilStopped();  // Start runs the breakpoint's instruction first
    // add and the seven others are eight more: 11 + 8 = 19.
    EXPECT_EQ(field("simulCount"), "19");

    ASSERT_TRUE(sim.SimToggleBreakpoint(3));
    runUntilStopped();
    EXPECT_EQ(sim.runState(), RunState::Stopped);
    // With the breakpoint cleared the loop finishes: 1 + 100 * 8 + 1 = 802 instructions in all.
    EXPECT_EQ(field("simulCount"), "802");
    EXPECT_EQ(field("simulIter"), "1");
    EXPECT_TRUE(logText().endsWith("(Program stopped.)\n")) << logText().toStdString();
    EXPECT_EQ(reports.resets, 0);
}

// At full speed each tick works for a time slice and the GUI gets its turn
// between: a Stop or Reset pressed meanwhile ends the run before another slice.
TEST_F(SimWindowTest, StopOrResetDuringFullSpeedIsHandledBetweenSlices)
{
    struct Case {
        const char *button;
        RunState after;
    } cases[] = {{"startStop", RunState::Stepping}, {"reset", RunState::Ready}};
    window->show();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.button);
        load(kEndless);
        // Item 2 is "Full speed".
        child<QComboBox>("simSpeed")->setCurrentIndex(2);
        StackReports reports;
        reports.watch(window->stackModel());
        int follows = 0;
        QMetaObject::Connection following =
            QObject::connect(window.get(), &SimWindow::listingFollow, [&] { ++follows; });

        int slices = 0, slicesAfterStop = 0;
        QStringList counts;  // the count field after each slice
        // The tick is wrapped to count slices and to blank the count field before each one, so
        // each slice's refresh shows; at the second slice the case's button press is queued.
        timer.setTick([&] {
            // A tick arriving after the timer was stopped counts as a slice run too late.
            if (!timer.running())
                ++slicesAfterStop;
            ++slices;
            child<QLineEdit>("simulCount")->setText("-");
            sim.SimTimerTick();
            counts << field("simulCount");
            if (slices == 2)
                QMetaObject::invokeMethod(button(c.button), "click", Qt::QueuedConnection);
        });
        button("startStop")->click();
        // At full speed the timer runs at 0 ms, firing whenever the event loop is idle.
        EXPECT_EQ(timer.interval(), 0);
        // processEvents drives the 0 ms timer and the queued press; up to 200 passes before giving
        // up.
        for (int i = 0; i < 200 && timer.running(); ++i)
            QCoreApplication::processEvents();
        EXPECT_FALSE(timer.running()) << "the press was not handled";
        EXPECT_GE(slices, 2);
        // The press queued at the second slice must be handled before a fourth slice.
        EXPECT_LE(slices, 3) << "the press waited for more than the next slice";
        QCoreApplication::processEvents();
        EXPECT_EQ(slicesAfterStop, 0);
        EXPECT_EQ(button("startStop")->text(), "Start");
        EXPECT_EQ(sim.runState(), c.after);
        EXPECT_EQ(field("simulCount"), QString::number(sim.opCounter));
        EXPECT_EQ(counts.size(), slices);
        EXPECT_FALSE(counts.contains("-")) << "each slice refreshes the fields";
        EXPECT_GE(follows, slices) << "and moves the listing";
        EXPECT_EQ(reports.resets, 0);
        if (c.after == RunState::Stepping) {
            EXPECT_TRUE(reports.rows.empty() || (*reports.rows.begin() >= 0xF8 && *reports.rows.rbegin() <= 0xFC))
                << "only the rows around sp";
        }
        QObject::disconnect(following);
        // The wrapper captured this case's locals by reference, so the plain tick is put back
        // before they go out of scope.
        timer.setTick([this] { sim.SimTimerTick(); });
    }
}

}  // namespace
}  // namespace zelkor::ui::test
