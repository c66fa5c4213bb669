/*
 * Implements the assembler window: an editor on the right and a byte listing on the left, kept in
 * step both ways, with file commands, header import and export, and debugging actions that drive a
 * simulator. Edits queue one assembly for the next event-loop pass. assembleAndReport rebuilds
 * AsmState's image, symbols and listing through replaceListing, then clears the simulation
 * iteration and resyncs cursor and listing. The private Parts holds every widget, the state and
 * the simulator chain; the simulator reports through SimHooks, which updates this window's listing
 * and forwards each report to SimWindow. The flags loading, assemblyQueued, assembling and
 * assembleAgain keep programmatic text changes, bursts of edits and nested event processing from
 * running assemblies twice or inside each other.
 */
#include "AsmIDE.h"
#include "DialogParts.h"

#include "Assembler.h"
#include "CodeEditorZelkor.h"
#include "Disassembler.h"
#include "FileRead.h"
#include "FileReplace.h"
#include "HeaderImport.h"
#include "ListingFollow.h"
#include "ListingModel.h"
#include "MarkerImages.h"
#include "ScriptDialogsQt.h"
#include "SerialUpp.h"
#include "SimController.h"
#include "SimWindow.h"
#include "UiDialogs.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>

#include <functional>

namespace zelkor::ui {

namespace {

const QString kTitle = QStringLiteral("Zelkor ASM Editor");
// File selector filters: the asm filter for New, Open and Save as, the header filter for Import
// and Export.
const QString kAsmFilter = QStringLiteral("Zelkor asm (*.zlasm)");
const QString kHdrFilter = QStringLiteral("Zelkor bin hdr (*.hdr)");

// Script globals and timers outlive every window: one set per process.
sim::BuiltinState &processBuiltins()
{
    // A function-local static is built on first call, and C++ makes that initialisation happen
    // once even across threads; every SimController made here gets this same object.
    static sim::BuiltinState state;
    return state;
}

// QFile::encodeName gives the path in the local 8-bit file name encoding, which is the form the
// files:: functions and the script bridge receive.
std::string localPath(const QString &path) { return QFile::encodeName(path).toStdString(); }

// Absolute folder of a selected file; it becomes fileFolder, so the next selector opens there.
QString folderOf(const QString &path) { return QFileInfo(path).absolutePath(); }

// Well-formed UTF-8: no stray continuation bytes, overlong forms,
// surrogates or code points beyond U+10FFFF.
bool isUtf8(std::string_view bytes)
{
    size_t i = 0, n = bytes.size();
    while (i < n) {
        auto b = uint8_t(bytes[i]);
        if (b < 0x80) {
            ++i;
            continue;
        }
        // The lead byte decides how many continuation bytes follow: 0xC0..0xDF one, 0xE0..0xEF
        // two, 0xF0 and above three; 0x80..0xBF cannot lead and gets -1.
        int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : -1;
        // 0xC0 and 0xC1 could only start overlong two-byte forms, and leads above 0xF4 start code
        // points beyond U+10FFFF. The last test needs all `extra` continuation bytes to lie before
        // n, so a sequence cut short at the end fails.
        if (extra < 0 || b == 0xC0 || b == 0xC1 || b > 0xF4 || n - i <= size_t(extra))
            return false;
        // Keeps the lead byte's payload bits: 0x1F, 0x0F or 0x07 for one, two or three extra
        // bytes. Example: for C3 A9 it keeps 0x03, and the loop makes 0x03 << 6 | 0x29 = 0xE9.
        uint32_t cp = b & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k) {
            auto c = uint8_t(bytes[i + size_t(k)]);
            if ((c & 0xC0) != 0x80)
                return false;
            cp = cp << 6 | (c & 0x3F);
        }
        static constexpr uint32_t kLowest[] = {0, 0x80, 0x800, 0x10000};
        // kLowest holds the smallest code point each length may encode, so E0 80 80 (value 0)
        // fails as overlong, while ED A0 80 (0xD800) fails as a surrogate.
        if (cp < kLowest[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += size_t(extra) + 1;
    }
    return true;
}

// The listing keeps the relative widths of its columns whatever its width.
class ListingView : public QTableView {
public:
    using QTableView::QTableView;

protected:
    // Each column but the last gets its percentage share of the viewport width, and the last takes
    // what is left, so rounding losses land there. Example: width 200 and a first share of 15 give
    // 30 pixels. No column is set narrower than 8 pixels, though `used` counts the unclamped
    // width.
    void resizeEvent(QResizeEvent *event) override
    {
        QTableView::resizeEvent(event);
        int width = viewport()->width();
        int used = 0;
        for (int c = 0; c < ListingModel::ColumnCount; ++c) {
            int w = c + 1 < ListingModel::ColumnCount ? width * ListingModel::columnShare(c) / 100 : width - used;
            setColumnWidth(c, std::max(w, 8));
            used += w;
        }
    }
};

// The marker column is a gutter: the selection colour stays off it, so the
// ip arrow and the breakpoint dot keep their colours on the selected row
// (the row of the current instruction while the listing follows the run).
class MarkerColumnDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Covering the cell with the Base brush hides the selection the view drew, then the cell is
    // painted as if neither selected nor focused, so the model's marker images keep their own
    // colours.
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // The view has painted the row's selection under the cell already.
        painter->fillRect(option.rect, option.palette.brush(QPalette::Base));
        QStyleOptionViewItem plain(option);
        plain.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus);
        QStyledItemDelegate::paint(painter, plain, index);
    }
};

// A right click in the editor outside the selection puts the caret there
// first, so that the context menu's "Run to cursor" means the clicked line.
class RightClickMovesCaret : public QObject {
public:
    // Parented to the editor, so the filter is destroyed with it and needs no separate owner.
    explicit RightClickMovesCaret(QsciScintilla &editor) : QObject(&editor), editor_(editor)
    {
        editor.viewport()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == editor_.viewport() && event->type() == QEvent::MouseButtonPress) {
            const auto *press = static_cast<QMouseEvent *>(event);
            if (press->button() == Qt::RightButton) {
                const QPoint at = press->position().toPoint();
                const long pos = editor_.SendScintilla(QsciScintillaBase::SCI_POSITIONFROMPOINT, uintptr_t(at.x()),
                                                       long(at.y()));
                const long from = editor_.SendScintilla(QsciScintillaBase::SCI_GETSELECTIONSTART);
                const long to = editor_.SendScintilla(QsciScintillaBase::SCI_GETSELECTIONEND);
                // The caret moves only when the clicked position is valid and there is no
                // selection or the click lies outside it; a click inside a selection keeps it, so
                // the menu's copy and cut still apply to it.
                if (pos >= 0 && (from == to || pos < from || pos > to))
                    editor_.SendScintilla(QsciScintillaBase::SCI_SETEMPTYSELECTION, uintptr_t(pos));
            }
        }
        // Returning false lets the press reach the editor as usual, which then raises its context
        // menu request.
        return false;
    }

private:
    QsciScintilla &editor_;
};

// What the simulator reports: the listing's markers and selection are this
// window's; everything goes on to the simulation window as well.
class SimHooks : public sim::SimEvents {
public:
    // Both callbacks are called without a check, so build sets them before the hooks are given to
    // the simulator.
    std::function<void()> markersMoved;
    std::function<void(int)> followRow;
    // The simulation window; null after the destructor has detached the hooks, and each forward
    // checks it.
    sim::SimEvents *next = nullptr;

    void logAppended(std::string_view text) override
    {
        if (next)
            next->logAppended(text);
    }
    void logCleared() override
    {
        if (next)
            next->logCleared();
    }
    void progressChanged(int actual, int total) override
    {
        if (next)
            next->progressChanged(actual, total);
    }
    void processEvents() override
    {
        // Without a simulation window the hooks still keep the GUI responsive by running Qt's
        // event loop once.
        if (next)
            next->processEvents();
        else
            QCoreApplication::processEvents();
    }
    // A simulator refresh repaints this window's listing markers first, then the simulation
    // window's view.
    void refreshed() override
    {
        markersMoved();
        if (next)
            next->refreshed();
    }
    // The listing selects the simulator's row and moves the editor caret to its line before the
    // simulation window follows too.
    void followListing(int row) override
    {
        followRow(row);
        if (next)
            next->followListing(row);
    }
    void scriptPathChanged(const std::string &path) override
    {
        if (next)
            next->scriptPathChanged(path);
    }
};

}  // namespace

struct AsmIDE::Parts {
    // Members are built in declaration order, not in the order of this list, so each argument here
    // already exists except sim, which the serialLink lambda reads only when it is called. The
    // model keeps a view of state.binTable, which is declared before it.
    explicit Parts(AsmIDE &window, UiDialogs &d)
        : w(window),
          dialogs(d),
          model(state.binTable),
          scriptDialogs(d, &window),
          serialLink(serialPort, [this] { return sim->scriptWaitAbandoned(); }),
          sim(std::make_unique<sim::SimController>(state, runTimer, scriptDialogs, serialLink, clock,
                                                   processBuiltins()))
    {
    }

    AsmIDE &w;
    UiDialogs &dialogs;
    OpcodeTable opcodes;
    AsmState state;
    ListingModel model;

    // The widget pointers are set in build and owned by Qt's parent tree under the central widget
    // or the menu bar.
    CodeEditorZelkor *editor = nullptr;
    QTableView *binTable = nullptr;
    QLabel *cursorLocation = nullptr;
    QLabel *isDirty = nullptr;
    QLabel *status = nullptr;
    QAction *simAction = nullptr;
    QAction *toggleBreakAction = nullptr;
    QAction *runToCursorAction = nullptr;
    QMenu *listingMenu = nullptr;

    // filePath is empty while the text belongs to no file; fileSave then asks for a name.
    QString filePath;
    QString fileFolder;

    QtRunTimer runTimer;
    ScriptDialogsQt scriptDialogs;
    sim::SerialUpp serialPort;
    sim::SerialLink serialLink;
    sim::SystemScriptClock clock;
    // Heap-held controller; the SimWindow and the serial link's wait callback both reach it
    // through this pointer.
    std::unique_ptr<sim::SimController> sim;
    SimHooks hooks;
    std::unique_ptr<SimWindow> simWindow;

    bool loading = false;           // the window itself is changing the editor text
    bool assemblyQueued = false;    // an edit waits for its assembly
    bool assembling = false;        // inside assembleAndReport (the simulator may process events)
    bool assembleAgain = false;     // an edit arrived meanwhile

    void build();
    void buildMenus();
    void bind();

    // While change() runs, state.binTable is filled anew and shownRows holds the rows the view
    // still shows; model.rowsReplaced receives those old rows after the new ones are in place.
    std::vector<ListingRow> shownRows;  // the listing the view shows, while a change replaces it
    template <class Change>
    void replaceListing(Change change)
    {
        shownRows.swap(state.binTable);  // keeps both vectors' capacity for the next run
        state.binTable.clear();
        change();
        model.rowsReplaced(shownRows);
        // Clearing keeps the capacity, so the next swap hands state.binTable a buffer that is
        // already allocated.
        shownRows.clear();
    }

    std::string_view documentBytes() const;
    void setDocument(const std::string &bytes, bool asSaved);
    void clearDocument();

    void queueAssembly();
    void followCursor();
    void followListing();
    void selectRow(int row);
    std::optional<int> selectedRow() const;
    void refreshTitle();

    void showEditorMenu(const QPoint &pos);
    // Writes one line to the simulation log, in parentheses and ended by CR LF.
    void log(const std::string &text) { sim->SimLog("(" + text + ")\r\n"); }

    bool writeTo(const QString &path);
    void closeSerial() { serialLink.close(); }
    void warn(const QString &text) { dialogs.warning(&w, text); }
};

void AsmIDE::Parts::build()
{
    w.setWindowTitle(kTitle);
    w.setWindowIcon(ui::windowIcon());
    // Default size; the splitter below gives the listing about 208 of it and the editor pane the
    // rest.
    w.resize(900, 640);

    auto *central = new QWidget(&w);
    auto *outer = new QVBoxLayout(central);
    outer->setContentsMargins(4, 4, 4, 4);
    outer->setSpacing(4);

    auto *split = new QSplitter(Qt::Horizontal, central);
    split->setChildrenCollapsible(false);

    binTable = new ListingView(split);
    binTable->setObjectName("binTable");
    binTable->setModel(&model);
    binTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    binTable->setSelectionMode(QAbstractItemView::SingleSelection);
    binTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    binTable->setWordWrap(false);
    binTable->setShowGrid(false);
    binTable->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    binTable->verticalHeader()->hide();
    binTable->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Fixed rows one text line plus 4 pixels high, so the listing scrolls in equal steps.
    binTable->verticalHeader()->setDefaultSectionSize(binTable->fontMetrics().height() + 4);
    binTable->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    binTable->horizontalHeader()->setHighlightSections(false);
    // Wide enough that the marker column's share holds the ip arrow and a
    // breakpoint's dot side by side.
    binTable->setMinimumWidth(192);
    binTable->setItemDelegateForColumn(ListingModel::ColMarker, new MarkerColumnDelegate(binTable));

    // The right pane: the editor and, below it, the cursor and file state.
    auto *right = new QWidget(split);
    auto *rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->setSpacing(4);

    editor = new CodeEditorZelkor(right);
    editor->setObjectName("editor");
    editor->setHighlightMode(CodeEditorZelkor::HighlightMode::Assembly);
    // The opcode table's extra keyword lists are copied into the editor's highlighting, so
    // highlighted words follow the table the assembler uses.
    editor->setExtraKeywords({opcodes.extraKeywords().begin(), opcodes.extraKeywords().end()});
    editor->setExtraKeywords2({opcodes.extraKeywords2().begin(), opcodes.extraKeywords2().end()});
    editor->setUtf8(true);
    rightLayout->addWidget(editor, 1);

    auto *bottom = new QHBoxLayout;
    bottom->setSpacing(4);
    auto label = [&](const char *name, int width) {
        auto *l = new QLabel(right);
        l->setObjectName(name);
        l->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
        if (width > 0)
            l->setFixedWidth(width);
        bottom->addWidget(l, width > 0 ? 0 : 1);
        return l;
    };
    cursorLocation = label("cursorLocation", 120);
    isDirty = label("isDirty", 52);
    // Width 0 means no fixed width and a stretch of 1: the status label takes the remaining room
    // of the bottom row.
    status = label("status", 0);
    status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    rightLayout->addLayout(bottom);

    split->addWidget(binTable);
    split->addWidget(right);
    // On resize only the editor pane grows or shrinks; the listing keeps its width.
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    split->setSizes({208, 680});
    outer->addWidget(split, 1);
    w.setCentralWidget(central);

    // The model asks the simulator, row by row, whether to draw a breakpoint dot.
    model.setBreakpointSource([this](int row) { return sim->SimHasBreakpoint(row); });
    hooks.markersMoved = [this] { model.markersChanged(); };
    hooks.followRow = [this](int row) {
        selectRow(row);
        followListing();
    };
    // The simulation window is the controller's view; this window's hooks go
    // in front of it.
    simWindow = std::make_unique<SimWindow>(*sim);
    // Closing the simulation window must not end the application, as a closed last visible window
    // otherwise would.
    simWindow->setAttribute(Qt::WA_QuitOnClose, false);
    hooks.next = simWindow.get();
    // The hooks are installed only after both their callbacks and next are set, since the
    // controller may report at once.
    sim->setEvents(&hooks);
    runTimer.setTick([this] { sim->SimTimerTick(); });
    runTimer.setIntervalSource([this] { return sim->tickIntervalMs(); });

    // Menus come before bind, since the context menus bound there use listingMenu and
    // runToCursorAction; followCursor then fills the labels and the title the first time.
    buildMenus();
    bind();
    followCursor();
}

void AsmIDE::Parts::buildMenus()
{
    auto *menu = new QMenuBar(&w);
    menu->setObjectName("menu");
    w.setMenuBar(menu);

    struct Item {
        // The menu loop adds a separator for an entry whose name is null; such entries carry no
        // text, key or action.
        const char *name;  // objectName; null for a separator
        const char *text;
        QKeySequence key;
        std::function<void()> run;
    };
    const Item fileItems[] = {
        {"actionNew", "New", QKeySequence(Qt::CTRL | Qt::Key_N), [this] { w.fileNew(); }},
        {"actionOpen", "Open", QKeySequence(Qt::CTRL | Qt::Key_O), [this] { w.fileOpen(); }},
        {"actionSave", "Save", QKeySequence(Qt::CTRL | Qt::Key_S), [this] { w.fileSave(); }},
        {"actionSaveAs", "Save as..", {}, [this] { w.fileSaveAs(); }},
        {nullptr, nullptr, {}, {}},
        {"actionImport", "Import..", {}, [this] { w.fileImport(); }},
        {"actionExport", "Export..", {}, [this] { w.fileExport(); }},
        {nullptr, nullptr, {}, {}},
        {"actionClose", "Close", {}, [this] { w.fileClose(); }},
        {"actionExit", "Exit", QKeySequence(Qt::CTRL | Qt::Key_X), [this] { w.fileExit(); }},
    };
    QMenu *file = menu->addMenu("File");
    file->setObjectName("menuFile");
    for (const Item &item : fileItems) {
        if (!item.name) {
            file->addSeparator();
            continue;
        }
        QAction *a = file->addAction(item.text);
        a->setObjectName(item.name);
        a->setShortcut(item.key);
        // Using the window as context ends each connection when the window is destroyed.
        QObject::connect(a, &QAction::triggered, &w, item.run);
    }

    QMenu *view = menu->addMenu("View");
    view->setObjectName("menuView");
    simAction = view->addAction("Simulation window");
    simAction->setObjectName("actionSimulationWindow");
    simAction->setCheckable(true);
    QObject::connect(simAction, &QAction::triggered, &w, [this] {
        // Opens, or brings to the front; never closes.
        simWindow->open();
        // The check mark follows the window's real visibility, which stays false if open did not
        // show it.
        simAction->setChecked(simWindow->isVisible());
    });
    QObject::connect(simWindow.get(), &SimWindow::visibilityChanged, &w, [this](bool visible) {
        simAction->setChecked(visible);
    });

    // Debugging, beyond the two described menus: the listing's selected row
    // takes the breakpoint, the editor's line is the run's target.
    QMenu *debug = menu->addMenu("Debug");
    debug->setObjectName("menuDebug");
    toggleBreakAction = debug->addAction("Toggle breakpoint");
    toggleBreakAction->setObjectName("actionToggleBreakpoint");
    toggleBreakAction->setShortcut(QKeySequence(Qt::Key_F9));
    QObject::connect(toggleBreakAction, &QAction::triggered, &w, [this] {
        // Without a selected listing row the shortcut does nothing.
        if (std::optional<int> row = selectedRow())
            w.toggleBreakpoint(*row);
    });
    runToCursorAction = debug->addAction("Run to cursor");
    runToCursorAction->setObjectName("actionRunToCursor");
    runToCursorAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F10));
    QObject::connect(runToCursorAction, &QAction::triggered, &w, [this] { w.runToCursor(); });

    // The listing's context menu shares the Debug menu's action, so F9 and the menu entry act
    // alike on the selected row.
    listingMenu = new QMenu(&w);
    listingMenu->setObjectName("listingMenu");
    listingMenu->addAction(toggleBreakAction);
}

void AsmIDE::Parts::bind()
{
    QObject::connect(editor, &QsciScintilla::textChanged, &w, [this] {
        // Text set by setDocument or clearDocument runs with loading set and queues nothing; those
        // callers assemble themselves.
        if (!loading)
            queueAssembly();
    });
    QObject::connect(editor, &QsciScintilla::cursorPositionChanged, &w, [this] { followCursor(); });
    // A save or an undo back to the save point changes only the modified state, which this signal
    // reports so MODIF and the title's star update.
    QObject::connect(editor, &QsciScintilla::modificationChanged, &w, [this] { followCursor(); });
    // A click on a listing row moves the editor caret to that row's line.
    QObject::connect(binTable, &QAbstractItemView::clicked, &w, [this] { followListing(); });

    QObject::connect(binTable, &QAbstractItemView::doubleClicked, &w, [this](const QModelIndex &at) {
        // Double-clicking the marker gutter toggles that row's breakpoint; double clicks elsewhere
        // only select.
        if (at.column() == ListingModel::ColMarker)
            w.toggleBreakpoint(at.row());
    });
    binTable->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(binTable, &QWidget::customContextMenuRequested, &w, [this](const QPoint &pos) {
        const QModelIndex at = binTable->indexAt(pos);
        if (!at.isValid())
            return;
        // Selecting the clicked row first makes the menu's Toggle breakpoint, which acts on the
        // selection, mean that row; clicks below the last row show no menu.
        selectRow(at.row());
        listingMenu->popup(binTable->viewport()->mapToGlobal(pos));
    });
    editor->setContextMenuPolicy(Qt::CustomContextMenu);
    new RightClickMovesCaret(*editor);
    QObject::connect(editor, &QWidget::customContextMenuRequested, &w,
                     [this](const QPoint &pos) { showEditorMenu(pos); });
}

// The editor's own menu with "Run to cursor" below it.
void AsmIDE::Parts::showEditorMenu(const QPoint &pos)
{
    QMenu *menu = editor->createStandardContextMenu();
    // Falls back to an empty menu, so Run to cursor is offered even when the editor gives no
    // standard menu.
    if (!menu)
        menu = new QMenu(editor);
    menu->setObjectName("editorMenu");
    // The menu is deleted once closed, so a new one is made for each request; the shared action is
    // not owned by it and survives.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    if (!menu->isEmpty())
        menu->addSeparator();
    // The action is shared with the Debug menu, so its Ctrl+F10 shortcut shows here too.
    menu->addAction(runToCursorAction);
    menu->popup(editor->viewport()->mapToGlobal(pos));
}

// The document's bytes as the editor holds them, without a copy: UTF-8, or
// one byte per character for a file that was not UTF-8.
std::string_view AsmIDE::Parts::documentBytes() const
{
    long length = editor->SendScintilla(QsciScintillaBase::SCI_GETLENGTH);
    // The pointer into Scintilla's buffer stays valid only until the text changes, so callers use
    // the view at once and keep no copy of it.
    auto *bytes = static_cast<const char *>(editor->SendScintillaPtrResult(QsciScintillaBase::SCI_GETCHARACTERPOINTER));
    // An empty document gives an empty view rather than a null pointer with a length.
    if (!bytes || length <= 0)
        return {};
    return {bytes, size_t(length)};
}

// Replaces the editor text with `bytes` as they are (NUL bytes included).
// Text that is not UTF-8 is shown one byte per character, so a save writes
// the same bytes back. `asSaved`: the text counts as unmodified and cannot
// be undone; otherwise it is one undoable change from the empty editor.
void AsmIDE::Parts::setDocument(const std::string &bytes, bool asSaved)
{
    loading = true;
    // The encoding is chosen before the text goes in, so UTF-8 files show as characters and other
    // bytes one per character.
    editor->setUtf8(isUtf8(bytes));
    editor->SendScintilla(QsciScintillaBase::SCI_CLEARALL);
    if (asSaved)
        editor->SendScintilla(QsciScintillaBase::SCI_EMPTYUNDOBUFFER);
    // APPENDTEXT takes an explicit length, so NUL bytes inside the file go in as well.
    editor->SendScintilla(QsciScintillaBase::SCI_APPENDTEXT, uintptr_t(bytes.size()), bytes.data());
    if (asSaved) {
        editor->SendScintilla(QsciScintillaBase::SCI_EMPTYUNDOBUFFER);
        editor->SendScintilla(QsciScintillaBase::SCI_SETSAVEPOINT);
    }
    // The caret starts at the top of the document.
    editor->SendScintilla(QsciScintillaBase::SCI_GOTOPOS, 0UL);
    loading = false;
    // Clearing the flag turns any already posted assembly into a no-op.
    assemblyQueued = false;  // the caller assembles
}

void AsmIDE::Parts::clearDocument()
{
    loading = true;
    // An emptied editor goes back to UTF-8, so the next typed or opened text is not held in the
    // previous file's byte mode.
    editor->setUtf8(true);
    editor->SendScintilla(QsciScintillaBase::SCI_CLEARALL);
    editor->SendScintilla(QsciScintillaBase::SCI_EMPTYUNDOBUFFER);
    editor->SendScintilla(QsciScintillaBase::SCI_SETSAVEPOINT);
    loading = false;
    assemblyQueued = false;
}

void AsmIDE::Parts::queueAssembly()
{
    // At most one assembly is posted at a time. Example: three keystrokes handled in one
    // event-loop pass post one call and assemble once.
    if (assemblyQueued)
        return;
    assemblyQueued = true;
    QMetaObject::invokeMethod(
        &w,
        [this] {
            // setDocument, clearDocument or a direct assembleAndReport may have cleared the flag
            // since, and then the posted call does nothing.
            if (assemblyQueued)
                w.assembleAndReport();
        },
        Qt::QueuedConnection);
}

void AsmIDE::assembleAndReport()
{
    Parts &p = *p_;
    // Clearing the flag first cancels a posted assembly, since this run already takes the current
    // text.
    p.assemblyQueued = false;
    // A call from inside the loop below, while SimClearIter handles events, only marks the need
    // for one more pass, so the loop repeats with the newer text instead of nesting.
    if (p.assembling) {
        p.assembleAgain = true;
        return;
    }
    p.assembling = true;
    do {
        p.assembleAgain = false;
        std::string status;
        // The assembler reads the editor bytes and fills image, symbols and the new listing within
        // replaceListing, and returns the status line text.
        p.replaceListing([&] { status = zelkor::assembleAndReport(p.opcodes, p.documentBytes(), p.state); });
        p.status->setText(QString::fromStdString(status));
        p.sim->SimClearIter();  // may let the GUI handle events, edits among them
        p.followCursor();
    } while (p.assembleAgain);
    p.assembling = false;
}

void AsmIDE::Parts::followCursor()
{
    int line = 0, column = 0;
    editor->getCursorPosition(&line, &column);
    cursorLocation->setText(QString::fromStdString(cursorLabel(line, column)));
    isDirty->setText(editor->isModified() ? QStringLiteral("MODIF") : QString());
    refreshTitle();
    std::optional<int> current = selectedRow();
    // The current selection goes to rowForCursor with the line, and only a row that differs is
    // reselected, so a cursor move within the same row does not scroll the listing again.
    std::optional<int> row = rowForCursor(state.binTable, line, current);
    if (row && row != current)
        selectRow(*row);
}

void AsmIDE::Parts::followListing()
{
    // Without a selection or a matching line nothing moves.
    std::optional<int> line = lineForRow(state.binTable, selectedRow(), editor->lines());
    if (!line)
        return;
    editor->setCursorPosition(*line, 0);
    editor->ensureLineVisible(*line);
    followCursor();  // the editor itself reports the move only when it next paints
}

void AsmIDE::Parts::selectRow(int row)
{
    // Rows outside the listing, such as -1 or a stale index after a shorter assembly, are ignored.
    if (row < 0 || row >= model.rowCount())
        return;
    binTable->selectRow(row);
    binTable->scrollTo(model.index(row, 0));
}

std::optional<int> AsmIDE::Parts::selectedRow() const
{
    const QModelIndexList rows = binTable->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return std::nullopt;
    // Single selection: at most one row is selected, and this returns it.
    return rows.first().row();
}

void AsmIDE::Parts::refreshTitle()
{
    // Example: file /work/prog.zlasm with unsaved edits gives "Zelkor ASM Editor - prog.zlasm*".
    QString title = kTitle;
    if (!filePath.isEmpty())
        title += " - " + QFileInfo(filePath).fileName();
    if (editor->isModified())
        title += "*";
    w.setWindowTitle(title);
}

bool AsmIDE::Parts::writeTo(const QString &path)
{
    if (path.isEmpty()) {
        warn("Error: no valid file path for save operation!");
        return false;
    }
    std::string error;
    // The bytes go straight from the editor buffer to the file, as it was read: UTF-8 or one byte
    // per character.
    if (!files::replaceFile(localPath(path), documentBytes(), error)) {
        warn("Error: could not save file!");
        return false;
    }
    // filePath changes only after a successful write, so a failed Save as keeps the earlier file
    // as the target.
    filePath = path;
    editor->SendScintilla(QsciScintillaBase::SCI_SETSAVEPOINT);
    // Refreshes the title for a new file name even when the modified state did not change.
    followCursor();
    return true;
}

AsmIDE::AsmIDE(UiDialogs &dialogs, QWidget *parent) : QMainWindow(parent), p_(std::make_unique<Parts>(*this, dialogs))
{
    // Built only after Parts is complete, because build's lambdas and signal connections reach
    // into it.
    p_->build();
}

AsmIDE::~AsmIDE()
{
    // The views go before the state they show.
    p_->sim->setEvents(nullptr);
    // The hooks are detached and the timer stopped before anything goes, so no report or tick
    // reaches a half-destroyed window.
    p_->runTimer.stop();
    p_->simWindow.reset();
    // Signals the widgets send while being destroyed must not reach lambdas that use Parts.
    QObject::disconnect(p_->editor, nullptr, this, nullptr);
    QObject::disconnect(p_->binTable, nullptr, this, nullptr);
    // The central widget holds the listing view and the editor; deleting it here, while Parts and
    // its model still exist, is needed because the QMainWindow base would delete it only after p_
    // is gone.
    delete takeCentralWidget();
}

// The target is stored for later assemblies; nothing is reassembled here.
void AsmIDE::assignTarget(const TargetDescription &target) { p_->state.target = target; }

void AsmIDE::setFolder(const QString &folder) { p_->fileFolder = folder; }

void AsmIDE::setScriptPath(const QString &path)
{
    std::string local = localPath(path);
    // The bridge gets the local path first; then the hooks pass it on to the simulation window.
    p_->sim->bridge().SetScriptPath(local);
    p_->hooks.scriptPathChanged(local);
}

void AsmIDE::showWindow() { bringToFront(this); }

bool AsmIDE::fileClose()
{
    Parts &p = *p_;
    if (p.editor->isModified()) {
        // A hidden window is not raised, so an exit or close prompt does not bring back a window
        // the user closed.
        if (isVisible()) {
            raise();
            activateWindow();
        }
        // With an unmodified text no question is asked and Close always goes on.
        Answer answer = p.dialogs.question(this, "ASM IDE: Save opened changes?", true);
        if (answer == Answer::Cancel)
            return false;
        if (answer == Answer::Yes)
            fileSave();  // goes on whether or not it saved
    }
    // Close empties everything the assembly made, besides the text, so Export after Close writes
    // an empty header.
    p.state.image.clear();
    p.state.symbols.clear();
    p.sim->SimClearIter();
    // The listing is emptied through replaceListing so the model learns which rows went away.
    p.replaceListing([&] { p.state.binTable.clear(); });
    p.clearDocument();
    p.filePath.clear();
    p.followCursor();
    return true;
}

void AsmIDE::fileNew()
{
    Parts &p = *p_;
    // The name comes first; its folder is remembered even when Close is then cancelled.
    QString path = p.dialogs.saveFile(this, "New Zelkor asm file...", p.fileFolder, kAsmFilter);
    if (path.isEmpty())
        return;
    p.fileFolder = folderOf(path);
    if (!fileClose())
        return;
    p.filePath = path;
    std::string error;
    // An empty file is written at once, so the new name exists on disk before any edit.
    if (!files::replaceFile(localPath(path), {}, error)) {
        p.warn("Error: could not save new file!");
        // Close has already run, so a failed write leaves an empty, unnamed editor.
        p.clearDocument();
        p.filePath.clear();
        p.followCursor();
        return;
    }
    p.setDocument({}, true);
    // Assembles the empty text so the listing and status start from a fresh run.
    assembleAndReport();
}

void AsmIDE::fileOpen()
{
    Parts &p = *p_;
    QString path = p.dialogs.openFile(this, "Open Zelkor asm file...", p.fileFolder, kAsmFilter);
    if (path.isEmpty())
        return;
    // A folder, a device or an unreadable file opens as little as a missing
    // one does, and before Close has touched the content.
    QFileInfo info(path);
    if (!info.exists() || !info.isFile() || !info.isReadable()) {
        p.warn("Error: Could not open file!");
        return;
    }
    p.fileFolder = folderOf(path);
    if (!fileClose())
        return;
    // Read after Close: its save may have written this very file.
    std::string error;
    // The read can still fail after the checks above; the editor then stays empty as Close left
    // it.
    std::optional<std::string> bytes = files::readRegularFile(localPath(path), error);
    if (!bytes) {
        p.warn("Error: Could not open file!");
        return;
    }
    p.filePath = path;
    // The file's bytes count as saved and cannot be undone past.
    p.setDocument(*bytes, true);
    assembleAndReport();
}

bool AsmIDE::fileSave()
{
    if (!p_->filePath.isEmpty())
        return p_->writeTo(p_->filePath);
    return fileSaveAs();
}

bool AsmIDE::fileSaveAs()
{
    Parts &p = *p_;
    QString path = p.dialogs.saveFile(this, "Save Zelkor asm file as...", p.fileFolder, kAsmFilter);
    if (path.isEmpty())
        return false;
    p.fileFolder = folderOf(path);
    return p.writeTo(path);
}

void AsmIDE::fileImport()
{
    Parts &p = *p_;
    QString path = p.dialogs.openFile(this, "Import Zelkor bin hdr file...", p.fileFolder, kHdrFilter);
    if (path.isEmpty())
        return;
    QFileInfo info(path);
    if (!info.exists() || !info.isFile() || !info.isReadable()) {
        p.warn("Error: could not open import file!");
        return;
    }
    p.fileFolder = folderOf(path);
    if (!fileClose())
        return;
    std::string error;
    std::optional<std::string> text = files::readRegularFile(localPath(path), error);
    if (!text) {
        p.warn("Error: could not open import file!");
        return;
    }
    ImportResult imported = importHeaderText(*text);
    // Every message is shown, warnings of a successful import as well.
    for (const std::string &message : imported.messages)
        p.warn(QString::fromStdString(message));
    // A failed import leaves the window as Close left it: empty and unnamed.
    if (!imported.ok)
        return;
    p.state.image = std::move(imported.image);
    p.state.symbols = std::move(imported.symbols);
    // The text is made from the imported image and symbols; the assembly right after then rebuilds
    // them from that text.
    DisassembleResult disasm = disassemble(p.opcodes, p.state.image, p.state.symbols);
    // After Close filePath is empty, so the first Save asks for a name.
    p.setDocument(disasm.text, false);  // belongs to no file yet: modified
    assembleAndReport();
    // The disassembly warning comes after assembly, so the listing is visible while the message is
    // shown.
    if (!disasm.message.empty())
        p.warn(QString::fromStdString(disasmMessage(disasm.stopOffset, disasm.message)));
}

void AsmIDE::fileExport()
{
    Parts &p = *p_;
    QString path = p.dialogs.saveFile(this, "Export Zelkor bin hdr file...", p.fileFolder, kHdrFilter);
    if (path.isEmpty())
        return;
    p.fileFolder = folderOf(path);
    std::string error;
    // The header comes from the last assembly's image and symbols; the editor, filePath and
    // modified state stay as they are.
    if (!files::replaceFile(localPath(path), makeHeaderText(p.state.image, p.state.symbols), error))
        p.warn("Error: could not export to selected file!");
}

void AsmIDE::fileExit()
{
    fileClose();  // a cancelled question keeps the content for the next show
    hide();
    // The serial link is closed even when the content was kept.
    p_->closeSerial();
}

void AsmIDE::closeEvent(QCloseEvent *event)
{
    fileClose();
    p_->closeSerial();
    // The close is always accepted; a cancelled question only keeps the text and the file name.
    event->accept();
}

bool AsmIDE::toggleBreakpoint(int listingRow)
{
    Parts &p = *p_;
    if (!p.sim->SimToggleBreakpoint(listingRow)) {
        // Only rows inside the listing get a log line; an out-of-range row is refused silently.
        // Rows show one-based: row 4 is logged as listing row 5.
        if (listingRow >= 0 && listingRow < p.model.rowCount())
            p.log("No breakpoint on listing row " + std::to_string(listingRow + 1) +
                  ": it is no instruction of the simulated program.");
        return false;
    }
    // Repaints the marker column, as the model asks the simulator for breakpoints per row.
    p.model.markersChanged();
    return true;
}

bool AsmIDE::runToCursor()
{
    Parts &p = *p_;
    // A run started from inside the assembly loop would use a listing that is being replaced.
    if (p.assembling)
        return false;  // the listing is being replaced
    // A posted but not yet run assembly is done now, so the row found below belongs to the current
    // text.
    if (p.assemblyQueued)
        assembleAndReport();  // the listing must be the text's
    int line = 0, column = 0;
    p.editor->getCursorPosition(&line, &column);
    const std::optional<int> row = rowForCursor(p.state.binTable, line, std::nullopt);
    if (!row || lineForRow(p.state.binTable, row, p.editor->lines()) != line) {
        p.log("Run to cursor: line " + std::to_string(line + 1) + " holds no instruction.");
        return false;
    }
    // While startStop.shown is false the log reports that there is no program to run.
    if (!p.sim->startStop.shown) {
        p.log("Run to cursor: there is no program to run.");
        return false;
    }
    // A run that has ended is refused here, and the log says Reset starts a new one.
    if (!p.sim->SimRunToCursor(*row)) {
        p.log("Run to cursor: the run has ended; Reset starts a new one.");
        return false;
    }
    return true;
}

// The accessors hand out references into Parts, valid as long as the window exists.
AsmState &AsmIDE::state() { return p_->state; }
CodeEditorZelkor &AsmIDE::editor() { return *p_->editor; }
SimWindow &AsmIDE::simWindow() { return *p_->simWindow; }
sim::SimController &AsmIDE::simulator() { return *p_->sim; }
QString AsmIDE::filePath() const { return p_->filePath; }
QString AsmIDE::fileFolder() const { return p_->fileFolder; }
ListingModel &AsmIDE::listingModel() { return p_->model; }
QtRunTimer &AsmIDE::runTimer() { return p_->runTimer; }

}  // namespace zelkor::ui
