// The workbench's main window: the project list, the source editor behind its
// tabs, the build log, the menus; it owns the settings, the project, the
// Preprocessor output window and the one ASM IDE of the process.
#pragma once

#include "Build.h"
#include "FileListOps.h"
#include "Project.h"
#include "Settings.h"

#include <QMainWindow>

#include <functional>
#include <map>
#include <memory>
#include <optional>

class QAction;
class QLabel;
class QListWidget;
class QMenu;
class QPlainTextEdit;
class QTabBar;

namespace zelkor::ui {

class AsmIDE;
class CodeEditorZelkor;
class PreprocessorWindow;
class UiDialogs;

class ZelkorIDE : public QMainWindow,
                  public project::ProjectDialogs,
                  public project::ProjectView,
                  public project::FileListUi,
                  public project::BuildHost,
                  public project::SettingsWindow {
    Q_OBJECT
public:
    // `dialogs` answers every message box and file selector; it must outlive
    // the window. `programFolder` (ending in a separator) is where the tools
    // and templates are found; empty: the folder of the running program.
    explicit ZelkorIDE(UiDialogs &dialogs, const QString &programFolder = {}, QWidget *parent = nullptr);
    ~ZelkorIDE() override;

    // Commands.
    void openProject(const std::string &path);  // close the current one, load this one
    void OpenEntryTab(const std::string &displayName);
    void OnTabChange(bool force);
    void SaveCurrentFile();
    void UpdateStatus();
    void UpdateTitle();
    void build();
    void closeProjectCommand();
    void editProjectKeywords();
    void updateActions();
    // Closes tab `index` as the tab bar's close button does.
    void closeTab(size_t index) override;
    // The tab bar's menu: closes the tabs whose key names no project file.
    void closeForeignTabs();

    // The keyword dialog; tests replace it.
    std::function<std::optional<QString>(const QString &)> keywordPrompt;

    project::Project &project() { return project_; }
    project::Settings &settings() { return settings_; }
    CodeEditorZelkor &editor() { return *editor_; }
    QTabBar &tabs() { return *tabs_; }
    QListWidget &projectList() { return *projectList_; }
    PreprocessorWindow &preprocessorWindow() { return *preprocessor_; }
    AsmIDE &asmIDE() { return *asmIde_; }
    const std::string &currentFile() const { return currentFile_; }
    // The editor's dirty flag: set when its file was modified before it was shown or since.
    bool dirty() const;
    QAction *action(const QString &objectName) const;
    const project::PreprocessorOutput &preprocessed() const { return preprocessed_; }

    // project::SettingsWindow
    project::WindowRect windowRect() const override;
    void placeWindow(const project::WindowRect &rect) override;

    // project::FileListUi
    std::optional<project::FileChoice> selectFile(project::SelectorMode mode, const std::string &title,
                                                  const std::vector<project::FileType> &types,
                                                  const std::string &folder) override;
    std::optional<std::string> chooseTemplate(const std::vector<project::TemplateEntry> &entries) override;
    std::optional<std::string> askNewName(const std::string &oldName) override;
    void warning(const std::string &text) override;
    void information(const std::string &text) override;
    bool confirm(const std::string &text) override;
    std::vector<std::string> tabKeys() const override;
    void renameTab(size_t index, const std::string &key) override;
    void setListCursor(size_t index) override;

    // project::ProjectView
    void fileAdded(size_t index) override;
    void filesCleared() override;
    void closeTabsForProjectClose() override;
    void keepOnlyPlaceholderTab() override;
    void placeholderTabShown() override;
    void applyProjectKeywords(const std::vector<std::string> &keywords) override;
    void assignTarget(const TargetDescription &target) override;
    void setTestScript(const std::string &path) override;

    // project::BuildHost
    void append(std::string_view text) override;
    void clearLog() override;
    void processEvents() override;
    void preprocessorOutputChanged() override;
    void handBuildFolder(const std::string &folder) override;
    void openProjectEntry(size_t index) override;
    int lineCount() const override;
    void setCaretLine(int line) override;
    void setBreakMarker(int line) override;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void buildMenus();
    void sendKey(int key, Qt::KeyboardModifiers modifiers);
    std::optional<size_t> selectedEntry() const;
    std::optional<size_t> entryNamed(const std::string &displayName) const;
    int tabNamed(const std::string &key) const;
    std::string tabKey(int index) const;
    void addTab(const std::string &key);
    void removeTab(int index);
    void storeEditorState(project::ProjectFile &file);
    void loadEditorState(project::ProjectFile &file, const std::string &key);
    void showEmptyDocument();
    void askAboutClosedFiles();
    bool writeFile(project::ProjectFile &file);
    void onListRow(int row);
    void showListMenu(const QPoint &pos);

    UiDialogs &dialogs_;
    std::string programFolder_;
    project::Settings settings_;
    project::Project project_;
    project::FileListOps fileOps_;
    project::PreprocessorOutput preprocessed_;
    std::string currentFile_;
    bool dirty_ = false;    // modified when the file was loaded into the editor
    long markedCaret_ = -1;  // caret position of the last error mark
    bool loading_ = false;  // the program changes the editor: no dirty mark
    bool tabOp_ = false;    // the program changes the tabs: no tab notification

    QListWidget *projectList_;
    QTabBar *tabs_;
    CodeEditorZelkor *editor_;
    QLabel *cursorLocation_;
    QLabel *isDirty_;
    QLabel *status_;
    QPlainTextEdit *cmpMsg_;
    QMenu *listMenu_;
    std::map<QString, QAction *> actions_;
    PreprocessorWindow *preprocessor_;
    AsmIDE *asmIde_;
};

}  // namespace zelkor::ui
