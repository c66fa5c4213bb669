// The main window: editor tabs with their saved states, the save questions,
// the menus' enabling, a build through the real tools and the settings at exit.
#include "AsmIDE.h"
#include "CodeEditorZelkor.h"
#include "PreprocessorWindow.h"
#include "ZelkorIDE.h"
#include "ui/ScriptedDialogs.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace zelkor::ui {
namespace {

using test::ScriptedDialogs;

// Runs the whole main window against a scratch directory. SetUp makes a temporary folder current,
// so the settings file ZelkorIDE.ini is written there, then builds and shows a ZelkorIDE wired to
// ScriptedDialogs, which answers questions from a queue and records the texts shown. copyBlinky
// copies the example project in, and the helpers select list rows, type through Scintilla, read
// status labels and recompute the actions' enabling before each check. readAll returns
// "<unreadable>" when a file can't be opened, so a missing file fails comparisons instead of
// matching empty data.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        oldDir = QDir::currentPath();
        // Set before the IDE is constructed, because the window writes its settings file as soon
        // as it starts.
        QDir::setCurrent(tmp.path());  // the settings file lands here
        ide = std::make_unique<ZelkorIDE>(dialogs);
        ide->resize(700, 560);
        ide->show();
        QCoreApplication::processEvents();
    }
    void TearDown() override
    {
        // The window is destroyed before the old directory is restored, so anything it writes
        // while closing still lands in the temporary folder.
        ide.reset();
        QDir::setCurrent(oldDir);
    }

    // A copy of the blinky example: main.zlc, board.zli, blinky.esc.
    QString copyBlinky()
    {
        QDir src(ZLK_EXAMPLES_DIR "/blinky");
        QDir(tmp.path()).mkpath("proj");
        // Copies every file in the example folder, not only the three project files.
        for (const QString &name : src.entryList(QDir::Files))
            QFile::copy(src.filePath(name), tmp.filePath("proj/" + name));
        return tmp.filePath("proj/blinky.zlkprj");
    }
    void openBlinky()
    {
        ide->openProject(copyBlinky().toStdString());
        // ASSERT in a void helper only returns from the helper, so the calling test carries on.
        ASSERT_EQ(ide->project().files().size(), 3u);
    }
    void select(int row)
    {
        ide->setListCursor(size_t(row));
        QCoreApplication::processEvents();  // the deferred list selection
    }
    // The ASM IDE, a child window, has labels of the same names.
    QString label(const char *name) { return ide->centralWidget()->findChild<QLabel *>(name)->text(); }
    // SCI_REPLACESEL inserts at the caret, replacing any selection, much as typing does, so the
    // window's change tracking sees an edit.
    void type(const char *text) { ide->editor().SendScintilla(QsciScintillaBase::SCI_REPLACESEL, text); }
    long sci(unsigned int msg) { return ide->editor().SendScintilla(msg); }
    bool enabled(const char *action)
    {
        // Enabling is recomputed first, so the result reflects the current state rather than the
        // last update.
        ide->updateActions();
        return ide->action(action)->isEnabled();
    }

    QTemporaryDir tmp;
    QString oldDir;
    ScriptedDialogs dialogs;
    std::unique_ptr<ZelkorIDE> ide;
};

TEST_F(MainWindowTest, StartsWithOnePlaceholderTabAndADisabledEditor)
{
    EXPECT_EQ(ide->tabs().count(), 1);
    EXPECT_EQ(ide->tabKeys(), std::vector<std::string>{""});
    EXPECT_FALSE(ide->editor().isEnabled());
    EXPECT_EQ(ide->windowTitle(), "Zelkor Editor");
    EXPECT_EQ(label("cursorLocation"), " Ln 1, Col 1");
    EXPECT_EQ(label("isDirty"), "");
    for (const char *name : {"projectList", "cmpMsg", "editor", "tabs", "cursorLocation", "isDirty", "status", "menuBar"})
        EXPECT_NE(ide->findChild<QWidget *>(name), nullptr) << name;
    // First start: the settings file is written at once with its eight lines.
    EXPECT_EQ(readAll(tmp.filePath("ZelkorIDE.ini")).count("\r\n"), 8);
}

TEST_F(MainWindowTest, SwitchingTabsKeepsEachFilesTextCaretSelectionScrollAndUndo)
{
    openBlinky();
    select(0);
    EXPECT_EQ(ide->currentFile(), "main.zlc");
    EXPECT_TRUE(ide->editor().isEnabled());
    EXPECT_EQ(ide->windowTitle(), "Zelkor Editor (blinky.zlkprj) - main.zlc");
    const QString original = ide->editor().text();
    ide->editor().setCursorPosition(2, 0);
    type("int added;\r\n");
    const QString edited = ide->editor().text();
    ide->editor().setSelection(3, 1, 3, 4);  // anchor line 3 col 1, caret line 3 col 4
    ide->editor().SendScintilla(QsciScintillaBase::SCI_SETFIRSTVISIBLELINE, 2UL);
    const long caret = sci(QsciScintillaBase::SCI_GETCURRENTPOS);
    const long anchor = sci(QsciScintillaBase::SCI_GETANCHOR);
    const long first = sci(QsciScintillaBase::SCI_GETFIRSTVISIBLELINE);
    // Caret and anchor must differ, or restoring a collapsed selection would pass the later checks
    // unnoticed.
    ASSERT_NE(caret, anchor);
    QCoreApplication::processEvents();  // the editor reports its changes when it updates
    EXPECT_EQ(label("isDirty"), "MODIF");

    select(1);
    EXPECT_EQ(ide->currentFile(), "board.zli");
    EXPECT_TRUE(ide->editor().text().startsWith("// Board support"));
    EXPECT_EQ(label("isDirty"), "");
    // Showing a second file opens a tab for it and keeps the first.
    EXPECT_EQ(ide->tabs().count(), 2);

    select(0);
    EXPECT_EQ(ide->editor().text(), edited);
    EXPECT_EQ(sci(QsciScintillaBase::SCI_GETCURRENTPOS), caret);
    EXPECT_EQ(sci(QsciScintillaBase::SCI_GETANCHOR), anchor);
    EXPECT_EQ(sci(QsciScintillaBase::SCI_GETFIRSTVISIBLELINE), first);
    EXPECT_EQ(label("isDirty"), "MODIF");
    // The trailing '*' marks the shown file as modified.
    EXPECT_EQ(ide->windowTitle(), "Zelkor Editor (blinky.zlkprj) - main.zlc*");
    ASSERT_TRUE(ide->editor().isUndoAvailable());
    ide->editor().undo();
    EXPECT_EQ(ide->editor().text(), original);
    EXPECT_EQ(readAll(tmp.filePath("proj/main.zlc")), original.toUtf8());  // nothing written

    // Highlighting follows the extension of the shown file.
    EXPECT_EQ(ide->editor().highlightMode(), CodeEditorZelkor::HighlightMode::VmLanguage);
    select(2);
    EXPECT_EQ(ide->editor().highlightMode(), CodeEditorZelkor::HighlightMode::Script);
}

TEST_F(MainWindowTest, ClosingAModifiedTabAsksAndNoReloadsTheDiskText)
{
    openBlinky();
    select(1);
    type("garbage ");
    select(0);
    ASSERT_TRUE(ide->project().files()[1].modified);
    // The answer is queued before closeTab, whose single question takes it.
    dialogs.answers.push_back(Answer::No);
    const auto keys = ide->tabKeys();
    // The tab index is looked up by key, since tab order need not follow list rows.
    ide->closeTab(size_t(std::find(keys.begin(), keys.end(), "board.zli") - keys.begin()));
    EXPECT_EQ(ide->tabKeys(), std::vector<std::string>{"main.zlc"});
    ASSERT_EQ(dialogs.count(ScriptedDialogs::Kind::Question), 1u);
    EXPECT_EQ(dialogs.last(ScriptedDialogs::Kind::Question)->text,
              "File board.zli not saved yet. Save (yes) or discard (no)?");
    EXPECT_FALSE(ide->project().files()[1].modified);
    // Discarding resets the project's copy of the text to what is on disk.
    EXPECT_EQ(QByteArray::fromStdString(ide->project().files()[1].text), readAll(tmp.filePath("proj/board.zli")));
    // Opening it again shows the disk text.
    select(1);
    EXPECT_TRUE(ide->editor().text().startsWith("// Board support"));
    EXPECT_EQ(label("isDirty"), "");
}

TEST_F(MainWindowTest, SaveWritesOnlyWhenTheSelectedEntryIsTheActiveTab)
{
    openBlinky();
    select(0);
    type("// edited\r\n");
    select(1);
    // The list's cursor back on main.zlc while board.zli's tab stays active.
    ide->projectList().blockSignals(true);
    ide->projectList().setCurrentRow(0);
    ide->projectList().blockSignals(false);
    const QByteArray disk = readAll(tmp.filePath("proj/main.zlc"));
    // List row and active tab differ here, so nothing may be written.
    ide->SaveCurrentFile();
    EXPECT_EQ(readAll(tmp.filePath("proj/main.zlc")), disk);

    select(0);
    ide->action("save")->trigger();
    // Saved text ends its lines in CR LF.
    QByteArray crlf = disk;
    crlf.replace("\n", "\r\n");
    EXPECT_EQ(readAll(tmp.filePath("proj/main.zlc")), "// edited\r\n" + crlf);
    EXPECT_EQ(label("isDirty"), "");
    EXPECT_FALSE(ide->project().files()[0].modified);
}

TEST_F(MainWindowTest, AFailedSaveWarnsAndKeepsTheFileModified)
{
    openBlinky();
    select(0);
    type("// edited\r\n");
    // A path into a folder that doesn't exist makes the write fail.
    ide->project().file(0).path = tmp.filePath("no-such-folder/main.zlc").toStdString();
    ide->SaveCurrentFile();
    EXPECT_EQ(dialogs.texts(ScriptedDialogs::Kind::Warning), QStringList{"Error saving file!"});
    EXPECT_EQ(label("isDirty"), "MODIF");
    EXPECT_TRUE(ide->project().files()[0].modified);
    EXPECT_TRUE(ide->editor().text().startsWith("// edited"));
}

TEST_F(MainWindowTest, EnablingRulesOfTheMenus)
{
    for (const char *name : {"undo", "redo", "cut", "copy", "paste", "find", "replace", "findNext", "findPrevious", "save",
                             "closeProject", "editKeywords", "addNewFile", "rename", "moveUp", "moveDown"})
        EXPECT_FALSE(enabled(name)) << name;
    for (const char *name : {"newProject", "openProject", "exit", "build", "run"})
        EXPECT_TRUE(enabled(name)) << name;
    openBlinky();
    EXPECT_TRUE(enabled("closeProject"));
    EXPECT_TRUE(enabled("addNewFile"));
    select(0);
    EXPECT_TRUE(enabled("cut"));
    // Row 0 can't move up and row 2, the last of three, can't move down.
    EXPECT_FALSE(enabled("moveUp"));
    EXPECT_TRUE(enabled("moveDown"));
    select(2);
    EXPECT_TRUE(enabled("moveUp"));
    EXPECT_FALSE(enabled("moveDown"));
    // The Edit items act through the editor's own keys; the View items toggle their windows.
    const QString before = ide->editor().text();
    type("x");
    ide->action("undo")->trigger();
    EXPECT_EQ(ide->editor().text(), before);
    ide->action("viewPreprocessor")->trigger();
    EXPECT_TRUE(ide->preprocessorWindow().isVisible());
    ide->updateActions();
    EXPECT_TRUE(ide->action("viewPreprocessor")->isChecked());
    ide->action("viewPreprocessor")->trigger();
    EXPECT_FALSE(ide->preprocessorWindow().isVisible());
    // A tab whose file left the list closes from the tab bar's menu.
    ide->renameTab(0, "gone.zlc");
    ide->closeForeignTabs();
    EXPECT_EQ(ide->tabKeys(), std::vector<std::string>{"blinky.esc"});
    EXPECT_EQ(ide->currentFile(), "blinky.esc");
    ide->action("closeProject")->trigger();
    EXPECT_EQ(ide->tabKeys(), std::vector<std::string>{""});
    EXPECT_FALSE(ide->editor().isEnabled());
    EXPECT_EQ(ide->projectList().count(), 0);
    EXPECT_EQ(ide->windowTitle(), "Zelkor Editor");
}

TEST_F(MainWindowTest, BuildLogsCodeSpaceAndHandsTheBuildFolderToTheAsmIde)
{
    openBlinky();
    ide->action("build")->trigger();
    const QString log = ide->findChild<QPlainTextEdit *>("cmpMsg")->toPlainText();
    EXPECT_TRUE(log.contains("Code space utilization: ")) << log.toStdString();
    EXPECT_FALSE(log.contains("Build failed.")) << log.toStdString();
    // Both sides are canonicalised, so a temporary folder reached through a link still compares
    // equal.
    EXPECT_EQ(QDir(ide->asmIDE().fileFolder()).canonicalPath(), QDir(tmp.filePath("proj/build")).canonicalPath());
    EXPECT_GT(ide->preprocessorWindow().display().lines(), 1);
    // Hovering the annotation column names the line marker of the line under the pointer.
    PreprocessorWindow &pre = ide->preprocessorWindow();
    pre.show();
    QCoreApplication::processEvents();
    CodeEditorZelkor &display = pre.display();
    const int y = int(display.SendScintilla(QsciScintillaBase::SCI_POINTYFROMPOSITION, 0UL, 0L)) + 2;
    // x = 3 lies at the left edge, where the annotation column is hovered.
    EXPECT_TRUE(pre.annotationAt(QPoint(3, y)).startsWith("# 0 \"main.zlc\"")) << pre.annotationAt(QPoint(3, y)).toStdString();
    // Past the first three margins the pointer is over text, where no annotation is reported.
    const int textX = display.marginWidth(0) + display.marginWidth(1) + display.marginWidth(2) + 5;
    EXPECT_EQ(pre.annotationAt(QPoint(textX, y)), "");
    // Screenshots are taken only when the environment variable names a file.
    if (qEnvironmentVariableIsSet("ZLK_MAIN_SHOT")) {
        select(0);
        ide->grab().save(qEnvironmentVariable("ZLK_MAIN_SHOT"));
        ide->preprocessorWindow().show();
        ide->preprocessorWindow().grab().save(qEnvironmentVariable("ZLK_MAIN_SHOT") + ".pre.png");
    }
}

TEST_F(MainWindowTest, CompilerErrorInAnIncludeFileOpensItsTabAtTheMarkedLine)
{
    const QString project = copyBlinky();
    QFile board(tmp.filePath("proj/board.zli"));
    ASSERT_TRUE(board.open(QIODevice::Append));
    board.write("int int;\r\n");  // line 21 of the file
    board.close();
    ide->openProject(project.toStdString());
    select(0);
    ide->action("build")->trigger();
    const QString log = ide->findChild<QPlainTextEdit *>("cmpMsg")->toPlainText();
    EXPECT_TRUE(log.contains("Build failed.")) << log.toStdString();
    EXPECT_EQ(ide->currentFile(), "board.zli");
    EXPECT_EQ(ide->tabKeys()[size_t(ide->tabs().currentIndex())], "board.zli");
    int line = -1, column = -1;
    ide->editor().getCursorPosition(&line, &column);
    EXPECT_EQ(line, 20);
    EXPECT_TRUE(ide->editor().hasBreakMarker(20));
    const long first = sci(QsciScintillaBase::SCI_GETFIRSTVISIBLELINE);
    const long shown = sci(QsciScintillaBase::SCI_LINESONSCREEN);
    // The marked line falls within the visible lines first to first + shown - 1.
    EXPECT_LE(first, 20);
    EXPECT_LT(20, first + shown);
    // The next caret move clears the mark.
    ide->editor().setCursorPosition(0, 0);
    EXPECT_FALSE(ide->editor().hasBreakMarker(20));
}

TEST_F(MainWindowTest, ExitClosesTheProjectAndWritesTheSettings)
{
    openBlinky();
    // Removed first, so the file read after exit must have been written by exit.
    QFile::remove(tmp.filePath("ZelkorIDE.ini"));
    ide->setGeometry(30, 40, 640, 500);
    ide->action("exit")->trigger();
    EXPECT_FALSE(ide->project().isOpen());
    EXPECT_FALSE(ide->isVisible());
    const QByteArray ini = readAll(tmp.filePath("ZelkorIDE.ini"));
    // The geometry set just before exit is the one saved: width 640, height 500.
    EXPECT_TRUE(ini.contains("\r\nWINDOW_WIDTH = 640\r\nWINDOW_HEIGHT = 500\r\n")) << ini.toStdString();
    EXPECT_EQ(ini.count("\r\n"), 8);
}

}  // namespace
}  // namespace zelkor::ui
