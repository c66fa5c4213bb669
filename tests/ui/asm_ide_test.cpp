// The ASM IDE window driven as a user would: menus' operations, dialogs
// answered by a script, files in a temporary folder.
#include "AsmIDE.h"
#include "CodeEditorZelkor.h"
#include "ListingModel.h"
#include "MarkerImages.h"
#include "SimController.h"
#include "SimWindow.h"
#include "ui/ScriptedDialogs.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPixmap>
#include <QProcess>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <set>
#include <vector>

// Readable failure messages.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &text, std::ostream *os) { *os << '"' << text.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

using namespace zelkor;
using namespace zelkor::ui;
using Kind = test::ScriptedDialogs::Kind;

// The exact text the IDE passes to question() when Close finds modified text. Tests compare it
// with dialogs.texts(Kind::Question) to see whether Close asked, and how often.
const QString kSaveQuestion = "ASM IDE: Save opened changes?";
// Selector filters, compared with the filter each recorded OpenFile or SaveFile call carries. The
// asm filter serves New, Open and Save as; the hdr filter serves Import and Export.
const QString kAsmFilter = "Zelkor asm (*.zlasm)";
const QString kHdrFilter = "Zelkor bin hdr (*.hdr)";

// One listing row as the tests compare it: address and bytes as the hex text the listing shows,
// and the 1-based source line. For "$symbol main\npush8u 5\nret\n" the rows are {"0000", "98 05",
// 2} and {"0002", "9C", 3}. The defaulted == lets EXPECT_EQ compare whole vectors of rows.
struct Row {
    std::string addr, bytes;
    int line;
    bool operator==(const Row &) const = default;
};

// Bytes of a literal, NUL bytes included.
template <size_t N>
QByteArray bytesOf(const char (&text)[N])
{
    // N - 1 drops the literal's closing NUL. Building from a pointer and a length keeps embedded
    // NUL bytes, where a plain const char * would end at the first one. bytesOf("\x00\x01\xff")
    // gives three bytes.
    return QByteArray(text, qsizetype(N - 1));
}

// Lets gtest print a Row as {addr, bytes, line} when a comparison of rows fails.
void PrintTo(const Row &r, std::ostream *os) { *os << "{" << r.addr << ", " << r.bytes << ", " << r.line << "}"; }

// Each test gets a fresh temporary folder, a fresh dialog script and a fresh window, so queued
// answers and recorded calls never leak between tests.
class AsmIdeTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    test::ScriptedDialogs dialogs;
    // The window is built on the scripted dialogs by reference. Members are constructed in
    // declaration order and destroyed in reverse, so `dialogs` exists before `ide` and outlives
    // it.
    AsmIDE ide{dialogs};

    // Edits assemble once the event loop is back.
    static void settle() { QCoreApplication::processEvents(); }
    // Without settle() the status, rows and simulator would still describe the previous text,
    // since assembling waits for the event loop.
    void edit(const QString &text)
    {
        ide.editor().setText(text);
        settle();
    }
    // A missing label yields a text naming it, so a comparison fails with a readable message
    // instead of dereferencing null.
    QString label(const char *name) const
    {
        auto *l = ide.findChild<QLabel *>(name);
        return l ? l->text() : QString("<no label %1>").arg(name);
    }
    QString status() const { return label("status"); }
    QTableView *listing() const { return ide.findChild<QTableView *>("binTable"); }
    QAction *action(const char *name) const { return ide.findChild<QAction *>(name); }
    // Reads the IDE's own state.binTable, not the view's model; tests that care about what the
    // view sees check listingModel() separately.
    std::vector<Row> rows()
    {
        std::vector<Row> out;
        for (const ListingRow &r : ide.state().binTable)
            out.push_back({r.addr, r.bytes, r.line});
        return out;
    }
    QString path(const QString &name) const { return dir.filePath(name); }
    // A failed ASSERT inside this void helper returns from the helper only; the calling test goes
    // on.
    static void writeFile(const QString &file, const QByteArray &bytes)
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }
    // An unreadable or missing file gives a marker text rather than an empty array, so it can
    // never pass a check for an emptied file.
    static QByteArray readFile(const QString &file)
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
    }
    bool editorEmpty() { return ide.editor().text().isEmpty(); }
    // Every trace of a program is gone: text, image, symbols, listing rows in both state and
    // model, and the file path.
    bool windowEmpty()
    {
        return editorEmpty() && ide.state().image.empty() && ide.state().symbols.empty() &&
               ide.state().binTable.empty() && ide.listingModel().rowCount() == 0 && ide.filePath().isEmpty();
    }
    // First selected row of the listing view; nullopt when nothing is selected.
    std::optional<int> selectedRow() const
    {
        auto rowsSel = listing()->selectionModel()->selectedRows();
        if (rowsSel.isEmpty())
            return std::nullopt;
        return rowsSel.first().row();
    }
    // Press and release at the centre of the row's Addr cell, sent straight to the viewport.
    // sendEvent delivers them at once, so the selection and the editor's caret have moved when
    // this returns.
    void clickRow(int row)
    {
        QTableView *view = listing();
        QPoint at = view->visualRect(view->model()->index(row, 1)).center();
        QPointF global = view->viewport()->mapToGlobal(at);
        QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view->viewport(), &press);
        QCoreApplication::sendEvent(view->viewport(), &release);
    }

    // Press, release, double-click, release is the order Qt delivers for a real double click. The
    // button is held down on the press and on the double-click event, and released on both
    // releases.
    void doubleClickRow(int row, int column)
    {
        QTableView *view = listing();
        QPoint at = view->visualRect(view->model()->index(row, column)).center();
        QPointF global = view->viewport()->mapToGlobal(at);
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
                                  QEvent::MouseButtonRelease}) {
            bool down = type != QEvent::MouseButtonRelease;
            QMouseEvent e(type, at, global, Qt::LeftButton, down ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
            QCoreApplication::sendEvent(view->viewport(), &e);
        }
    }
    // The model's BreakpointRole on the marker column, the state the view draws from.
    bool hasBreakpoint(int row)
    {
        const ListingModel &m = ide.listingModel();
        return m.data(m.index(row, ListingModel::ColMarker), ListingModel::BreakpointRole).toBool();
    }
    // Pixmap cache keys are equal only for the same pixmap data. Comparing with markerImage() or
    // listingMarkerImage() keys therefore checks which picture the model hands out, without
    // comparing pixels.
    qint64 markerPicture(int row)
    {
        const ListingModel &m = ide.listingModel();
        return m.data(m.index(row, ListingModel::ColMarker), Qt::DecorationRole).value<QPixmap>().cacheKey();
    }
    // 0-based, as getCursorPosition reports it; stays -1 if the editor does not write it.
    int cursorLine()
    {
        int line = -1, column = -1;
        ide.editor().getCursorPosition(&line, &column);
        return line;
    }
    // Runs the timer's ticks as the real timer would, until it stops.
    void ticksUntilStopped()
    {
        // fire() stands in for the real timer so the test needs no waiting. The 1000-tick cap ends
        // a run that never stops, and the EXPECT below reports it.
        for (int i = 0; i < 1000 && ide.runTimer().running(); ++i)
            ide.runTimer().fire();
        EXPECT_FALSE(ide.runTimer().running()) << "the run did not stop";
    }
    // Text of a button of the simulation window found by object name, e.g. "startStop" reads Start
    // or Stop.
    QString simButton(const char *name) { return ide.simWindow().findChild<QPushButton *>(name)->text(); }

    // Assembles to the bytes 98 05 and 9C at offsets 0 and 2, the first case of the edit test.
    const char *const kProgram = "$symbol main\npush8u 5\nret\n";
    // i = 0; do i++ while (i < 100); return. Lines (0-based) 1 .. 9 hold
    // rows 0 .. 8, line 10 a comment, line 11 the ret of row 9 (offset 11);
    // 1 + 100 * 8 instructions come before the ret.
    const char *const kLoop =
        "$symbol main\npushz_1\npushlv_0\npushi_p1\nadd\npoplv_0\npushlv_0\npush8u 100\ncl\nrjif8 -8\n"
        "// done\nret\n";
};

TEST_F(AsmIdeTest, ControlsMenusAndListingColumns)
{
    // A window with no file shows the bare title; the edit tests check the "*" and " - name"
    // forms.
    EXPECT_EQ(ide.windowTitle(), "Zelkor ASM Editor");
    EXPECT_FALSE(ide.windowIcon().isNull());
    for (const char *name : {"status", "isDirty", "cursorLocation"})
        EXPECT_NE(ide.findChild<QLabel *>(name), nullptr) << name;
    ASSERT_NE(listing(), nullptr);
    EXPECT_EQ(ide.findChild<CodeEditorZelkor *>("editor"), &ide.editor());
    EXPECT_NE(ide.findChild<QWidget *>("menu"), nullptr);

    struct Item {
        const char *name, *text;
        QKeySequence key;
    };
    // An empty QKeySequence means the item has no shortcut, and the loop checks that too.
    const Item items[] = {
        {"actionNew", "New", QKeySequence("Ctrl+N")},     {"actionOpen", "Open", QKeySequence("Ctrl+O")},
        {"actionSave", "Save", QKeySequence("Ctrl+S")},   {"actionSaveAs", "Save as..", {}},
        {"actionImport", "Import..", {}},                 {"actionExport", "Export..", {}},
        {"actionClose", "Close", {}},                     {"actionExit", "Exit", QKeySequence("Ctrl+X")},
        {"actionSimulationWindow", "Simulation window", {}},
    };
    for (const Item &item : items) {
        QAction *a = action(item.name);
        ASSERT_NE(a, nullptr) << item.name;
        EXPECT_EQ(a->text(), item.text);
        EXPECT_EQ(a->shortcut(), item.key) << item.name;
    }
    EXPECT_TRUE(action("actionSimulationWindow")->isCheckable());

    // Each heading is two lines split by "\n"; the IP column's second line is empty.
    const QStringList headings = {"IP\n", "Addr\n(hex)", "Opcode\n(hex)", "Line\n(dec)"};
    ASSERT_EQ(ide.listingModel().columnCount(), headings.size());
    for (int c = 0; c < headings.size(); ++c)
        EXPECT_EQ(ide.listingModel().headerData(c, Qt::Horizontal).toString(), headings[c]);

    // Columns keep their shares of 15, 25, 40 and 20 at any width.
    ide.resize(1000, 500);
    // Column widths exist only after the view is laid out, so the window is shown and the event
    // loop run first.
    ide.show();
    settle();
    int width = listing()->viewport()->width();
    // Shares are taken of the viewport width. A 1000-pixel viewport would give 150 and 400 pixels;
    // the tolerance of 1 allows for rounding.
    EXPECT_NEAR(listing()->columnWidth(0), width * 15 / 100, 1);
    EXPECT_NEAR(listing()->columnWidth(2), width * 40 / 100, 1);
    ide.hide();
}

TEST_F(AsmIdeTest, EveryEditAssemblesAndRestartsTheSimulation)
{
    struct Case {
        const char *text;
        QString status;
        std::vector<Row> rows;
        bool runnable;
    };
    const Case cases[] = {
        {"$symbol main\npush8u 5\nret\n", "CODE OK", {{"0000", "98 05", 2}, {"0002", "9C", 3}}, true},
        {"$symbol main\npush8u 5\nbogus\n", "Error at line 3: No matching opcode!", {{"0000", "98 05", 2}}, false},
        {"push16s 4660\n", "Error at line 3: No $symbol main found!", {{"0000", "9A 12 34", 1}}, false},
        {"", "Error at line 2: No $symbol main found!", {}, false},
    };
    // The same window takes every case in turn. Each edit marks it modified and puts the simulator
    // back to Ready, whether or not the text assembled.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        edit(c.text);
        EXPECT_EQ(status(), c.status);
        EXPECT_EQ(rows(), c.rows);
        EXPECT_EQ(ide.listingModel().rowCount(), int(c.rows.size()));
        EXPECT_EQ(label("isDirty"), "MODIF");
        EXPECT_EQ(ide.windowTitle(), "Zelkor ASM Editor*");
        // The controls of a run show only for an image that assembled.
        EXPECT_EQ(ide.simulator().startStop.shown, c.runnable);
        EXPECT_EQ(ide.simulator().runState(), sim::RunState::Ready);
    }
}

// The marker line in the simulator's log shows whether a restart has happened. The two appends
// before settle() leave it in place, so neither assembles at once. After the event loop runs the
// restart has cleared it.
TEST_F(AsmIdeTest, SeveralChangesBeforeTheEventLoopAssembleOnce)
{
    edit(kProgram);
    ide.simulator().SimLog("marker\r\n");
    ide.editor().append("// one\n");
    ide.editor().append("// two\n");
    EXPECT_NE(ide.simulator().log().find("marker"), std::string::npos) << "no restart yet";
    settle();
    EXPECT_EQ(ide.simulator().log().find("marker"), std::string::npos) << "restarted";
    EXPECT_EQ(status(), "CODE OK");
}

TEST_F(AsmIdeTest, CursorLabelsAndListingFollowEachOther)
{
    ide.show();
    edit("$symbol main\npush8u 1\n// gap here\npush8u 2\nret\n");
    ASSERT_EQ(rows().size(), 3u);

    // The editor reports cursor moves when it next paints.
    ide.editor().setCursorPosition(2, 4);
    settle();
    EXPECT_EQ(label("cursorLocation"), " Ln 3, Col 5");
    EXPECT_EQ(selectedRow(), 0);  // the last instruction at or above line 3
    // Position (4, 0) is "ret", row 2.
    ide.editor().setCursorPosition(4, 0);
    settle();
    EXPECT_EQ(label("cursorLocation"), " Ln 5, Col 1");
    EXPECT_EQ(selectedRow(), 2);
    ide.editor().setCursorPosition(0, 3);  // above every instruction: stays
    settle();
    EXPECT_EQ(selectedRow(), 2);

    clickRow(1);
    int line = -1, column = -1;
    ide.editor().getCursorPosition(&line, &column);
    EXPECT_EQ(line, 3);
    EXPECT_EQ(column, 0);
    EXPECT_EQ(label("cursorLocation"), " Ln 4, Col 1");
    ide.hide();
}

// What the listing tells its view after an edit: only the rows that differ.
TEST_F(AsmIdeTest, ListingReportsOnlyTheRowsAnEditChanges)
{
    edit("$symbol main\npush8u 1\npush8u 2\npush8u 3\nret\n");
    ASSERT_EQ(rows().size(), 4u);
    // What the model emitted during one edit. Each dataChanged range is unrolled into single rows,
    // so a report of rows 2..4 compares equal to {2, 3, 4}.
    struct Reports {
        int resets = 0;
        std::vector<std::pair<int, int>> inserted, removed;
        std::set<int> changed;
        bool operator==(const Reports &) const = default;
    } got;
    ListingModel &model = ide.listingModel();
    // `&ide` as context object ties each connection to the window's lifetime.
    QObject::connect(&model, &QAbstractItemModel::modelReset, &ide, [&] { ++got.resets; });
    QObject::connect(&model, &QAbstractItemModel::rowsInserted, &ide,
                     [&](const QModelIndex &, int a, int b) { got.inserted.push_back({a, b}); });
    QObject::connect(&model, &QAbstractItemModel::rowsRemoved, &ide,
                     [&](const QModelIndex &, int a, int b) { got.removed.push_back({a, b}); });
    QObject::connect(&model, &QAbstractItemModel::dataChanged, &ide, [&](const QModelIndex &a, const QModelIndex &b) {
        for (int r = a.row(); r <= b.row(); ++r)
            got.changed.insert(r);
    });

    struct Step {
        const char *name, *text;
        Reports expected;
        std::vector<Row> rows;
    };
    // A comment that leaves the bytes alone reports nothing. Inserting "add" (1 byte) at row 1
    // shifts the addresses and lines of every later row, so rows 2..4 change. Row 0 is never
    // reported after a restart, because the arrow is already there.
    const Step steps[] = {
        {"comment", "$symbol main\npush8u 1\npush8u 2 // note\npush8u 3\nret\n", {},
         {{"0000", "98 01", 2}, {"0002", "98 02", 3}, {"0004", "98 03", 4}, {"0006", "9C", 5}}},
        {"operand", "$symbol main\npush8u 1\npush8u 9\npush8u 3\nret\n", {0, {}, {}, {1}},
         {{"0000", "98 01", 2}, {"0002", "98 09", 3}, {"0004", "98 03", 4}, {"0006", "9C", 5}}},
        {"line added", "$symbol main\npush8u 1\nadd\npush8u 9\npush8u 3\nret\n", {0, {{1, 1}}, {}, {2, 3, 4}},
         {{"0000", "98 01", 2}, {"0002", "80", 3}, {"0003", "98 09", 4}, {"0005", "98 03", 5}, {"0007", "9C", 6}}},
        {"line removed", "$symbol main\npush8u 1\npush8u 9\npush8u 3\nret\n", {0, {}, {{1, 1}}, {1, 2, 3}},
         {{"0000", "98 01", 2}, {"0002", "98 09", 3}, {"0004", "98 03", 4}, {"0006", "9C", 5}}},
        {"first operand", "$symbol main\npush8u 2\npush8u 9\npush8u 3\nret\n", {0, {}, {}, {0}},
         {{"0000", "98 02", 2}, {"0002", "98 09", 3}, {"0004", "98 03", 4}, {"0006", "9C", 5}}},
        {"emptied", "$symbol main\n", {0, {}, {{0, 3}}, {}}, {}},
    };
    // The picture of the ip arrow; after each restart row 0 must show it.
    const qint64 arrow = markerImage(Marker::ArrowRight).cacheKey();
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        // Cleared per step so each step's reports are counted alone.
        got = {};
        edit(step.text);
        EXPECT_EQ(got.resets, step.expected.resets);
        EXPECT_EQ(got.inserted, step.expected.inserted);
        EXPECT_EQ(got.removed, step.expected.removed);
        EXPECT_EQ(got.changed, step.expected.changed);
        EXPECT_EQ(rows(), step.rows);
        ASSERT_EQ(model.rowCount(), int(step.rows.size()));
        // Checks the model's text as well as the IDE's table, since the two are compared
        // separately.
        for (int r = 0; r < model.rowCount(); ++r)
            EXPECT_EQ(model.data(model.index(r, ListingModel::ColBytes)).toString().toStdString(), step.rows[size_t(r)].bytes);
        // The simulator stands at main's first instruction again.
        if (model.rowCount() > 0) {
            EXPECT_EQ(model.data(model.index(0, 0), Qt::DecorationRole).value<QPixmap>().cacheKey(), arrow);
        }
    }
}

TEST_F(AsmIdeTest, SimulatorStepMovesOnlyTheChangedMarkersAndTheCursor)
{
    // push8u 5 occupies offsets 0..1 and pop offset 2, so one tick moves the ip from row 0 to row
    // 1.
    edit("$symbol main\npush8u 5\npop\nret\n");
    ASSERT_EQ(status(), "CODE OK");
    std::set<int> changed;
    int resets = 0;
    QObject::connect(&ide.listingModel(), &QAbstractItemModel::dataChanged, &ide,
                     [&](const QModelIndex &from, const QModelIndex &to) {
                         for (int r = from.row(); r <= to.row(); ++r)
                             changed.insert(r);
                     });
    QObject::connect(&ide.listingModel(), &QAbstractItemModel::modelReset, &ide, [&] { ++resets; });
    auto marker = [&](int row) {
        return ide.listingModel().data(ide.listingModel().index(row, 0), Qt::DecorationRole).value<QPixmap>().cacheKey();
    };
    // Row 1 holds no arrow before the tick, so its picture is the plain one to compare against.
    const qint64 none = marker(1);

    ide.simulator().SimTick();  // push8u runs: the arrow moves from row 0 to row 1
    // Only the two rows the arrow left and reached are repainted, with no reset.
    EXPECT_EQ(changed, (std::set<int>{0, 1}));
    EXPECT_EQ(resets, 0);
    EXPECT_NE(marker(1), none);
    EXPECT_EQ(marker(0), none);
    int line = -1, column = -1;
    ide.editor().getCursorPosition(&line, &column);
    EXPECT_EQ(line, 2);  // "pop"
    EXPECT_EQ(selectedRow(), 1);
}

TEST_F(AsmIdeTest, NewOnAnExistingFileEmptiesIt)
{
    const QString file = path("old.zlasm");
    writeFile(file, "$symbol main\nret\n");
    edit(kProgram);
    // Queued in the order fileNew consumes them: the selector returns the existing file, then
    // Close's save question is answered No.
    dialogs.files = {file};
    dialogs.answers = {Answer::No};
    ide.fileNew();

    ASSERT_EQ(dialogs.count(Kind::SaveFile), 1u);
    const auto *selector = dialogs.last(Kind::SaveFile);
    EXPECT_EQ(selector->text, "New Zelkor asm file...");
    EXPECT_EQ(selector->filter, kAsmFilter);
    // No folder has been remembered yet, so the selector starts with none.
    EXPECT_EQ(selector->folder, "");
    EXPECT_EQ(dialogs.texts(Kind::Question), QStringList{kSaveQuestion});
    // The file that held a program is truncated to nothing, and the window then shows that empty
    // file.
    EXPECT_EQ(readFile(file), "");
    EXPECT_TRUE(editorEmpty());
    EXPECT_FALSE(ide.editor().isModified());
    EXPECT_EQ(ide.filePath(), file);
    EXPECT_EQ(ide.fileFolder(), dir.path());
    EXPECT_EQ(ide.windowTitle(), "Zelkor ASM Editor - old.zlasm");
    EXPECT_EQ(label("isDirty"), "");
    // The same status an empty text gets in the edit test.
    EXPECT_EQ(status(), "Error at line 2: No $symbol main found!");

    // The next selector opens where this file lies.
    ide.fileOpen();
    // The queue of files is empty, so this selector is cancelled; only its folder matters here.
    EXPECT_EQ(dialogs.last(Kind::OpenFile)->folder, dir.path());
}

TEST_F(AsmIdeTest, NewThatCannotWriteReportsAndEmpties)
{
    edit(kProgram);
    // The subfolder does not exist, so the empty file cannot be created. Close has already emptied
    // the window after the No.
    dialogs.files = {path("missing/new.zlasm")};
    dialogs.answers = {Answer::No};
    ide.fileNew();
    EXPECT_EQ(dialogs.texts(Kind::Warning), QStringList{"Error: could not save new file!"});
    EXPECT_TRUE(windowEmpty());
}

TEST_F(AsmIdeTest, CancelledCloseStopsNewBeforeAnyWrite)
{
    edit(kProgram);
    const QString file = path("never.zlasm");
    dialogs.files = {file};
    // Cancel makes Close refuse, so fileNew stops before creating the file and the text stays
    // modified.
    dialogs.answers = {Answer::Cancel};
    ide.fileNew();
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_EQ(ide.editor().text(), kProgram);
    EXPECT_TRUE(ide.editor().isModified());
    EXPECT_TRUE(ide.filePath().isEmpty());
    EXPECT_EQ(ide.fileFolder(), dir.path());  // taken before Close
}

TEST_F(AsmIdeTest, OpenOfWhatIsNoFileKeepsTheContent)
{
    QDir(dir.path()).mkdir("folder.zlasm");
    for (const QString &file : {path("missing.zlasm"), path("folder.zlasm")}) {
        SCOPED_TRACE(file.toStdString());
        // Cleared per pass so the texts and counts below cover this file only.
        dialogs.calls.clear();
        edit(kProgram);
        // No answer is queued: a question would get Cancel, but none must come, because the open
        // fails before Close runs.
        dialogs.files = {file};
        ide.fileOpen();
        EXPECT_EQ(dialogs.texts(Kind::Warning), QStringList{"Error: Could not open file!"});
        EXPECT_EQ(dialogs.count(Kind::Question), 0u);  // Close has not run
        EXPECT_EQ(ide.editor().text(), kProgram);
        EXPECT_TRUE(ide.editor().isModified());
        EXPECT_EQ(status(), "CODE OK");
        // A failed open records no folder, unlike New, which takes it from the selector before
        // Close.
        EXPECT_EQ(ide.fileFolder(), "");
    }
}

TEST_F(AsmIdeTest, OpenLoadsUnmodifiedAndSaveWritesTheTextAsItIs)
{
    const QString file = path("prog.zlasm");
    writeFile(file, "$symbol main\r\npush8u 7\r\nret\r\n");
    dialogs.files = {file};
    ide.fileOpen();
    const auto *selector = dialogs.last(Kind::OpenFile);
    ASSERT_NE(selector, nullptr);
    EXPECT_EQ(selector->text, "Open Zelkor asm file...");
    EXPECT_EQ(selector->filter, kAsmFilter);
    EXPECT_EQ(ide.editor().text(), "$symbol main\r\npush8u 7\r\nret\r\n");
    EXPECT_FALSE(ide.editor().isModified());
    EXPECT_EQ(status(), "CODE OK");
    EXPECT_EQ(rows(), (std::vector<Row>{{"0000", "98 07", 2}, {"0002", "9C", 3}}));
    EXPECT_EQ(ide.windowTitle(), "Zelkor ASM Editor - prog.zlasm");
    EXPECT_EQ(label("cursorLocation"), " Ln 1, Col 1");

    ide.editor().setCursorPosition(2, 3);
    ide.editor().insert("// ");
    settle();
    EXPECT_EQ(ide.windowTitle(), "Zelkor ASM Editor - prog.zlasm*");
    EXPECT_EQ(status(), "CODE OK");
    EXPECT_TRUE(ide.fileSave());
    // The file holds the editor's text byte for byte, CR LF included.
    EXPECT_EQ(readFile(file), "$symbol main\r\npush8u 7\r\nret// \r\n");
    EXPECT_EQ(ide.windowTitle(), "Zelkor ASM Editor - prog.zlasm");
    EXPECT_EQ(label("isDirty"), "");
    // A known path saves without asking for a file.
    EXPECT_EQ(dialogs.count(Kind::SaveFile), 0u);
}

TEST_F(AsmIdeTest, SaveWithoutFileIsSaveAs)
{
    edit(kProgram);
    // No file path and an empty file queue: Save falls through to Save as, whose selector returns
    // an empty path, and Save reports false.
    EXPECT_FALSE(ide.fileSave());  // selector cancelled
    ASSERT_EQ(dialogs.count(Kind::SaveFile), 1u);
    EXPECT_EQ(dialogs.last(Kind::SaveFile)->text, "Save Zelkor asm file as...");
    EXPECT_EQ(dialogs.last(Kind::SaveFile)->filter, kAsmFilter);
    EXPECT_TRUE(ide.editor().isModified());
    EXPECT_EQ(label("isDirty"), "MODIF");
    // The cancelled save leaves the folder without any file.
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());

    const QString file = path("saved.zlasm");
    dialogs.files = {file};
    EXPECT_TRUE(ide.fileSave());
    EXPECT_EQ(readFile(file), kProgram);
    EXPECT_EQ(ide.filePath(), file);
    EXPECT_EQ(ide.fileFolder(), dir.path());
    EXPECT_FALSE(ide.editor().isModified());
    EXPECT_EQ(ide.windowTitle(), "Zelkor ASM Editor - saved.zlasm");
}

TEST_F(AsmIdeTest, FailedSaveChangesNothing)
{
    // A folder under the chosen name makes the write fail.
    QDir(dir.path()).mkdir("taken.zlasm");
    edit(kProgram);
    dialogs.files = {path("taken.zlasm")};
    EXPECT_FALSE(ide.fileSaveAs());
    EXPECT_EQ(dialogs.texts(Kind::Warning), QStringList{"Error: could not save file!"});
    EXPECT_TRUE(ide.editor().isModified());
    EXPECT_TRUE(ide.filePath().isEmpty());
    // The failed save leaves the folder it could not overwrite in place.
    EXPECT_TRUE(QFileInfo(path("taken.zlasm")).isDir());
}

TEST_F(AsmIdeTest, YesToTheQuestionThenCancelledSelectorStillEmpties)
{
    edit(kProgram);
    // Yes asks for a file to save to. The queue is empty, so the selector is cancelled, yet Close
    // still goes on and empties the window.
    dialogs.answers = {Answer::Yes};
    EXPECT_TRUE(ide.fileClose());
    EXPECT_EQ(dialogs.texts(Kind::Question), QStringList{kSaveQuestion});
    EXPECT_TRUE(dialogs.last(Kind::Question)->withCancel);
    EXPECT_EQ(dialogs.count(Kind::SaveFile), 1u);
    EXPECT_TRUE(windowEmpty());
    EXPECT_FALSE(ide.editor().isModified());
    EXPECT_EQ(status(), "CODE OK");  // Close keeps the last status
    // Emptying clears the stored assembler error even though the status label keeps its old text.
    EXPECT_EQ(ide.state().lastAsmError, "");
    EXPECT_FALSE(ide.simulator().startStop.shown);  // nothing to run
}

TEST_F(AsmIdeTest, UnmodifiedCloseAsksNothing)
{
    EXPECT_TRUE(ide.fileClose());
    // No question and no selector: not a single dialog call was recorded.
    EXPECT_TRUE(dialogs.calls.empty());
}

TEST_F(AsmIdeTest, ExitAnsweredCancelHidesButKeepsTheText)
{
    // Both the Exit item and the window's close button must follow Close's answer.
    for (bool byCloseButton : {false, true}) {
        SCOPED_TRACE(byCloseButton ? "close button" : "Exit");
        ide.showWindow();
        edit(kProgram);
        // Cancel keeps the text but the window is hidden all the same; showWindow() brings it back
        // unchanged.
        dialogs.answers = {Answer::Cancel};
        if (byCloseButton)
            ide.close();
        else
            ide.fileExit();
        EXPECT_FALSE(ide.isVisible());
        ide.showWindow();
        EXPECT_TRUE(ide.isVisible());
        EXPECT_EQ(ide.editor().text(), kProgram);
        EXPECT_TRUE(ide.editor().isModified());
    }
    // Answered no, the window closes empty.
    dialogs.answers = {Answer::No};
    ide.fileExit();
    EXPECT_FALSE(ide.isVisible());
    EXPECT_TRUE(windowEmpty());
}

TEST_F(AsmIdeTest, SimulationWindowItemIsCheckedExactlyWhileItIsOpen)
{
    QAction *item = action("actionSimulationWindow");
    ASSERT_NE(item, nullptr);
    EXPECT_FALSE(item->isChecked());
    // Opening the simulation window checks the item; closing that window by itself unchecks it.
    item->trigger();
    EXPECT_TRUE(ide.simWindow().isVisible());
    EXPECT_TRUE(item->isChecked());
    item->trigger();  // brings it to the front, never closes it
    EXPECT_TRUE(ide.simWindow().isVisible());
    EXPECT_TRUE(item->isChecked());
    ide.simWindow().close();
    EXPECT_FALSE(item->isChecked());
}

// The compiler's header of the example program: imported, it fills the
// text, the listing and the simulator.
TEST_F(AsmIdeTest, ImportOfACompilerHeader)
{
    const QString source = path("primes.zlk");
    ASSERT_TRUE(QFile::copy(ZLK_EXAMPLES_DIR "/primes.zlk", source));
    // Runs the real compiler in the temporary folder on a copy of the example, producing
    // primes.hdr beside it. The 30-second wait bounds a compiler that hangs.
    QProcess compiler;
    compiler.setWorkingDirectory(dir.path());
    compiler.start(ZLKCOMP_PATH, {"primes.zlk"});
    ASSERT_TRUE(compiler.waitForFinished(30000));
    ASSERT_EQ(compiler.exitCode(), 0) << compiler.readAllStandardError().toStdString();
    const QString header = path("primes.hdr");
    ASSERT_TRUE(QFile::exists(header));

    // The bytes the header lists, padded to its end symbol, and main's offset.
    std::vector<uint8_t> expected;
    int end = -1, mainAt = -1;
    // Header lines read "#define NAME value". After simplified() and split, parts[1] is the name
    // and parts[2] the value. Data bytes are a decimal comma list; _end and main are read in base
    // 16.
    for (const QByteArray &line : readFile(header).split('\n')) {
        QList<QByteArray> parts = line.simplified().split(' ');
        if (parts.size() < 3)
            continue;
        if (parts[1] == "ZELKOR_SECT_SRAM_DATA")
            for (const QByteArray &b : parts[2].split(','))
                expected.push_back(uint8_t(b.toInt()));
        if (parts[1] == "ZELKOR_SYM__end")
            end = parts[2].toInt(nullptr, 16);
        if (parts[1] == "ZELKOR_SYM_main")
            mainAt = parts[2].toInt(nullptr, 16);
    }
    // A positive end is needed before the image is padded with zero bytes up to it, as the import
    // does.
    ASSERT_GT(end, 0);
    ASSERT_GE(mainAt, 0);
    expected.resize(size_t(end), 0);

    // A modified text forces Import through Close; the queued No discards it before the selector's
    // header is read.
    edit(kProgram);
    dialogs.answers = {Answer::No};
    dialogs.files = {header};
    ide.fileImport();

    const auto *selector = dialogs.last(Kind::OpenFile);
    ASSERT_NE(selector, nullptr);
    EXPECT_EQ(selector->text, "Import Zelkor bin hdr file...");
    EXPECT_EQ(selector->filter, kHdrFilter);
    EXPECT_EQ(ide.fileFolder(), dir.path());
    // The only warning tolerated is the one about padding bytes, since compiled data may end short
    // of _end.
    for (const QString &w : dialogs.texts(Kind::Warning))
        EXPECT_TRUE(w.startsWith("Warning: number of data bytes read was smaller")) << w.toStdString();

    EXPECT_EQ(status(), "CODE OK");
    EXPECT_TRUE(ide.editor().text().startsWith("$symbol "));
    EXPECT_TRUE(ide.editor().isModified());
    EXPECT_EQ(label("isDirty"), "MODIF");
    // An imported text belongs to no file yet, so it counts as modified and unsaved.
    EXPECT_TRUE(ide.filePath().isEmpty());
    EXPECT_EQ(ide.state().image, expected);
    EXPECT_GT(ide.listingModel().rowCount(), 10);
    EXPECT_EQ(ide.state().symbols.find("main"), std::optional<uint16_t>(uint16_t(mainAt)));

    const sim::SimController &simulator = ide.simulator();
    EXPECT_EQ(simulator.runState(), sim::RunState::Ready);
    EXPECT_TRUE(simulator.startStop.shown);
    // The simulator restarts at main's offset from the header, with its ip already there and no
    // error.
    EXPECT_EQ(simulator.mainEntry, mainAt);
    EXPECT_EQ(simulator.simVm.ip, mainAt);
    EXPECT_EQ(simulator.simError(), 0);
}

TEST_F(AsmIdeTest, ImportShowsTheImportsMessages)
{
    struct Case {
        const char *name;
        QByteArray header;
        QStringList messages;
        const char *text;  // editor text afterwards; null: the window stays empty
        QString status;
    };
    const Case cases[] = {
        {"byte out of range",
         "#define ZELKOR_SECT_SRAM_DATA 1,2,300\n#define ZELKOR_SYM__end 0x0003\n",
         {"Error: at byte 2 in byte list: number not within (0-255) range!"},
         nullptr,
         "CODE OK"},
        {"not a header", "x#define ZELKOR_SYM__end 0x0001\n", {"Error: Invalid chars before #define line!"}, nullptr,
         "CODE OK"},
        {"binary",
         bytesOf("\x00\x01\xff#define\x80\n"),
         {"Error: Invalid chars before #define line!"},
         nullptr,
         "CODE OK"},
        {"padded",
         "#define ZELKOR_SYM__end 0x0004\n#define ZELKOR_SYM_main 0x0000\n"
         "#define ZELKOR_SECT_SRAM_DATA 152,5,156\n",
         {"Warning: number of data bytes read was smaller than ZEL_KOR_SYM__end. 1 padding bytes have been "
          "appended. Please check for stray uninitialized globals at end of source file..."},
         "$symbol main\r\npush8u 5\r\nret\r\npushlv_0\r\n",
         "CODE OK"},
        {"truncated",
         "#define ZELKOR_SYM__end 0x0001\n#define ZELKOR_SYM_main 0x0000\n#define ZELKOR_SECT_SRAM_DATA 154\n",
         {"(disasm) at bin file byte 0x0001: Truncated opcode argument list!"},
         "$symbol main\r\npush16s",
         "Error at line 2: Opcode number of arguments mismatch!"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared per case so the warnings compared are this case's only.
        dialogs.calls.clear();
        edit(kProgram);
        ASSERT_EQ(status(), "CODE OK");
        const QString header = path("damaged.hdr");
        QFile::remove(header);
        writeFile(header, c.header);
        dialogs.answers = {Answer::No};
        dialogs.files = {header};
        ide.fileImport();
        EXPECT_EQ(dialogs.texts(Kind::Warning), c.messages);
        if (!c.text) {
            EXPECT_TRUE(windowEmpty());
        } else {
            EXPECT_EQ(ide.editor().text(), c.text);
            EXPECT_TRUE(ide.editor().isModified());
        }
        EXPECT_EQ(status(), c.status);
    }

    // A file that is not there: nothing is closed.
    dialogs.calls.clear();
    // A missing file is reported before Close, so no question is asked and the text stays.
    edit(kProgram);
    dialogs.files = {path("none.hdr")};
    ide.fileImport();
    EXPECT_EQ(dialogs.texts(Kind::Warning), QStringList{"Error: could not open import file!"});
    EXPECT_EQ(ide.editor().text(), kProgram);
}

TEST_F(AsmIdeTest, FilesThatAreNotTextOpenAndSaveBackUnchanged)
{
    // A fixed-seed linear congruential sequence. Taking the top byte of each state gives the same
    // 4096 bytes on every run.
    QByteArray random(4096, '\0');
    uint32_t seed = 12345;
    for (char &b : random) {
        seed = seed * 1103515245u + 12345u;
        b = char(seed >> 24);
    }
    struct Case {
        const char *name;
        QByteArray bytes;
        // Only a prefix is checked, since which line of random bytes fails first is not spelled
        // out here.
        QString status;  // the start of it
    };
    const Case cases[] = {
        {"binary", bytesOf("\x00\x01\xff\xfe ret\n$symbol main\n"), "Error at line 1: No matching opcode!"},
        {"random", random, "Error at line "},
        {"latin-1 comment", "$symbol main\nret // caf\xe9\n", "CODE OK"},
        {"utf-8 comment", "$symbol main\nret // caf\xc3\xa9\n", "CODE OK"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path("data.zlasm");
        QFile::remove(file);
        writeFile(file, c.bytes);
        dialogs.answers = {Answer::No};
        dialogs.files = {file};
        ide.fileOpen();
        EXPECT_TRUE(status().startsWith(c.status)) << status().toStdString();
        EXPECT_EQ(ide.filePath(), file);
        EXPECT_FALSE(ide.editor().isModified());

        const QString copy = path("copy.zlasm");
        dialogs.files = {copy};
        EXPECT_TRUE(ide.fileSaveAs());
        // The copy must match the original byte for byte, whatever the encoding, so nothing is
        // lost between opening and saving.
        EXPECT_EQ(readFile(copy), c.bytes);
    }
}

TEST_F(AsmIdeTest, ExportWritesTheHeaderAndImportReadsItBack)
{
    edit("$symbol main\nadd\nret\n");
    const QString header = path("out.hdr");
    dialogs.files = {header};
    ide.fileExport();
    const auto *selector = dialogs.last(Kind::SaveFile);
    ASSERT_NE(selector, nullptr);
    EXPECT_EQ(selector->text, "Export Zelkor bin hdr file...");
    EXPECT_EQ(selector->filter, kHdrFilter);
    // add (0x80) and ret (0x9C) make two bytes, so _end is 0x0002 and the data list reads 128,156
    // in decimal.
    EXPECT_EQ(readFile(header), "#define ZELKOR_SYM__end 0x0002\n"
                                "#define ZELKOR_SYM_main 0x0000\n"
                                "#define ZELKOR_SECT_SRAM_BEGIN 0x0000\n"
                                "#define ZELKOR_SECT_SRAM_END 0xffff\n"
                                "#define ZELKOR_SECT_SRAM_DATA 128,156\n");
    EXPECT_EQ(ide.fileFolder(), dir.path());
    EXPECT_TRUE(dialogs.texts(Kind::Warning).isEmpty());

    // The text is still modified, so Import's Close is answered No first.
    dialogs.answers = {Answer::No};
    dialogs.files = {header};
    ide.fileImport();
    EXPECT_TRUE(dialogs.texts(Kind::Warning).isEmpty());
    // The import disassembles the image back to text with CR LF ends.
    EXPECT_EQ(ide.editor().text(), "$symbol main\r\nadd\r\nret\r\n");
    EXPECT_EQ(ide.state().image, (std::vector<uint8_t>{0x80, 0x9C}));
    EXPECT_EQ(status(), "CODE OK");

    // A folder under the header's name makes the export fail with a warning.
    QDir(dir.path()).mkdir("taken.hdr");
    dialogs.files = {path("taken.hdr")};
    ide.fileExport();
    EXPECT_EQ(dialogs.texts(Kind::Warning), QStringList{"Error: could not export to selected file!"});
}

TEST_F(AsmIdeTest, ScriptPathAndTargetReachTheSimulator)
{
    ide.setScriptPath(path("test.esc"));
    // The script path reaches the simulator's bridge as a std::string.
    EXPECT_EQ(ide.simulator().bridge().scriptPath(), path("test.esc").toStdString());
    TargetDescription target;
    target.pgmStart = 0x0100;
    // A program start of 0x0100 shifts every listing address, so the first row reads "0100".
    ide.assignTarget(target);
    edit(kProgram);
    EXPECT_EQ(rows().front().addr, "0100");
    // setFolder sets where the next selector starts, just as a file's own folder would.
    ide.setFolder(dir.path());
    ide.fileOpen();
    EXPECT_EQ(dialogs.last(Kind::OpenFile)->folder, dir.path());
}


// Breakpoints by each gesture: a double click in the marker column, the
// Debug menu's item (F9) on the selected row, the listing's context menu.
TEST_F(AsmIdeTest, BreakpointGesturesAndTheirMarkers)
{
    ide.resize(900, 640);
    ide.show();
    edit("$symbol main\npushi_p1\npop\npushi_p2\npop\nret\n");
    ASSERT_EQ(rows().size(), 5u);
    std::set<int> changed;
    QObject::connect(&ide.listingModel(), &QAbstractItemModel::dataChanged, &ide,
                     [&](const QModelIndex &from, const QModelIndex &to) {
                         for (int r = from.row(); r <= to.row(); ++r)
                             changed.insert(r);
                     });
    // Row 2 carries no arrow and no breakpoint; its picture is the plain one.
    const qint64 plain = markerPicture(2);
    EXPECT_EQ(plain, markerImage(Marker::NoArrow).cacheKey());

    doubleClickRow(2, ListingModel::ColMarker);
    EXPECT_TRUE(hasBreakpoint(2));
    EXPECT_TRUE(ide.simulator().SimHasBreakpoint(2));
    EXPECT_EQ(markerPicture(2), listingMarkerImage(Marker::NoArrow, true).cacheKey());
    // Toggling repaints the row's own cell and reports no other row.
    EXPECT_EQ(changed, std::set<int>{2}) << "only the row's cell is repainted";
    doubleClickRow(3, ListingModel::ColAddr);
    EXPECT_FALSE(hasBreakpoint(3)) << "only the marker column takes a double click";

    QAction *toggle = action("actionToggleBreakpoint");
    ASSERT_NE(toggle, nullptr);
    EXPECT_EQ(toggle->text(), "Toggle breakpoint");
    EXPECT_EQ(toggle->shortcut(), QKeySequence(Qt::Key_F9));
    EXPECT_TRUE(ide.findChild<QMenu *>("menuDebug")->actions().contains(toggle));
    // F9 acts on the selected row, which a click selects first.
    clickRow(3);
    toggle->trigger();
    EXPECT_TRUE(hasBreakpoint(3));

    // The context menu acts on the row under the mouse.
    QTableView *view = listing();
    // The signal is emitted directly, with the centre of row 1's cell in viewport coordinates. The
    // menu must first select the row under that point, then show with the toggle item.
    emit view->customContextMenuRequested(view->visualRect(view->model()->index(1, 2)).center());
    auto *menu = ide.findChild<QMenu *>("listingMenu");
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->isVisible());
    EXPECT_TRUE(menu->actions().contains(toggle));
    EXPECT_EQ(selectedRow(), 1);
    toggle->trigger();
    menu->close();
    EXPECT_TRUE(hasBreakpoint(1));

    doubleClickRow(2, ListingModel::ColMarker);
    EXPECT_FALSE(hasBreakpoint(2));
    EXPECT_EQ(markerPicture(2), plain);
    // Breakpoints 1 and 3 remain after row 2 is toggled off again, listed in ascending order.
    EXPECT_EQ(ide.simulator().breakpoints(), (std::vector<int>{1, 3}));

    // The ip arrow stays visible on a breakpointed row: the arrow where it
    // always is, the dot beside it.
    doubleClickRow(0, ListingModel::ColMarker);
    // Row 0 holds both the arrow and a breakpoint.
    ASSERT_EQ(ide.state().binTable[0].marker, Marker::ArrowRight);
    const QImage both = ide.listingModel()
                            .data(ide.listingModel().index(0, 0), Qt::DecorationRole)
                            .value<QPixmap>()
                            .toImage()
                            .convertToFormat(QImage::Format_ARGB32);
    const QImage arrow = markerImage(Marker::ArrowRight).toImage().convertToFormat(QImage::Format_ARGB32);
    // The combined picture is at least two arrows wide: the arrow image unchanged on the left, the
    // breakpoint dot centred in the next arrow-sized cell.
    ASSERT_GE(both.width(), 2 * arrow.width());
    EXPECT_EQ(both.copy(0, 0, arrow.width(), arrow.height()), arrow);
    // Sampled in the dot's cell centre: strongly red, little green.
    const QColor dot = both.pixelColor(arrow.width() + arrow.width() / 2, arrow.height() / 2);
    EXPECT_GT(dot.red(), 150);
    EXPECT_LT(dot.green(), 80);
    ide.hide();
}

TEST_F(AsmIdeTest, RowsThatAreNoInstructionRefuseABreakpoint)
{
    TargetDescription target;
    // Four bytes of program space: the test only states that a 4-byte image is too big, which
    // leaves no simulated program.
    target.pgmSize = 4;
    ide.assignTarget(target);
    edit("$symbol main\npushi_p0\npushi_p0\npop\nret\n");  // 4 bytes: too big, nothing runs
    ASSERT_EQ(rows().size(), 4u);
    doubleClickRow(1, ListingModel::ColMarker);
    EXPECT_FALSE(hasBreakpoint(1));
    EXPECT_TRUE(ide.simulator().breakpoints().empty());
    // The message names the row 1-based, so index 1 reads "row 2".
    EXPECT_NE(ide.simulator().log().find("(No breakpoint on listing row 2: it is no instruction of the simulated "
                                         "program.)\r\n"),
              std::string::npos)
        << ide.simulator().log();
}

// A breakpoint stops the run the ASM IDE's timer drives; the listing and
// the editor follow, the simulation window shows Start.
TEST_F(AsmIdeTest, TimerRunStopsAtABreakpoint)
{
    edit(kLoop);
    // The run stops before the instruction of row 7 executes. Offsets 0..7 hold the seven
    // instructions before it: pushz_1 through push8u 100, whose operand takes offset 7.
    ASSERT_TRUE(ide.toggleBreakpoint(7));  // cl, offset 8
    ide.simulator().setSpeed(sim::SimSpeed::FullSpeed);
    ide.simulator().SimStartStop();
    // Full speed sets the timer's interval to 0.
    EXPECT_EQ(ide.runTimer().interval(), 0);
    ticksUntilStopped();
    EXPECT_EQ(ide.simulator().opCounter, 7) << "pushz_1 .. push8u";
    EXPECT_EQ(ide.simulator().simVm.ip, 8);
    EXPECT_EQ(selectedRow(), 7);
    EXPECT_EQ(cursorLine(), 8);
    EXPECT_EQ(simButton("startStop"), "Start");
    EXPECT_TRUE(hasBreakpoint(7));
    EXPECT_EQ(ide.state().binTable[7].marker, Marker::ArrowRight);
}

TEST_F(AsmIdeTest, RunToCursorStopsAtTheLinesRow)
{
    edit(kLoop);
    QAction *run = action("actionRunToCursor");
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(run->text(), "Run to cursor");
    EXPECT_EQ(run->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_F10));
    EXPECT_TRUE(ide.findChild<QMenu *>("menuDebug")->actions().contains(run));

    ide.editor().setCursorPosition(11, 0);  // ret
    run->trigger();
    EXPECT_TRUE(ide.runTimer().running());
    EXPECT_EQ(ide.runTimer().interval(), 0) << "at full speed";
    EXPECT_EQ(simButton("startStop"), "Stop");
    ticksUntilStopped();
    // 801 = 1 + 100 * 8, as the kLoop comment counts; the ret itself has not run.
    EXPECT_EQ(ide.simulator().opCounter, 801);
    EXPECT_EQ(ide.simulator().simVm.ip, 11);
    EXPECT_EQ(selectedRow(), 9);
    EXPECT_EQ(cursorLine(), 11);
    EXPECT_EQ(ide.state().binTable[9].marker, Marker::ArrowRight);
    EXPECT_EQ(simButton("startStop"), "Start");

    // Lines without an instruction: a line in the log, nothing runs.
    struct Case {
        int line;
        const char *message;
    } cases[] = {
        {10, "(Run to cursor: line 11 holds no instruction.)\r\n"},
        {0, "(Run to cursor: line 1 holds no instruction.)\r\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        ide.editor().setCursorPosition(c.line, 0);
        EXPECT_FALSE(ide.runToCursor());
        EXPECT_FALSE(ide.runTimer().running());
        EXPECT_EQ(ide.simulator().opCounter, 801);
        EXPECT_NE(ide.simulator().log().find(c.message), std::string::npos) << ide.simulator().log();
    }

    // A run that has ended refuses until Reset.
    ide.simulator().SimTick();  // ret
    ide.simulator().SimTick();  // the end
    ASSERT_EQ(ide.simulator().runState(), sim::RunState::Stopped);
    ide.editor().setCursorPosition(2, 0);
    EXPECT_FALSE(ide.runToCursor());
    EXPECT_NE(ide.simulator().log().find("(Run to cursor: the run has ended; Reset starts a new one.)\r\n"),
              std::string::npos);
    ide.simulator().SimRestart();
    EXPECT_TRUE(ide.runToCursor());
    ticksUntilStopped();
    EXPECT_EQ(ide.simulator().simVm.ip, 1);
    EXPECT_EQ(ide.simulator().opCounter, 1);

    // A text that did not assemble has nothing to run.
    edit("$symbol main\npushi_p0\nbogus\n");
    ide.editor().setCursorPosition(1, 0);
    EXPECT_FALSE(ide.runToCursor());
    EXPECT_FALSE(ide.runTimer().running());
    EXPECT_NE(ide.simulator().log().find("(Run to cursor: there is no program to run.)\r\n"), std::string::npos);
}

// The editor's context menu offers Run to cursor; a right click first puts
// the caret on the clicked line.
TEST_F(AsmIdeTest, EditorContextMenuRunsToTheClickedLine)
{
    ide.resize(900, 640);
    ide.show();
    edit(kLoop);
    settle();
    CodeEditorZelkor &editor = ide.editor();
    editor.setCursorPosition(1, 0);
    const long lineStart = editor.SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, 4UL);
    const QPoint at(int(editor.SendScintilla(QsciScintillaBase::SCI_POINTXFROMPOSITION, 0UL, lineStart)) + 4,
                    int(editor.SendScintilla(QsciScintillaBase::SCI_POINTYFROMPOSITION, 0UL, lineStart)) + 2);
    QWidget *area = editor.viewport();
    const QPointF global = area->mapToGlobal(QPointF(at));
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::RightButton, Qt::RightButton, Qt::NoModifier);
    QCoreApplication::sendEvent(area, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::RightButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(area, &release);
    EXPECT_EQ(cursorLine(), 4);

    // A separate context-menu event is sent, as Qt follows a right click with one.
    QContextMenuEvent context(QContextMenuEvent::Mouse, at, global.toPoint());
    QCoreApplication::sendEvent(area, &context);
    auto *menu = editor.findChild<QMenu *>("editorMenu");
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->isVisible());
    EXPECT_TRUE(menu->actions().contains(action("actionRunToCursor")));
    // More than two items shows the editor's own items stay beside Run to cursor.
    EXPECT_GT(menu->actions().size(), 2) << "the editor's own items stay";
    action("actionRunToCursor")->trigger();
    menu->close();
    ticksUntilStopped();
    EXPECT_EQ(ide.simulator().simVm.ip, 3) << "add, the instruction of line 4";
    EXPECT_EQ(ide.simulator().opCounter, 3);
    ide.hide();
}

}  // namespace
