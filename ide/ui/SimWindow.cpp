/*
 * Builds the simulation window over a SimController and keeps the window in step with it. The
 * window registers itself for the controller's events, and each callback (log text, progress,
 * refresh, listing follow, script path) updates the matching widgets. Buttons, the speed choice
 * and the auto-restart box call straight back into the controller. processEvents lets the GUI run
 * inside long controller operations. While that nested loop runs, a shared depth count makes timer
 * ticks and Step clicks be dropped. The widget pointers and the log's decoding state live in the
 * private Parts struct.
 */
#include "SimWindow.h"
#include "DialogParts.h"

#include "MarkerImages.h"
#include "StackTableModel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QShowEvent>
#include <QSplitter>
#include <QStringDecoder>
#include <QTableView>
#include <QTextCursor>
#include <QVBoxLayout>

#include <algorithm>
#include <iterator>

namespace zelkor::ui {

namespace {

// How deep the simulation window is inside QCoreApplication::processEvents,
// that is, inside a controller operation that lets the GUI breathe. One
// simulator per process, so one count.
int pumpDepth = 0;

// Raises pumpDepth for as long as the guard lives and lowers it on every way out of the scope. The
// guard cannot be copied, so each guard counts once.
struct PumpScope {
    PumpScope() { ++pumpDepth; }
    ~PumpScope() { --pumpDepth; }
    PumpScope(const PumpScope &) = delete;
    PumpScope &operator=(const PumpScope &) = delete;
};

// The items of the speed choice, top to bottom.
constexpr sim::SimSpeed kSpeeds[] = {sim::SimSpeed::OnePerTick, sim::SimSpeed::ManyPerTick,
                                     sim::SimSpeed::FullSpeed};

// Returns the position of `speed` in kSpeeds. A value that is not in the table gives 3, the item
// count.
int speedIndex(sim::SimSpeed speed)
{
    const auto *at = std::find(std::begin(kSpeeds), std::end(kSpeeds), speed);
    return int(at - std::begin(kSpeeds));
}

// Formats four uppercase hex digits after "0x". For example, 4660 gives "0x1234" and 10 gives
// "0x000A".
QString hex4(uint16_t v) { return QStringLiteral("0x") + QString::number(v, 16).rightJustified(4, '0').toUpper(); }

// The text is assigned only when it differs, so a refresh that changes nothing leaves the field's
// cursor and selection alone.
void setText(QLineEdit *field, const QString &text)
{
    if (field->text() != text)
        field->setText(text);
}

QLineEdit *readOnlyField(const char *name, int chars, const QFontMetrics &fm)
{
    auto *field = new QLineEdit;
    field->setObjectName(name);
    field->setReadOnly(true);
    field->setFocusPolicy(Qt::ClickFocus);  // selectable, but Tab goes to the buttons
    // The width fits `chars` zero digits plus 16 pixels. A count of 0 leaves the width to the
    // layout, as for the script path.
    if (chars > 0)
        field->setFixedWidth(fm.horizontalAdvance(QString(chars, QLatin1Char('0'))) + 16);
    return field;
}

void showControl(QWidget *w, const sim::ControlState &state)
{
    w->setVisible(state.shown);
    w->setEnabled(state.enabled);
}

}  // namespace

// The interval is 50 ms by default. start replaces it from the interval source when one is set,
// and negative values become 0.
QtRunTimer::QtRunTimer(QObject *parent) : QObject(parent)
{
    timer_.setInterval(50);
    connect(&timer_, &QTimer::timeout, this, &QtRunTimer::fire);
}

void QtRunTimer::start()
{
    if (intervalSource_)
        timer_.setInterval(std::max(intervalSource_(), 0));
    timer_.start();
}
void QtRunTimer::stop() { timer_.stop(); }
bool QtRunTimer::running() const { return timer_.isActive(); }

void QtRunTimer::fire()
{
    // A tick is skipped while another tick is still running, while the window is inside
    // processEvents, or when no tick handler is set.
    if (firing_ || pumpDepth > 0 || !tick_)
        return;
    firing_ = true;
    tick_();
    firing_ = false;
}

// Holds the widget pointers and the log state for the window. The window deletes the struct in its
// destructor; the widgets themselves belong to Qt's parent tree.
struct SimWindow::Parts {
    QMenu *scripts = nullptr;
    QLineEdit *escFp = nullptr, *ip = nullptr, *sp = nullptr, *sfp = nullptr;
    QLineEdit *simulCount = nullptr, *simulIter = nullptr, *mainEntryPt = nullptr;
    QPushButton *startStop = nullptr, *step = nullptr, *reset = nullptr, *clearSimulIter = nullptr;
    QCheckBox *autoRestart = nullptr;
    QComboBox *speed = nullptr;
    QProgressBar *progress = nullptr;
    QTableView *stack = nullptr;
    StackTableModel *model = nullptr;
    QPlainTextEdit *msg = nullptr;
    QStringDecoder decoder{QStringDecoder::Utf8};  // keeps a character split between two appends
    bool afterCr = false;                          // a CR ended the last append: drop a leading LF
};

SimWindow::SimWindow(sim::SimController &sim, QWidget *parent) : QMainWindow(parent), sim_(sim), p_(new Parts)
{
    setWindowTitle("Simulation view");
    setWindowIcon(ui::windowIcon());

    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(12);
    // Metrics of the window's own font size the read-only fields and the button widths. The mono
    // font is used for the stack and the log.
    const QFontMetrics fm(font());

    menuBar()->setObjectName("menuBar");
    p_->scripts = menuBar()->addMenu("Scripts");
    p_->scripts->setObjectName("scripts");
    // The menu is rebuilt each time it opens, from the entries the script offers at that moment.
    connect(p_->scripts, &QMenu::aboutToShow, this, &SimWindow::fillScriptsMenu);

    // Simulation configuration: script, registers, counters and the run controls.
    auto *config = new QGroupBox("Simulation configuration");
    auto *grid = new QGridLayout(config);
    p_->escFp = readOnlyField("escFp", 0, fm);
    p_->ip = readOnlyField("ip", 6, fm);
    p_->sp = readOnlyField("sp", 6, fm);
    p_->sfp = readOnlyField("sfp", 6, fm);
    p_->mainEntryPt = readOnlyField("mainEntryPt", 6, fm);
    p_->simulCount = readOnlyField("simulCount", 6, fm);
    p_->simulIter = readOnlyField("simulIter", 6, fm);
    // Puts a right-aligned label in `column` and its buddy widget in the next column of the same
    // row.
    auto label = [&](const char *text, QWidget *buddy, int row, int column) {
        auto *l = new QLabel(text);
        l->setBuddy(buddy);
        grid->addWidget(l, row, column, Qt::AlignRight);
        grid->addWidget(buddy, row, column + 1);
    };
    label("ESC script:", p_->escFp, 0, 0);
    grid->addWidget(p_->escFp, 0, 1, 1, 8);
    label("IP:", p_->ip, 1, 0);
    label("SP:", p_->sp, 1, 2);
    label("SFP:", p_->sfp, 1, 4);
    label("IP start address:", p_->mainEntryPt, 1, 6);
    label("Count:", p_->simulCount, 2, 0);
    label("Itr count:", p_->simulIter, 2, 2);

    auto button = [](const char *name) {
        auto *b = new QPushButton;
        b->setObjectName(name);
        return b;
    };
    p_->clearSimulIter = button("clearSimulIter");
    grid->addWidget(p_->clearSimulIter, 2, 4, 1, 2);
    p_->autoRestart = new QCheckBox;
    p_->autoRestart->setObjectName("autoRestart");
    grid->addWidget(p_->autoRestart, 2, 6, 1, 2);

    auto *run = new QHBoxLayout;
    p_->startStop = button("startStop");
    p_->step = button("step");
    p_->reset = button("reset");
    // Fixed widths: "Start" and "Stop" swap without moving the other buttons.
    p_->startStop->setMinimumWidth(fm.horizontalAdvance("Start") + 40);
    p_->step->setMinimumWidth(fm.horizontalAdvance("Start") + 40);
    p_->progress = new QProgressBar;
    p_->progress->setObjectName("progress");
    p_->progress->setRange(0, 100);
    p_->progress->setValue(0);
    // Items in the order of kSpeeds.
    p_->speed = new QComboBox;
    p_->speed->setObjectName("simSpeed");
    p_->speed->addItem("1 instruction per tick");
    p_->speed->addItem(QString("%1 instructions per tick").arg(sim::SimController::kManyPerTick));
    p_->speed->addItem("Full speed");
    p_->speed->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    p_->speed->setToolTip("How much the program runs per tick of the run timer");
    run->addWidget(p_->startStop);
    run->addWidget(p_->step);
    run->addWidget(p_->reset);
    run->addSpacing(12);
    run->addWidget(p_->speed);
    run->addSpacing(12);
    run->addWidget(p_->progress, 1);
    grid->addLayout(run, 3, 0, 1, 9);
    // Column 8, the last one, takes the spare width, so the labelled fields stay compact on the
    // left.
    grid->setColumnStretch(8, 1);

    // Stack: one row per data address.
    auto *stackBox = new QGroupBox("Stack");
    auto *stackLayout = new QVBoxLayout(stackBox);
    // The model wraps the controller's stack model. Its rows are updated through apply in
    // refreshed.
    p_->model = new StackTableModel(sim_.stack(), this);
    p_->stack = new QTableView;
    p_->stack->setObjectName("stack");
    p_->stack->setModel(p_->model);
    p_->stack->setFont(mono);
    p_->stack->setEditTriggers(QAbstractItemView::NoEditTriggers);
    p_->stack->setSelectionBehavior(QAbstractItemView::SelectRows);
    p_->stack->setSelectionMode(QAbstractItemView::SingleSelection);
    p_->stack->setWordWrap(false);
    p_->stack->verticalHeader()->hide();
    // Fixed row heights and column widths: nothing ever measures all rows.
    const QFontMetrics monoFm(mono);
    p_->stack->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // The row height is the mono line height, at least 12 for the marker image, plus 4.
    p_->stack->verticalHeader()->setDefaultSectionSize(std::max(monoFm.height(), 12) + 4);
    QHeaderView *columns = p_->stack->horizontalHeader();
    columns->setSectionResizeMode(QHeaderView::Fixed);
    columns->setHighlightSections(false);
    const QFontMetrics headFm(columns->font());
    int tableWidth = 0;
    for (int c = 0; c < sim::StackModel::ColumnCount; ++c) {
        // Each column starts wide enough for a 12-pixel marker image plus 16. It then grows to its
        // widest heading line plus 18, and to "-32768" in the mono font plus 14.
        int width = 12 + 16;  // a marker image
        for (const QString &line : QString(sim::StackModel::kHeadings[c]).split('\n'))
            width = std::max(width, headFm.horizontalAdvance(line) + 18);
        width = std::max(width, monoFm.horizontalAdvance("-32768") + 14);
        // The SP and SFP columns are set outright to the wider of "SFP" and 12 pixels, plus 18,
        // which replaces the widths computed above.
        if (c == sim::StackModel::ColSp || c == sim::StackModel::ColSfp)
            width = std::max(12, headFm.horizontalAdvance("SFP")) + 18;
        p_->stack->setColumnWidth(c, width);
        tableWidth += width;
    }
    // The minimum width covers all the columns, a vertical scroll bar and the frame on both sides,
    // so every column fits without scrolling sideways.
    p_->stack->setMinimumWidth(tableWidth + p_->stack->verticalScrollBar()->sizeHint().width() +
                               2 * p_->stack->frameWidth());
    stackLayout->addWidget(p_->stack);

    // The log: text as the controller gives it, line by line.
    p_->msg = new QPlainTextEdit;
    p_->msg->setObjectName("msg");
    p_->msg->setReadOnly(true);
    p_->msg->setFont(mono);
    p_->msg->setLineWrapMode(QPlainTextEdit::NoWrap);
    p_->msg->setMinimumWidth(monoFm.horizontalAdvance(QString(40, QLatin1Char('0'))));

    auto *split = new QSplitter(Qt::Horizontal);
    split->addWidget(stackBox);
    split->addWidget(p_->msg);
    // On a resize the log takes the extra width while the stack keeps its size, and neither pane
    // can be collapsed.
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    split->setChildrenCollapsible(false);

    auto *central = new QWidget;
    auto *outer = new QVBoxLayout(central);
    outer->addWidget(config);
    outer->addWidget(split, 1);
    setCentralWidget(central);
    resize(980, 620);

    connect(p_->startStop, &QPushButton::clicked, this, [this] { sim_.SimStartStop(); });
    connect(p_->step, &QPushButton::clicked, this, [this] {
        // Inside an operation that lets the GUI breathe the core may be busy
        // or the run half-ended: a step then is dropped, like a timer tick.
        if (pumpDepth == 0)
            sim_.SimTick();
    });
    // Reset and Stop go through even then: they end a script's serial wait.
    connect(p_->reset, &QPushButton::clicked, this, [this] { sim_.SimRestart(); });
    connect(p_->clearSimulIter, &QPushButton::clicked, this, [this] { sim_.SimClearIter(); });
    // The box writes the controller's flag directly. refreshed writes the flag back with the box's
    // signals blocked, so the two never loop.
    connect(p_->autoRestart, &QCheckBox::toggled, this, [this](bool on) { sim_.autoRestart = on; });
    connect(p_->speed, &QComboBox::currentIndexChanged, this, [this](int index) {
        // An index of -1 (no item selected) or one past the end of kSpeeds is ignored.
        if (index >= 0 && index < int(std::size(kSpeeds)))
            sim_.setSpeed(kSpeeds[index]);
    });

    // The window first shows the log, progress and controls the controller already holds, and only
    // then registers. After that the controller reports each change through the callbacks.
    logAppended(sim_.log());
    progressChanged(sim_.progressActual(), sim_.progressTotal());
    refreshed();
    sim_.setEvents(this);
}

SimWindow::~SimWindow()
{
    // Unregisters before Parts is deleted, so the controller stops calling into this window.
    sim_.setEvents(nullptr);
    delete p_;
}

StackTableModel &SimWindow::stackModel() { return *p_->model; }

void SimWindow::open() { bringToFront(this); }

void SimWindow::fillScriptsMenu()
{
    // The old entries go later: one of them may be the action running a
    // script that let the GUI reopen this menu.
    for (QAction *action : p_->scripts->actions()) {
        p_->scripts->removeAction(action);
        action->deleteLater();
    }
    // Offered only between a restart and the first step; the bar may still
    // show while the first step's script call lets the GUI process events.
    if (!sim_.menuBar.shown)
        return;
    for (const sim::ScriptMenuEntry &entry : sim_.bridge().BuildScriptsMenu()) {
        if (entry.separator) {
            p_->scripts->addSeparator();
            continue;
        }
        QString label = QString::fromStdString(entry.label);
        // A single & would mark a mnemonic in the menu text; doubling it shows the character
        // itself.
        label.replace('&', "&&");
        QAction *action = p_->scripts->addAction(label);
        connect(action, &QAction::triggered, this, [this, function = entry.function] {
            const std::string name = function;  // the action may be gone when the script returns
            sim_.bridge().RunScriptFunction(name);
        });
    }
}

void SimWindow::logAppended(std::string_view text)
{
    if (text.empty())
        return;
    // The stateful decoder holds back the bytes of a UTF-8 character that is split across appends
    // and finishes it on the next call.
    const QString decoded = p_->decoder.decode(QByteArrayView(text.data(), qsizetype(text.size())));
    QString lines;
    lines.reserve(decoded.size());
    // Line ends are normalised to \n: a CR becomes \n, and an LF right after a CR is dropped, even
    // when that LF arrives in the next append. For example, "a\r" then "\nb" appends "a\n" and
    // then "b".
    for (QChar ch : decoded) {
        if (ch == QLatin1Char('\n') && p_->afterCr) {
            p_->afterCr = false;
            continue;
        }
        p_->afterCr = ch == QLatin1Char('\r');
        lines += p_->afterCr ? QChar(QLatin1Char('\n')) : ch;
    }
    // An append that held only a dropped LF, or only bytes the decoder is holding back, adds
    // nothing.
    if (lines.isEmpty())
        return;
    // The text goes in at the document's end, wherever the view's cursor is. The view's cursor is
    // then moved there, so the newest text is in view.
    QTextCursor end(p_->msg->document());
    end.movePosition(QTextCursor::End);
    end.insertText(lines);
    p_->msg->moveCursor(QTextCursor::End);
    p_->msg->ensureCursorVisible();
}

void SimWindow::logCleared()
{
    p_->msg->clear();
    // The decoder's pending bytes and the CR flag are cleared as well, so a half character or a CR
    // from before the clear cannot affect the next text.
    p_->decoder.resetState();
    p_->afterCr = false;
}

void SimWindow::progressChanged(int actual, int total)
{
    // A total of 0 would turn the bar into a busy indicator.
    const int maximum = std::max(total, 1);
    p_->progress->setRange(0, maximum);
    // actual is clamped to 0 through maximum. For example, actual 7 with total 0 shows a full bar
    // of 1 out of 1.
    p_->progress->setValue(std::clamp(actual, 0, maximum));
}

void SimWindow::processEvents()
{
    // While the guard lives, timer ticks and Step clicks are ignored. Other events, including
    // Reset and Start/Stop, are handled as usual.
    PumpScope inside;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void SimWindow::refreshed()
{
    setText(p_->ip, hex4(sim_.simVm.ip));
    setText(p_->sp, hex4(sim_.simVm.sp));
    setText(p_->sfp, hex4(sim_.simVm.sfp));
    setText(p_->mainEntryPt, hex4(sim_.mainEntry));
    setText(p_->simulCount, QString::number(sim_.opCounter));
    setText(p_->simulIter, QString::number(sim_.iterCounter));
    setText(p_->escFp, QString::fromStdString(sim_.bridge().scriptPath()));

    struct Button {
        QPushButton *widget;
        const sim::ControlState &state;
    };
    // Each of the four push buttons follows its ControlState: whether it is shown, whether it is
    // enabled, and its caption.
    for (const Button &b : {Button{p_->startStop, sim_.startStop}, Button{p_->step, sim_.step},
                            Button{p_->reset, sim_.reset}, Button{p_->clearSimulIter, sim_.clearSimulIter}}) {
        showControl(b.widget, b.state);
        b.widget->setText(QString::fromStdString(b.state.caption));
    }
    showControl(p_->autoRestart, sim_.autoRestartBox);
    p_->autoRestart->setText(QString::fromStdString(sim_.autoRestartBox.caption));
    if (p_->autoRestart->isChecked() != sim_.autoRestart) {
        // With signals blocked, setting the box from the controller does not fire toggled and
        // write the same value back.
        QSignalBlocker quiet(p_->autoRestart);
        p_->autoRestart->setChecked(sim_.autoRestart);
    }
    // The speed choice is shown or hidden together with Start/Stop.
    p_->speed->setVisible(sim_.startStop.shown);
    if (p_->speed->currentIndex() != speedIndex(sim_.speed())) {
        QSignalBlocker quiet(p_->speed);
        p_->speed->setCurrentIndex(speedIndex(sim_.speed()));
    }
    menuBar()->setVisible(sim_.menuBar.shown);

    // Each refresh's rows once: Start and Stop report without a new refresh
    // of the stack, and the rows reported before (after a restart, the whole
    // table) must not be repainted again.
    p_->model->apply(sim_.lastStackUpdate);
    sim_.lastStackUpdate.rebuilt = false;
    sim_.lastStackUpdate.rows.clear();
    // The stack-pointer row becomes the current row and is scrolled into view. A negative or
    // out-of-range row leaves the current row as it was.
    const int spRow = sim_.stack().spRow();
    if (spRow >= 0 && spRow < p_->model->rowCount()) {
        const QModelIndex at = p_->model->index(spRow, sim::StackModel::ColAddr);
        // The current index is set only when it differs, so an unchanged position sends no
        // current-change signals.
        if (p_->stack->currentIndex() != at)
            p_->stack->setCurrentIndex(at);
        p_->stack->scrollTo(at);
    }
}

// Passes the listing row on as a signal; the window itself does nothing else with it.
void SimWindow::followListing(int row) { emit listingFollow(row); }

void SimWindow::scriptPathChanged(const std::string &path) { setText(p_->escFp, QString::fromStdString(path)); }

void SimWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // Only non-spontaneous events are reported: those caused by the application's own show calls,
    // not those the window system sends.
    if (!event->spontaneous())
        emit visibilityChanged(true);
}

void SimWindow::hideEvent(QHideEvent *event)
{
    QMainWindow::hideEvent(event);
    // As for showing, a hide that the window system sends on its own is not reported.
    if (!event->spontaneous())
        emit visibilityChanged(false);
}

}  // namespace zelkor::ui
