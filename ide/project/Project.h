// The project model: the project file's path, its target description and its
// ordered list of files, with loading, saving and closing. The main window
// holds one Project; windows reach it through the two interfaces below.
#pragma once

#include "TargetDescription.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zelkor::project {

// One file of the project with the editor state kept while its tab is not shown.
struct ProjectFile {
    std::string text;  // content as held in memory (may differ from the disk)
    std::string path;  // full path on disk
    std::string displayName;  // the key of the file in the list, the tabs, the log and the project file
    int caret = 0;
    int scrollX = 0, scrollY = 0;
    bool hasSelection = false;
    int selectionAnchor = 0, selectionEnd = 0;
    bool modified = false;
    // The editor's undo list, redo list and undo serial number. Only the
    // editor knows their form: it stores whatever it needs to restore them
    // (for example its own document object) and casts it back. Empty: none.
    std::shared_ptr<void> undo;
};

// The modal warning boxes of the project operations (warning icon, one "OK").
class ProjectDialogs {
public:
    virtual ~ProjectDialogs() = default;
    virtual void warning(const std::string &text) = 0;
};

// What the main window does when the model changes. Every hook has a do-nothing
// default, so a console program or a test overrides only what it watches.
class ProjectView {
public:
    virtual ~ProjectView() = default;
    // A record was appended: add its projectList entry (display name, file-type icon).
    virtual void fileAdded(size_t /*index*/) {}
    // Record `index` was removed: remove its projectList entry.
    virtual void fileRemoved(size_t /*index*/) {}
    // Record `index` got a new path and display name: rename its entry (the icon stays).
    virtual void fileRenamed(size_t /*index*/) {}
    // Records `a` and `b` were exchanged: exchange their entries.
    virtual void filesSwapped(size_t /*a*/, size_t /*b*/) {}
    // All records are about to be removed: empty projectList.
    virtual void filesCleared() {}
    // CloseProject step 1, before the records go: add the placeholder tab and
    // close the tabs at the front until one remains, running the tab-change
    // handler (which stores editor states and asks about unsaved files).
    virtual void closeTabsForProjectClose() {}
    // CloseProject step 3, after the records went: close the tabs at the front
    // until one remains and give it the empty key.
    virtual void keepOnlyPlaceholderTab() {}
    // CloseProject step 5, the last: run the tab-change handler on the
    // placeholder tab (it empties and disables the editor).
    virtual void placeholderTabShown() {}
    // The editor's project keyword list (ApplyProjectKeywords; cleared on close).
    virtual void applyProjectKeywords(const std::vector<std::string> & /*keywords*/) {}
    // The ASM IDE's copy of the target, assigned on every load.
    virtual void assignTarget(const TargetDescription & /*target*/) {}
    // The ASM IDE's test script: a full path, or empty for none.
    virtual void setTestScript(const std::string & /*path*/) {}
};

class Project {
public:
    explicit Project(ProjectDialogs &dialogs, ProjectView *view = nullptr);
    Project(const Project &) = delete;
    Project &operator=(const Project &) = delete;

    bool isOpen() const { return !path_.empty(); }
    const std::string &path() const { return path_; }
    TargetDescription &target() { return target_; }
    const TargetDescription &target() const { return target_; }
    const std::vector<ProjectFile> &files() const { return files_; }
    // Editor state and text are written back by the tab handling.
    ProjectFile &file(size_t index) { return files_.at(index); }
    // The test script chosen by the last SelectTestScript ("" for none).
    const std::string &testScript() const { return testScript_; }

    void LoadProject(const std::string &path);
    // Writes the model to the project path; nothing when no project is open.
    // A failed write shows "Error: Could not save project file!" and leaves the file as it was.
    void SaveProject();
    void CloseProject();
    // The "Open project" command after its file selector: `chosen` is the
    // path picked ("" when cancelled), `shownFolder` the folder the selector
    // showed, which becomes `currentDir` (CURRENTDIR) when the project opens.
    void OpenProject(const std::string &chosen, const std::string &shownFolder, std::string &currentDir);
    void AddProjectFile(const std::string &path);
    // File-list changes; each tells the view. Indexes must be valid.
    void renameFile(size_t index, const std::string &path, const std::string &displayName);
    void removeFile(size_t index);
    void swapFiles(size_t a, size_t b);
    std::string ResolveProjectItemPath(const std::string &value) const;
    // The file name alone when the file lies in the project file's folder, else the full path.
    std::string DisplayName(const std::string &path) const;
    void SelectTestScript();
    void ApplyProjectKeywords();
    // "Edit project keywords" after its dialog was confirmed with `text`.
    void EditProjectKeywords(std::string_view text);

    // The project file's content for the current model.
    std::string projectFileText() const;

private:
    ProjectDialogs &dialogs_;
    ProjectView nullView_;
    ProjectView &view_;  // the given view or nullView_
    std::string path_;
    TargetDescription target_;
    std::vector<ProjectFile> files_;
    std::string testScript_;
};

// The text of the keyword dialog: the keywords joined by CR LF.
std::string keywordDialogText(const std::vector<std::string> &keywords);
// The keywords of the dialog's text: white space separates them, empty
// pieces drop out, duplicates stay.
std::vector<std::string> keywordsFromDialogText(std::string_view text);

}  // namespace zelkor::project
