/*
 * The main editor window: a project file list, a tab bar over one shared editor, a status row and
 * a build message pane, with menus whose actions are kept in a map by object name. A tab only
 * names a file through its key in the tab data. Switching tabs stores the editor's text,
 * selection, scroll position and undo document into the outgoing ProjectFile and loads the
 * incoming one, so the project's records hold the state of every file not on screen. The project
 * object and the build call back here for list updates, tab cleanup, dialogs, log output, caret
 * moves and break markers. A single tab with an empty key is the placeholder for "no file".
 */
#include "ZelkorIDE.h"

#include "AsmIDE.h"
#include "CodeEditorZelkor.h"
#include "KeywordDialog.h"
#include "MarkerImages.h"
#include "PreprocessorWindow.h"
#include "RenameDialog.h"
#include "ScriptBuiltins.h"
#include "TemplateDialog.h"
#include "UiDialogs.h"
#include "FileRead.h"
#include "FileReplace.h"

#include <Qsci/qscidocument.h>

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSplitter>
#include <QStyle>
#include <QTabBar>
#include <QTimer>
#include <QVBoxLayout>

namespace zelkor::ui {

namespace {

// The text with every line end as CR LF.
std::string withCrLf(const QString &text)
{
    // Both a lone CR and a lone LF become CR LF, and a CR LF pair stays one pair. For example,
    // "a\rb\nc\r\n" gives "a\r\nb\r\nc\r\n".
    std::string in = text.toStdString(), out;
    // The reserve assumes about one added CR per 16 bytes; the string still grows past that when
    // needed.
    out.reserve(in.size() + in.size() / 16);
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] == '\r') {
            out += "\r\n";
            if (i + 1 < in.size() && in[i + 1] == '\n')
                ++i;
        } else if (in[i] == '\n') {
            out += "\r\n";
        } else {
            out += in[i];
        }
    }
    return out;
}

std::string fileNameOf(const std::string &path) { return QFileInfo(QString::fromStdString(path)).fileName().toStdString(); }

CodeEditorZelkor::HighlightMode modeFor(const std::string &key)
{
    QString ext = QFileInfo(QString::fromStdString(key)).suffix().toLower();
    // The extension is compared in lowercase, so "MAIN.ZLC" is highlighted like "main.zlc". Any
    // other extension gets no highlighting.
    if (ext == "zlc" || ext == "zli" || ext == "zlk" || ext == "inc" || ext == "zlkprep")
        return CodeEditorZelkor::HighlightMode::VmLanguage;
    if (ext == "esc")
        return CodeEditorZelkor::HighlightMode::Script;
    return CodeEditorZelkor::HighlightMode::None;
}

QFont monoFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(12);
    return font;
}

}  // namespace

ZelkorIDE::ZelkorIDE(UiDialogs &dialogs, const QString &programFolder, QWidget *parent)
    : QMainWindow(parent), dialogs_(dialogs), project_(*this, this), fileOps_(project_, *this, settings_.currentDir)
{
    // An empty programFolder means the executable's folder. A trailing separator is added so
    // relative paths join directly; on Windows, for example, "C:/zelkor" becomes "C:\zelkor\".
    QString folder = programFolder.isEmpty() ? QCoreApplication::applicationDirPath() : programFolder;
    if (!folder.endsWith('/') && !folder.endsWith(QDir::separator()))
        folder += '/';
    programFolder_ = QDir::toNativeSeparators(folder).toStdString();

    setObjectName("ZelkorIDE");
    preprocessor_ = new PreprocessorWindow(this);
    // Qt::Window makes the child a separate top-level window, while it stays owned by this window
    // and is destroyed with it.
    preprocessor_->setWindowFlag(Qt::Window);
    asmIde_ = new AsmIDE(dialogs_, this);
    asmIde_->setWindowFlag(Qt::Window);
    // Kept in a function member; editProjectKeywords calls whatever function is assigned here.
    keywordPrompt = [this](const QString &text) { return KeywordDialog::ask(this, text); };

    auto *central = new QWidget(this);
    auto *outer = new QVBoxLayout(central);
    outer->setContentsMargins(4, 0, 4, 4);
    auto *vsplit = new QSplitter(Qt::Vertical, central);
    auto *hsplit = new QSplitter(Qt::Horizontal, vsplit);
    projectList_ = new QListWidget(hsplit);
    projectList_->setObjectName("projectList");
    projectList_->setContextMenuPolicy(Qt::CustomContextMenu);
    auto *right = new QWidget(hsplit);
    auto *rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->setSpacing(0);
    tabs_ = new QTabBar(right);
    tabs_->setObjectName("tabs");
    tabs_->setTabsClosable(true);
    tabs_->setExpanding(false);
    tabs_->setDocumentMode(true);
    editor_ = new CodeEditorZelkor(right);
    editor_->setObjectName("editor");
    rightLayout->addWidget(tabs_);
    rightLayout->addWidget(editor_, 1);
    auto *statusRow = new QHBoxLayout;
    statusRow->setContentsMargins(0, 2, 0, 2);
    statusRow->addStretch(1);
    cursorLocation_ = new QLabel(right);
    cursorLocation_->setObjectName("cursorLocation");
    cursorLocation_->setMinimumWidth(96);
    isDirty_ = new QLabel(right);
    isDirty_->setObjectName("isDirty");
    isDirty_->setMinimumWidth(40);
    status_ = new QLabel(right);
    status_->setObjectName("status");
    status_->setMinimumWidth(120);
    statusRow->addWidget(cursorLocation_);
    statusRow->addWidget(isDirty_);
    statusRow->addWidget(status_);
    rightLayout->addLayout(statusRow);
    hsplit->addWidget(projectList_);
    hsplit->addWidget(right);
    hsplit->setStretchFactor(0, 0);
    hsplit->setStretchFactor(1, 1);
    hsplit->setSizes({160, 420});
    cmpMsg_ = new QPlainTextEdit(vsplit);
    cmpMsg_->setObjectName("cmpMsg");
    cmpMsg_->setReadOnly(true);
    cmpMsg_->setFont(monoFont());
    vsplit->addWidget(hsplit);
    vsplit->addWidget(cmpMsg_);
    vsplit->setStretchFactor(0, 1);
    vsplit->setStretchFactor(1, 0);
    vsplit->setSizes({392, 100});
    outer->addWidget(vsplit);
    setCentralWidget(central);
    resize(588, 520);
    move(0, 0);
    UpdateTitle();
    setWindowIcon(windowIcon());
    asmIde_->setWindowIcon(windowIcon());

    // The window starts with the placeholder tab (empty key), which OnTabChange treats as no file:
    // the editor is empty and disabled.
    addTab("");
    editor_->setFont(monoFont());
    editor_->setMarginLineNumbers(CodeEditorZelkor::LineNumberMargin, true);
    // Lines typed in the editor end in CR LF, the same form withCrLf gives the stored text.
    editor_->setEolMode(QsciScintilla::EolWindows);
    std::set<std::string> builtins;
    // Each builtin signature is cut at its first '(' to leave the bare name, e.g. "print(x)" gives
    // "print". A signature without '(' is kept whole, because find returns npos and substr then
    // takes everything.
    for (const char *signature : sim::kBuiltinSignatures) {
        std::string s = signature;
        builtins.insert(s.substr(0, s.find('(')));
    }
    editor_->setBuiltinNames(std::move(builtins));

    buildMenus();
    connect(projectList_, &QListWidget::currentRowChanged, this, &ZelkorIDE::onListRow);
    connect(projectList_, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) { onListRow(projectList_->row(item)); });
    connect(projectList_, &QListWidget::customContextMenuRequested, this, &ZelkorIDE::showListMenu);
    // tabOp_ is true while this class changes tabs itself. Those paths call OnTabChange on their
    // own, so the signal is ignored to avoid a second store and load.
    connect(tabs_, &QTabBar::currentChanged, this, [this](int) {
        if (!tabOp_)
            OnTabChange(false);
    });
    connect(tabs_, &QTabBar::tabCloseRequested, this, [this](int index) { closeTab(size_t(index)); });
    tabs_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(tabs_, &QTabBar::customContextMenuRequested, this, [this](const QPoint &pos) {
        QMenu menu(this);
        menu.addAction("Close tabs not in the project", this, &ZelkorIDE::closeForeignTabs);
        menu.exec(tabs_->mapToGlobal(pos));
    });
    connect(editor_, &QsciScintilla::cursorPositionChanged, this, [this](int, int) { UpdateStatus(); });
    connect(editor_, &QsciScintilla::selectionChanged, this, [this] { UpdateStatus(); });
    connect(editor_, &QsciScintilla::modificationChanged, this, [this](bool) { UpdateStatus(); });
    connect(editor_, &QsciScintilla::textChanged, this, &ZelkorIDE::updateActions);

    UpdateStatus();
    project_.CloseProject();
    settings_.location = project::settingsLocation(programFolder_);
    // LoadSettings is given this window, so it runs only after the widgets and menus exist.
    project::LoadSettings(settings_, *this);
}

ZelkorIDE::~ZelkorIDE() = default;

QAction *ZelkorIDE::action(const QString &objectName) const
{
    auto it = actions_.find(objectName);
    return it == actions_.end() ? nullptr : it->second;
}

void ZelkorIDE::buildMenus()
{
    // One row of the menu table. A null menu puts the action in the project list's context menu,
    // and a null name makes a separator.
    struct Item {
        const char *menu;  // nullptr: the project list's context menu
        const char *name;  // objectName; nullptr: a separator
        const char *text;
        QKeySequence key;
        std::function<void()> run;
        bool editorKey = false;  // shown in the menu; the editor takes the key itself
    };
    // The entry is looked up when an action runs, so list actions act on the row selected at that
    // moment, which may be none.
    auto entry = [this] { return selectedEntry(); };
    const std::vector<Item> items = {
        {"File", "newProject", "New project", {}, [this] { fileOps_.NewProject(programFolder_, settings_.tempFolderRelativeFp); }},
        {"File", "openProject", "Open project", QKeySequence("Ctrl+O"), [this] {
             std::string chosen;
             auto choice = selectFile(project::SelectorMode::Open, "Open project...", project::FileListOps::projectTypes(),
                                      settings_.currentDir);
             if (choice)
                 project_.OpenProject(choice->path, choice->shownFolder, settings_.currentDir);
         }},
        {"File", "save", "Save", QKeySequence("Ctrl+S"), [this] { SaveCurrentFile(); }},
        {"File", "closeProject", "Close project", {}, [this] { closeProjectCommand(); }},
        {"File", nullptr, nullptr, {}, {}},
        {"File", "editKeywords", "Edit project keywords", {}, [this] { editProjectKeywords(); }},
        {"File", nullptr, nullptr, {}, {}},
        {"File", "exit", "Exit", QKeySequence("Ctrl+X"), [this] { close(); }},
        {"Edit", "undo", "Undo", QKeySequence("Ctrl+Z"), [this] { sendKey(Qt::Key_Z, Qt::ControlModifier); }, true},
        {"Edit", "redo", "Redo", QKeySequence("Ctrl+Shift+Z"),
         [this] { sendKey(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier); }, true},
        {"Edit", nullptr, nullptr, {}, {}},
        {"Edit", "cut", "Cut", QKeySequence("Ctrl+X"), [this] { sendKey(Qt::Key_X, Qt::ControlModifier); }, true},
        {"Edit", "copy", "Copy", QKeySequence("Ctrl+C"), [this] { sendKey(Qt::Key_C, Qt::ControlModifier); }, true},
        {"Edit", "paste", "Paste", QKeySequence("Ctrl+V"), [this] { sendKey(Qt::Key_V, Qt::ControlModifier); }, true},
        {"Edit", nullptr, nullptr, {}, {}},
        {"Edit", "find", "Find..", QKeySequence("Ctrl+F"), [this] { editor_->showFindDialog(false); }, true},
        {"Edit", "replace", "Replace..", QKeySequence("Ctrl+H"), [this] { editor_->showFindDialog(true); }, true},
        {"Edit", "findNext", "Find Next", QKeySequence("F3"), [this] { sendKey(Qt::Key_F3, Qt::NoModifier); }, true},
        {"Edit", "findPrevious", "Find Previous", QKeySequence("Shift+F3"),
         [this] { sendKey(Qt::Key_F3, Qt::ShiftModifier); }, true},
        {"Build", "build", "Build", QKeySequence("F7"), [this] { build(); }},
        {"Build", "run", "Run", QKeySequence("F5"), [this] { build(); }},
        {"View", "viewPreprocessor", "Preprocessor output", {}, [this] {
             if (preprocessor_->isVisible())
                 preprocessor_->close();
             else
                 preprocessor_->show();
         }},
        {"View", "viewAsmIde", "ASM IDE", {}, [this] {
             if (asmIde_->isVisible())
                 asmIde_->close();
             else
                 asmIde_->showWindow();
         }},
        {nullptr, "addNewFile", "Add new file", {}, [this] { fileOps_.AddNewFile(); }},
        {nullptr, "addExistingFile", "Add existing...", {}, [this] { fileOps_.AddExistingFile(); }},
        {nullptr, nullptr, nullptr, {}, {}},
        {nullptr, "rename", "Rename", {}, [this, entry] { fileOps_.RenameFile(entry()); }},
        {nullptr, "remove", "Remove", QKeySequence("Alt+Del"), [this, entry] { fileOps_.RemoveFile(entry(), false); }},
        {nullptr, "delete", "Delete", {}, [this, entry] { fileOps_.RemoveFile(entry(), true); }},
        {nullptr, nullptr, nullptr, {}, {}},
        {nullptr, "moveUp", "Move up", QKeySequence("Ctrl+Shift+Up"), [this, entry] { fileOps_.MoveFileUp(entry()); }},
        {nullptr, "moveDown", "Move down", QKeySequence("Ctrl+Shift+Down"), [this, entry] { fileOps_.MoveFileDown(entry()); }},
    };
    QMenuBar *bar = menuBar();
    bar->setObjectName("menuBar");
    listMenu_ = new QMenu(this);
    std::map<QString, QMenu *> menus;
    // Menus are created on first use, in table order: File, Edit, Build, View.
    for (const Item &item : items) {
        QMenu *menu = listMenu_;
        if (item.menu) {
            // The reference into the map lets the newly created menu be stored under its name.
            QMenu *&m = menus[item.menu];
            if (!m) {
                m = bar->addMenu(item.menu);
                // The object names become "fileMenu", "editMenu" and so on.
                m->setObjectName(QString(item.menu).toLower() + "Menu");
                connect(m, &QMenu::aboutToShow, this, &ZelkorIDE::updateActions);
            }
            menu = m;
        }
        if (!item.name) {
            menu->addSeparator();
            continue;
        }
        QAction *a = menu->addAction(item.text);
        a->setObjectName(item.name);
        a->setShortcut(item.key);
        // The editor's own keys stay with the editor (it claims Ctrl+X before the
        // window's Exit item sees it); the menu only shows them.
        a->setShortcutContext(item.editorKey ? Qt::WidgetShortcut : item.menu ? Qt::WindowShortcut : Qt::WidgetWithChildrenShortcut);
        // A shortcut only fires once its action belongs to a widget. List actions are added to
        // projectList_, so with WidgetWithChildrenShortcut keys such as Alt+Del and Ctrl+Shift+Up
        // work only while the list has focus.
        if (!item.menu)
            projectList_->addAction(a);
        connect(a, &QAction::triggered, this, item.run);
        actions_[item.name] = a;
    }
    // The menu table has no check flag, so these two actions are made checkable here;
    // updateActions sets their check state.
    actions_["viewPreprocessor"]->setCheckable(true);
    actions_["viewAsmIde"]->setCheckable(true);
    connect(listMenu_, &QMenu::aboutToShow, this, &ZelkorIDE::updateActions);
}

void ZelkorIDE::updateActions()
{
    // Recomputes every action's enabled and checked state from the project, the list selection and
    // the editor. It runs on each text change, before any menu opens, and after many operations.
    bool open = project_.isOpen();
    std::optional<size_t> entry = selectedEntry();
    bool hasEntry = open && entry.has_value();
    bool text = editor_->length() > 0;
    actions_["save"]->setEnabled(hasEntry);
    actions_["closeProject"]->setEnabled(open);
    actions_["editKeywords"]->setEnabled(open);
    // Editor commands, paste included, are enabled only while the editor holds some text.
    for (const char *name : {"undo", "redo", "cut", "copy", "paste", "find", "replace", "findNext", "findPrevious"})
        actions_[name]->setEnabled(text);
    actions_["viewPreprocessor"]->setChecked(preprocessor_->isVisible());
    actions_["viewAsmIde"]->setChecked(asmIde_->isVisible());
    actions_["addNewFile"]->setEnabled(open);
    actions_["addExistingFile"]->setEnabled(open);
    for (const char *name : {"rename", "remove", "delete"})
        actions_[name]->setEnabled(hasEntry);
    // Move up needs an entry above and move down an entry below. With 3 files, row 0 enables only
    // moveDown and row 2 enables only moveUp.
    actions_["moveUp"]->setEnabled(hasEntry && *entry > 0);
    actions_["moveDown"]->setEnabled(hasEntry && *entry + 1 < project_.files().size());
}

void ZelkorIDE::sendKey(int key, Qt::KeyboardModifiers modifiers)
{
    // Menu items replay their key to the editor as a synthetic press and release, so the editor's
    // own key handling does the work.
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QCoreApplication::sendEvent(editor_, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers);
    QCoreApplication::sendEvent(editor_, &release);
}

void ZelkorIDE::showListMenu(const QPoint &pos)
{
    updateActions();
    // The requested position is in viewport coordinates, so it is mapped from the viewport rather
    // than from the list widget.
    listMenu_->popup(projectList_->viewport()->mapToGlobal(pos));
}

// ---- tabs and editor state

std::string ZelkorIDE::tabKey(int index) const { return tabs_->tabData(index).toString().toStdString(); }

int ZelkorIDE::tabNamed(const std::string &key) const
{
    // A linear search that returns -1 when no tab has the key; the key "" finds the placeholder.
    for (int i = 0; i < tabs_->count(); ++i)
        if (tabKey(i) == key)
            return i;
    return -1;
}

void ZelkorIDE::addTab(const std::string &key)
{
    // Adding a tab and making it current can emit currentChanged. The flag makes the handler
    // ignore that signal; callers run OnTabChange themselves.
    tabOp_ = true;
    int i = tabs_->addTab(QString::fromStdString(fileNameOf(key)));
    tabs_->setTabData(i, QString::fromStdString(key));
    tabs_->setTabToolTip(i, QString::fromStdString(key));
    tabs_->setCurrentIndex(i);
    tabOp_ = false;
}

void ZelkorIDE::removeTab(int index)
{
    tabOp_ = true;
    tabs_->removeTab(index);
    tabOp_ = false;
}

std::vector<std::string> ZelkorIDE::tabKeys() const
{
    std::vector<std::string> keys;
    for (int i = 0; i < tabs_->count(); ++i)
        keys.push_back(tabKey(i));
    return keys;
}

void ZelkorIDE::renameTab(size_t index, const std::string &key)
{
    tabs_->setTabData(int(index), QString::fromStdString(key));
    tabs_->setTabText(int(index), QString::fromStdString(fileNameOf(key)));
    tabs_->setTabToolTip(int(index), QString::fromStdString(key));
    // When the current tab is renamed, currentFile_ follows it, so the next OnTabChange stores the
    // editor state under the new name.
    if (int(index) == tabs_->currentIndex())
        currentFile_ = key;
    UpdateTitle();
}

void ZelkorIDE::closeTab(size_t index)
{
    // The last remaining tab is never closed, and an out-of-range index is ignored.
    if (tabs_->count() <= 1 || int(index) >= tabs_->count())
        return;
    removeTab(int(index));
    OnTabChange(false);
}

void ZelkorIDE::closeForeignTabs()
{
    // Walks backwards so a removal does not shift tabs still to be visited. The loop stops at one
    // tab, so a tab remains even when no tab names a project file.
    for (int i = tabs_->count() - 1; i >= 0 && tabs_->count() > 1; --i)
        if (!entryNamed(tabKey(i)))
            removeTab(i);
    OnTabChange(false);
}

std::optional<size_t> ZelkorIDE::entryNamed(const std::string &displayName) const
{
    const auto &files = project_.files();
    for (size_t i = 0; i < files.size(); ++i)
        if (files[i].displayName == displayName)
            return i;
    return std::nullopt;
}

std::optional<size_t> ZelkorIDE::selectedEntry() const
{
    int row = projectList_->currentRow();
    // A list row counts only when it falls within the project's files.
    if (row < 0 || size_t(row) >= project_.files().size())
        return std::nullopt;
    return size_t(row);
}

void ZelkorIDE::onListRow(int row)
{
    if (row < 0 || size_t(row) >= project_.files().size())
        return;
    OpenEntryTab(project_.files()[size_t(row)].displayName);
}

// Handles three cases: a tab for the file exists, so it is made current; only the placeholder
// exists, so it is reused; otherwise a new tab is appended.
void ZelkorIDE::OpenEntryTab(const std::string &displayName)
{
    int existing = tabNamed(displayName);
    if (existing >= 0) {
        if (existing != tabs_->currentIndex()) {
            tabOp_ = true;
            tabs_->setCurrentIndex(existing);
            tabOp_ = false;
            OnTabChange(false);
        }
        updateActions();
        return;
    }
    if (tabs_->count() == 1 && tabKey(0).empty()) {
        renameTab(0, displayName);
        // renameTab just set currentFile_ to the new name. Clearing it stops OnTabChange from
        // storing the empty placeholder editor into that file before loading it.
        currentFile_.clear();
        tabOp_ = true;
        tabs_->setCurrentIndex(0);
        tabOp_ = false;
        OnTabChange(false);
        return;
    }
    addTab(displayName);
    OnTabChange(false);
}

void ZelkorIDE::storeEditorState(project::ProjectFile &file)
{
    // Text is stored in CR LF form, the same form loadEditorState compares against.
    file.text = withCrLf(editor_->text());
    file.caret = int(editor_->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS));
    int anchor = int(editor_->SendScintilla(QsciScintillaBase::SCI_GETANCHOR));
    file.hasSelection = anchor != file.caret;
    file.selectionAnchor = anchor;
    file.selectionEnd = file.caret;
    file.scrollY = int(editor_->SendScintilla(QsciScintillaBase::SCI_GETFIRSTVISIBLELINE));
    file.scrollX = int(editor_->SendScintilla(QsciScintillaBase::SCI_GETXOFFSET));
    // The editor's document carries the undo and redo lists; the file keeps it.
    file.undo = std::make_shared<QsciDocument>(editor_->document());
    // modified combines dirty_ with the editor's own modified flag.
    file.modified = dirty();
}

void ZelkorIDE::loadEditorState(project::ProjectFile &file, const std::string &key)
{
    loading_ = true;
    auto doc = std::static_pointer_cast<QsciDocument>(file.undo);
    bool kept = false;
    if (doc) {
        editor_->setDocument(*doc);
        // The stored document is reused only when its text still equals file.text. Otherwise the
        // text was replaced elsewhere, for example by a discard in askAboutClosedFiles, and that
        // history no longer matches.
        kept = withCrLf(editor_->text()) == file.text;
    }
    if (!kept) {
        // Text changed outside the editor (or never shown): a fresh document without history.
        editor_->setDocument(QsciDocument());
        editor_->setText(QString::fromStdString(file.text));
        // The undo buffer is emptied so the freshly loaded text cannot be undone back to an empty
        // document.
        editor_->SendScintilla(QsciScintillaBase::SCI_EMPTYUNDOBUFFER);
    }
    editor_->setHighlightMode(CodeEditorZelkor::HighlightMode::None);
    editor_->setHighlightMode(modeFor(key));
    long length = editor_->length();
    // A caret or anchor beyond the text's end falls back to the start. For example, caret 500 in a
    // 200-byte text puts the caret at 0.
    if (file.caret >= 0 && file.caret <= length) {
        if (file.hasSelection && file.selectionAnchor >= 0 && file.selectionAnchor <= length)
            editor_->SendScintilla(QsciScintillaBase::SCI_SETSEL, (unsigned long)file.selectionAnchor, long(file.caret));
        else
            editor_->SendScintilla(QsciScintillaBase::SCI_SETEMPTYSELECTION, (unsigned long)file.caret);
    } else {
        editor_->SendScintilla(QsciScintillaBase::SCI_SETEMPTYSELECTION, 0UL);
    }
    editor_->SendScintilla(QsciScintillaBase::SCI_SETFIRSTVISIBLELINE, (unsigned long)file.scrollY);
    editor_->SendScintilla(QsciScintillaBase::SCI_SETXOFFSET, (unsigned long)file.scrollX);
    // dirty_ carries the file's modified flag across document swaps, while the save point marks
    // the loaded text as unmodified in the editor. dirty() therefore equals file.modified until
    // the next edit.
    dirty_ = file.modified;
    editor_->SendScintilla(QsciScintillaBase::SCI_SETSAVEPOINT);
    loading_ = false;
}

void ZelkorIDE::showEmptyDocument()
{
    loading_ = true;
    editor_->setDocument(QsciDocument());
    editor_->setHighlightMode(CodeEditorZelkor::HighlightMode::None);
    dirty_ = false;
    editor_->SendScintilla(QsciScintillaBase::SCI_SETSAVEPOINT);
    loading_ = false;
}

bool ZelkorIDE::writeFile(project::ProjectFile &file)
{
    std::string error;
    // The error text is not shown; the user sees only the generic warning.
    if (!files::replaceFile(file.path, file.text, error)) {
        dialogs_.warning(this, "Error saving file!");
        return false;
    }
    return true;
}

void ZelkorIDE::askAboutClosedFiles()
{
    // Files with an open tab are skipped. A modified file without a tab is either written, or
    // discarded by re-reading it from disk; an unreadable file gives empty text. A discard also
    // drops the undo document, so the next load builds a fresh one.
    for (size_t i = 0; i < project_.files().size(); ++i) {
        project::ProjectFile &file = project_.file(i);
        if (tabNamed(file.displayName) >= 0)
            continue;
        if (file.modified) {
            Answer a = dialogs_.question(
                this, QString::fromStdString("File " + file.displayName + " not saved yet. Save (yes) or discard (no)?"), false);
            if (a == Answer::Yes) {
                if (writeFile(file))
                    file.modified = false;
            } else {
                std::string error;
                auto bytes = files::readRegularFile(file.path, error);
                file.text = bytes ? *bytes : std::string();
                file.undo.reset();
                file.modified = false;
            }
        }
        // A currentFile_ that names a file without a tab is cleared, so the next OnTabChange
        // stores nothing into that file.
        if (currentFile_ == file.displayName)
            currentFile_.clear();
    }
}

// Runs after every tab change. force stores the editor state even when the current file has not
// changed, which SaveCurrentFile uses to flush the editor into its entry before writing.
void ZelkorIDE::OnTabChange(bool force)
{
    if (tabs_->count() == 0) {
        UpdateStatus();
        return;
    }
    // A placeholder at index 0 means no file is shown: the editor is emptied and disabled.
    if (tabKey(0).empty()) {
        showEmptyDocument();
        editor_->setEnabled(false);
        currentFile_.clear();
    } else {
        editor_->setEnabled(true);
        int active = tabs_->currentIndex();
        if (active < 0) {
            showEmptyDocument();
            editor_->setEnabled(false);
        } else {
            std::string k = tabKey(active);
            // The outgoing file is stored only when there was one and it differs from the incoming
            // key, or when force is set.
            if (force || (!currentFile_.empty() && currentFile_ != k)) {
                if (auto i = entryNamed(currentFile_))
                    storeEditorState(project_.file(*i));
            }
            currentFile_ = k;
            if (auto i = entryNamed(k)) {
                if (projectList_->currentRow() != int(*i)) {
                    int row = int(*i);
                    // The list row is synchronised later, on a zero-delay timer. The lambda checks
                    // the row and name again because the project may change in between, and it
                    // blocks signals so onListRow does not open the tab a second time.
                    QTimer::singleShot(0, this, [this, row, k] {
                        if (row < projectList_->count() && project_.files().size() > size_t(row) &&
                            project_.files()[size_t(row)].displayName == k) {
                            projectList_->blockSignals(true);
                            projectList_->setCurrentRow(row);
                            projectList_->blockSignals(false);
                            updateActions();
                        }
                    });
                }
                loadEditorState(project_.file(*i), k);
            }
        }
    }
    // Runs after every switch, so a tab closed with unsaved changes leads to a save-or-discard
    // question here.
    askAboutClosedFiles();
    UpdateStatus();
}

void ZelkorIDE::SaveCurrentFile()
{
    auto entry = selectedEntry();
    if (!project_.isOpen() || !entry)
        return;
    const std::string name = project_.files()[*entry].displayName;
    // A save happens only when the selected list entry is also the file in the current tab and
    // currentFile_.
    if (tabs_->currentIndex() < 0 || tabKey(tabs_->currentIndex()) != name || currentFile_ != name)
        return;
    bool wasDirty = dirty();
    // dirty is cleared before OnTabChange(true), so the stored ProjectFile gets modified=false
    // together with the current text, and that text is then written. If the write fails, the old
    // dirty state is restored and stored again.
    dirty_ = false;
    editor_->SendScintilla(QsciScintillaBase::SCI_SETSAVEPOINT);
    OnTabChange(true);
    if (!writeFile(project_.file(*entry))) {
        dirty_ = wasDirty;
        OnTabChange(true);
    }
}

// True when either the carried-over flag or the editor's own modified flag is set.
bool ZelkorIDE::dirty() const { return dirty_ || editor_->SendScintilla(QsciScintillaBase::SCI_GETMODIFY) != 0; }

void ZelkorIDE::UpdateStatus()
{
    int line = 0, index = 0;
    editor_->getCursorPosition(&line, &index);
    // QScintilla's index counts bytes; the column counts characters.
    long lineStart = editor_->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, (unsigned long)line);
    long caret = editor_->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS);
    // For example, on a line starting "é=", the caret after '=' is at byte index 3 but counts 2
    // characters, which shows as "Col 3".
    long column = editor_->SendScintilla(QsciScintillaBase::SCI_COUNTCHARACTERS, (unsigned long)lineStart, caret);
    cursorLocation_->setText(QString(" Ln %1, Col %2").arg(line + 1).arg(column + 1));
    isDirty_->setText(dirty() ? "MODIF" : "");
    UpdateTitle();
    // The build's caret move is reported after it set the mark: keep the mark until the caret moves on.
    if (caret != markedCaret_) {
        editor_->clearBreakMarkers();
        markedCaret_ = -1;
    }
    updateActions();
}

void ZelkorIDE::UpdateTitle()
{
    QString title = "Zelkor Editor";
    if (project_.isOpen())
        title += " (" + QString::fromStdString(fileNameOf(project_.path())) + ")";
    if (!currentFile_.empty())
        title += " - " + QString::fromStdString(fileNameOf(currentFile_));
    if (dirty())
        title += "*";
    setWindowTitle(title);
}

// ---- project

void ZelkorIDE::openProject(const std::string &path)
{
    // Any open project is closed first, so LoadProject always starts from a closed project.
    project_.CloseProject();
    project_.LoadProject(path);
    updateActions();
}

void ZelkorIDE::closeProjectCommand()
{
    project_.CloseProject();
    updateActions();
}

void ZelkorIDE::editProjectKeywords()
{
    if (!project_.isOpen())
        return;
    // A cancelled prompt returns nothing, which leaves the keywords unchanged.
    auto text = keywordPrompt(QString::fromStdString(project::keywordDialogText(project_.target().keywords)));
    if (text)
        project_.EditProjectKeywords(text->toStdString());
}

void ZelkorIDE::fileAdded(size_t index)
{
    const project::ProjectFile &file = project_.files().at(index);
    auto *item = new QListWidgetItem(QString::fromStdString(file.displayName));
    item->setToolTip(QString::fromStdString(file.path));
    item->setIcon(style()->standardIcon(QStyle::SP_FileIcon));
    // Signals are blocked so the insertion does not emit currentRowChanged and open the file in a
    // tab.
    projectList_->blockSignals(true);
    projectList_->insertItem(int(index), item);
    projectList_->blockSignals(false);
    updateActions();
}

void ZelkorIDE::filesCleared()
{
    projectList_->blockSignals(true);
    projectList_->clear();
    projectList_->blockSignals(false);
}

void ZelkorIDE::closeTabsForProjectClose()
{
    // The placeholder is added last and tabs are then removed from the front one at a time. Each
    // removal runs OnTabChange, which stores that file's state and asks about unsaved files whose
    // tab has gone, until only the placeholder remains.
    addTab("");
    OnTabChange(false);
    while (tabs_->count() > 1) {
        removeTab(0);
        OnTabChange(false);
    }
}

void ZelkorIDE::keepOnlyPlaceholderTab()
{
    // Unlike closeTabsForProjectClose, this removes tabs without storing state or asking
    // questions, then blanks the key of the one tab left.
    while (tabs_->count() > 1)
        removeTab(0);
    if (tabs_->count() == 0)
        addTab("");
    renameTab(0, "");
}

void ZelkorIDE::placeholderTabShown() { OnTabChange(false); }

void ZelkorIDE::applyProjectKeywords(const std::vector<std::string> &keywords)
{
    editor_->setExtraKeywords(std::set<std::string>(keywords.begin(), keywords.end()));
}

void ZelkorIDE::assignTarget(const TargetDescription &target) { asmIde_->assignTarget(target); }

void ZelkorIDE::setTestScript(const std::string &path) { asmIde_->setScriptPath(QString::fromStdString(path)); }

void ZelkorIDE::setListCursor(size_t index)
{
    if (index >= size_t(projectList_->count()))
        return;
    // Selecting the row that is already current emits no currentRowChanged, so onListRow is called
    // directly.
    if (projectList_->currentRow() == int(index))
        onListRow(int(index));
    else
        projectList_->setCurrentRow(int(index));
}

// ---- dialogs for the project operations

void ZelkorIDE::warning(const std::string &text) { dialogs_.warning(this, QString::fromStdString(text)); }

void ZelkorIDE::information(const std::string &text) { dialogs_.information(this, QString::fromStdString(text)); }

bool ZelkorIDE::confirm(const std::string &text)
{
    return dialogs_.question(this, QString::fromStdString(text), false) == Answer::Yes;
}

std::optional<project::FileChoice> ZelkorIDE::selectFile(project::SelectorMode mode, const std::string &title,
                                                         const std::vector<project::FileType> &types,
                                                         const std::string &folder)
{
    QStringList filters;
    for (const project::FileType &type : types) {
        QString patterns;
        for (const std::string &p : project::patternsOf(type))
            patterns += (patterns.isEmpty() ? "" : " ") + QString::fromStdString(p);
        // The description is cut before " (" and rebuilt with the type's patterns. For example,
        // "Zelkor asm (*.zlasm)" with patterns {"*.zlasm", "*.inc"} gives "Zelkor asm (*.zlasm
        // *.inc)".
        filters << QString::fromStdString(type.description).section(" (", 0, 0) + " (" + patterns + ")";
    }
    QString filter = filters.join(";;");
    QString chosen = mode == project::SelectorMode::Open
                         ? dialogs_.openFile(this, QString::fromStdString(title), QString::fromStdString(folder), filter)
                         : dialogs_.saveFile(this, QString::fromStdString(title), QString::fromStdString(folder), filter);
    if (chosen.isEmpty())
        return std::nullopt;
    // An empty result means cancel. Otherwise the path and its absolute folder are both returned
    // with native separators.
    return project::FileChoice{QDir::toNativeSeparators(chosen).toStdString(),
                               QDir::toNativeSeparators(QFileInfo(chosen).absolutePath()).toStdString()};
}

std::optional<std::string> ZelkorIDE::chooseTemplate(const std::vector<project::TemplateEntry> &entries)
{
    QList<TemplateChoice> choices;
    for (const auto &e : entries)
        choices.push_back({QString::fromStdString(e.key), QString::fromStdString(e.shownText)});
    auto key = TemplateDialog::choose(this, choices);
    if (!key)
        return std::nullopt;
    return key->toStdString();
}

std::optional<std::string> ZelkorIDE::askNewName(const std::string &oldName)
{
    auto name = RenameDialog::ask(this, QString::fromStdString(oldName));
    if (!name)
        return std::nullopt;
    return name->toStdString();
}

// ---- build

void ZelkorIDE::build()
{
    project::BuildTools tools{programFolder_, settings_.preprocessorRelativeFp, settings_.compilerRelativeFp};
    project::BuildCommand(project_, tools, preprocessed_, *this);
    updateActions();
}

void ZelkorIDE::append(std::string_view text)
{
    QTextCursor cursor = cmpMsg_->textCursor();
    cursor.movePosition(QTextCursor::End);
    QString t = QString::fromUtf8(text.data(), qsizetype(text.size()));
    t.remove('\r');
    cursor.insertText(t);
    cmpMsg_->setTextCursor(cursor);
    cmpMsg_->ensureCursorVisible();
    // Events other than user input are processed so the pane repaints during a long build without
    // the user being able to start other commands.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void ZelkorIDE::clearLog() { cmpMsg_->clear(); }

// Limited to 20 ms per call, and user input is excluded as in append.
void ZelkorIDE::processEvents() { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 20); }

void ZelkorIDE::preprocessorOutputChanged() { preprocessor_->showOutput(preprocessed_); }

void ZelkorIDE::handBuildFolder(const std::string &folder) { asmIde_->setFolder(QString::fromStdString(folder)); }

void ZelkorIDE::openProjectEntry(size_t index) { setListCursor(index); }

int ZelkorIDE::lineCount() const { return editor_->lines(); }

void ZelkorIDE::setCaretLine(int line)
{
    editor_->setCursorPosition(line, 0);
    editor_->ensureLineVisible(line);
    // The caret position is remembered so UpdateStatus keeps the break marker through the
    // cursorPositionChanged this move causes.
    markedCaret_ = editor_->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS);
}

void ZelkorIDE::setBreakMarker(int line) { editor_->setBreakMarker(line); }

// ---- settings and closing

project::WindowRect ZelkorIDE::windowRect() const
{
    QRect g = geometry();
    return {g.x(), g.y(), g.width(), g.height()};
}

void ZelkorIDE::placeWindow(const project::WindowRect &rect)
{
    // Sizes the window system cannot show fall back to the design size.
    int w = rect.width > 0 ? rect.width : 588;
    int h = rect.height > 0 ? rect.height : 520;
    // Only the size is checked; the position is used as stored.
    setGeometry(rect.x, rect.y, w, h);
}

void ZelkorIDE::closeEvent(QCloseEvent *event)
{
    project_.CloseProject();
    // If CloseProject leaves the project open, the window stays open and nothing is saved.
    if (project_.isOpen()) {
        event->ignore();
        return;
    }
    preprocessor_->close();
    asmIde_->hide();
    event->accept();
    // Settings are saved after the close is accepted, while windowRect still reports this window's
    // geometry.
    project::SaveSettings(settings_, *this);
}

}  // namespace zelkor::ui
