// Creating a project (with its template choice) and the commands of the
// project list: add new, add existing, rename, remove/delete, move up/down.
// Every change of the list rewrites the project file at once. The main window
// supplies the interactive parts through FileListUi.
#pragma once

#include "Project.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace zelkor::project {

// One file type of a selector as the user sees it: "Zelkor inc (*.zli)" with
// the patterns "*.zli"; several patterns are separated by ", " ("*.zlc, *.zli").
struct FileType {
    std::string description;
    std::string patterns;
    bool operator==(const FileType &) const = default;
};

// The single patterns of a type ("*.zlc, *.zli" -> "*.zlc", "*.zli").
std::vector<std::string> patternsOf(const FileType &type);

enum class SelectorMode { Open, Save };

// What a file selector returned: the chosen path and the folder it showed
// (which becomes CURRENTDIR); nothing when cancelled.
struct FileChoice {
    std::string path;
    std::string shownFolder;
};

// One entry of the template choice: the key the command looks up ("-" for
// EMPTY, else the template project file's full path) and the text shown.
struct TemplateEntry {
    std::string key;
    std::string shownText;
    bool operator==(const TemplateEntry &) const = default;
};

inline constexpr const char *kEmptyTemplateKey = "-";
inline constexpr const char *kEmptyTemplateText = "EMPTY";

// The main window's side of the commands.
class FileListUi {
public:
    virtual ~FileListUi() = default;

    // A modal file selector opening in `folder`; a Save selector asks itself
    // before an existing file is chosen.
    virtual std::optional<FileChoice> selectFile(SelectorMode mode, const std::string &title,
                                                 const std::vector<FileType> &types, const std::string &folder) = 0;
    // The "Select template" dialog over `entries`, starting on the first
    // (EMPTY): the chosen key, or nothing when cancelled.
    virtual std::optional<std::string> chooseTemplate(const std::vector<TemplateEntry> &entries) = 0;
    // The "Rename file" dialog with `name` holding `oldName`: its text on OK,
    // nothing otherwise.
    virtual std::optional<std::string> askNewName(const std::string &oldName) = 0;

    virtual void warning(const std::string &text) = 0;      // warning icon, "OK"
    virtual void information(const std::string &text) = 0;  // information icon, "OK"
    virtual bool confirm(const std::string &text) = 0;      // Yes/No; true for Yes

    // The editor tabs' keys, front to back.
    virtual std::vector<std::string> tabKeys() const = 0;
    // Closes tab `index`, running the tab-change handler (it offers to save a
    // modified file). Only called while more than one tab is open.
    virtual void closeTab(size_t index) = 0;
    // Gives tab `index` a new key; content and editor state stay.
    virtual void renameTab(size_t index, const std::string &key) = 0;
    // Puts the project list's cursor on entry `index` (which opens or
    // activates that file's tab).
    virtual void setListCursor(size_t index) = 0;
};

// The template choice: EMPTY, then every "*.zlkprj" directly inside each
// subfolder of programFolder + tempFolderRelativeFp, subfolders and files in
// name order. A missing root gives EMPTY alone.
std::vector<TemplateEntry> FillTemplateList(const std::string &programFolder, const std::string &tempFolderRelativeFp);

class FileListOps {
public:
    // `currentDir` is CURRENTDIR: every selector opens there and it takes the
    // folder a selector showed when the user confirms a choice.
    FileListOps(Project &project, FileListUi &ui, std::string &currentDir);

    // "New project": selector, CloseProject, template choice, then an empty
    // project file or a copy of the chosen template's folder, then LoadProject.
    void NewProject(const std::string &programFolder, const std::string &tempFolderRelativeFp);
    void AddNewFile();
    void AddExistingFile();
    // The rest act on the project list's current entry and do nothing when
    // there is none (or it is out of range) or no project is open.
    void RenameFile(std::optional<size_t> current);
    // "Remove" passes deleting = false, "Delete" passes true.
    void RemoveFile(std::optional<size_t> current, bool deleting);
    void MoveFileUp(std::optional<size_t> current);
    void MoveFileDown(std::optional<size_t> current);

    // The selectors' file types.
    static const std::vector<FileType> &projectTypes();
    static const std::vector<FileType> &newFileTypes();
    static const std::vector<FileType> &existingFileTypes();

private:
    bool validEntry(std::optional<size_t> current) const;
    bool copyTemplate(const std::string &templateProject, const std::string &newPath);
    void moveFile(size_t from, size_t to);

    Project &project_;
    FileListUi &ui_;
    std::string &currentDir_;
};

}  // namespace zelkor::project
