/*
 * Carries out new-project creation and the project-list commands, using a FileListUi for every
 * interactive step and a Project for the list itself. Each command that changes the list ends in
 * SaveProject, so the project file on disk follows every add, rename, removal and move. Selectors
 * open in the shared currentDir_ string, which takes the selector's shown folder only once a
 * choice has passed its first checks. Templates are found on disk by FillTemplateList and copied
 * one file at a time through readRegularFile and replaceFile. File names are compared in ASCII
 * lower case throughout.
 */
#include "FileListOps.h"

#include "FileRead.h"
#include "FileReplace.h"
#include "PathText.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace zelkor::project {

namespace fs = std::filesystem;

namespace {

#ifdef _WIN32
// Appended by FillTemplateList between the parts of the template root and after each subfolder
// name.
constexpr char kSeparator = '\\';
#else
constexpr char kSeparator = '/';
#endif

// Either separator counts, so a root that already ends in '/' on Windows gets no second separator.
bool endsWithSeparator(const std::string &path)
{
    return !path.empty() && (path.back() == '/' || path.back() == '\\');
}

// The error_code overload turns a missing or unreadable path into false instead of an exception.
bool isRegularFile(const std::string &path)
{
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

// Anything at `path`, a dangling link included: renaming onto it would replace it.
bool entryExists(const std::string &path)
{
    std::error_code ec;
    // symlink_status looks at a link itself, so a link to nothing still counts as present; a
    // status that cannot be read gives false.
    return fs::exists(fs::symlink_status(path, ec));
}

// The names of the entries of `folder` that are (or are not) folders, in name
// order; nothing when the folder cannot be listed.
std::optional<std::vector<std::string>> namesIn(const std::string &folder, bool folders)
{
    std::error_code ec;
    // A folder that cannot be opened sets ec here instead of throwing.
    fs::directory_iterator it(folder, ec);
    if (ec)
        return std::nullopt;
    std::vector<std::string> names;
    // increment(ec) ends the loop on a failure part way through, and the check below then drops
    // the whole partial listing.
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        std::error_code typeError;
        // An entry whose type cannot be read counts as not a folder. is_directory follows links,
        // so a link to a folder is listed as a folder.
        if (it->is_directory(typeError) == folders)
            names.push_back(it->path().filename().string());
    }
    if (ec)
        return std::nullopt;
    // Plain byte order, so upper case sorts first: "B.zlkprj" comes before "a.zlkprj".
    std::sort(names.begin(), names.end());
    return names;
}

// The first tab whose key is `key`.
std::optional<size_t> tabWithKey(const std::vector<std::string> &keys, const std::string &key)
{
    // Linear search; when two tabs share a key, the one nearer the front is returned.
    auto it = std::find(keys.begin(), keys.end(), key);
    if (it == keys.end())
        return std::nullopt;
    return static_cast<size_t>(it - keys.begin());
}

}  // namespace

// Splits at commas and trims spaces (not tabs) from each piece; blank pieces are dropped. The loop
// runs while start <= size so the piece after the last comma is read; start then becomes size + 1.
// Example: "*.zlc, *.zli" gives "*.zlc" and " *.zli", trimmed to "*.zli". "" gives no patterns and
// "a,,b" gives two.
std::vector<std::string> patternsOf(const FileType &type)
{
    std::vector<std::string> patterns;
    size_t start = 0;
    while (start <= type.patterns.size()) {
        size_t comma = type.patterns.find(',', start);
        if (comma == std::string::npos)
            comma = type.patterns.size();
        std::string piece = type.patterns.substr(start, comma - start);
        size_t first = piece.find_first_not_of(' ');
        if (first != std::string::npos)
            patterns.push_back(piece.substr(first, piece.find_last_not_of(' ') - first + 1));
        start = comma + 1;
    }
    return patterns;
}

std::vector<TemplateEntry> FillTemplateList(const std::string &programFolder, const std::string &tempFolderRelativeFp)
{
    // EMPTY is always first, so the dialog's starting entry exists even when no template is found.
    std::vector<TemplateEntry> entries{{kEmptyTemplateKey, kEmptyTemplateText}};
    std::string root = programFolder;
    // A separator goes only between non-empty parts. Example: "C:\Zk" and "templates" give
    // "C:\Zk\templates\", while an empty programFolder leaves the relative part alone.
    if (!root.empty() && !endsWithSeparator(root))
        root += kSeparator;
    root += tempFolderRelativeFp;
    if (!root.empty() && !endsWithSeparator(root))
        root += kSeparator;

    std::optional<std::vector<std::string>> subfolders = namesIn(root, true);
    // A root that cannot be listed yields EMPTY alone.
    if (!subfolders)
        return entries;
    for (const std::string &name : *subfolders) {
        std::string folder = root + name + kSeparator;
        // A subfolder that cannot be listed adds nothing. The extension is lower-cased, so
        // ".ZLKPRJ" also matches; the key is the full path and the shown text is the name without
        // its extension.
        for (const std::string &file : namesIn(folder, false).value_or(std::vector<std::string>{}))
            if (lowerAscii(extensionOf(file)) == ".zlkprj")
                entries.push_back({folder + file, titleOf(file)});
    }
    return entries;
}

FileListOps::FileListOps(Project &project, FileListUi &ui, std::string &currentDir)
    : project_(project), ui_(ui), currentDir_(currentDir)
{
}

const std::vector<FileType> &FileListOps::projectTypes()
{
    // Function-local statics are built once on first use, so the returned references stay valid
    // for the whole run.
    static const std::vector<FileType> types{{"Zelkor project (*.zlkprj)", "*.zlkprj"}};
    return types;
}

const std::vector<FileType> &FileListOps::newFileTypes()
{
    static const std::vector<FileType> types{{"Zelkor main (*.zlc)", "*.zlc"},
                                             {"Zelkor inc (*.zli)", "*.zli"},
                                             {"ESC test script file (*.esc)", "*.esc"},
                                             {"All files", "*.*"}};
    return types;
}

const std::vector<FileType> &FileListOps::existingFileTypes()
{
    static const std::vector<FileType> types{{"Zelkor main/inc (*.zlc, *.zli)", "*.zlc, *.zli"},
                                             {"ESC test script file (*.esc)", "*.esc"},
                                             {"All files", "*.*"}};
    return types;
}

void FileListOps::NewProject(const std::string &programFolder, const std::string &tempFolderRelativeFp)
{
    std::optional<FileChoice> choice =
        ui_.selectFile(SelectorMode::Save, "Create new project...", projectTypes(), currentDir_);
    // Cancelling or an empty path changes nothing, and the open project stays open.
    if (!choice || choice->path.empty())
        return;
    // The old project is closed before the template is chosen, so cancelling the template
    // afterwards leaves no project open and no file created.
    project_.CloseProject();
    currentDir_ = choice->shownFolder;
    const std::string newPath = choice->path;

    std::vector<TemplateEntry> entries = FillTemplateList(programFolder, tempFolderRelativeFp);
    std::optional<std::string> key = ui_.chooseTemplate(entries);
    if (!key)
        return;
    // A key that matches no listed entry is refused with a warning.
    if (std::none_of(entries.begin(), entries.end(), [&](const TemplateEntry &e) { return e.key == *key; })) {
        ui_.warning("Error: no template was selected!");
        return;
    }
    if (*key == kEmptyTemplateKey) {
        std::string error;
        // The EMPTY template writes a zero-byte project file, in which LoadProject then finds no
        // keys.
        if (!files::replaceFile(newPath, "", error)) {
            ui_.warning("Error: could not create project file!");
            return;
        }
    } else if (!copyTemplate(*key, newPath)) {
        return;
    }
    project_.LoadProject(newPath);
}

// Copies every file beside `templateProject` into the new project's folder,
// the template project file itself under the new project's name. Stops at the
// first failure; what was copied stays.
bool FileListOps::copyTemplate(const std::string &templateProject, const std::string &newPath)
{
    const std::string sourceFolder = folderOf(templateProject);
    const std::string destinationFolder = folderOf(newPath);
    // Lower-cased so the project file is found in the listing whatever its case.
    const std::string projectName = lowerAscii(fileNameOf(templateProject));

    // Only entries that are not folders are listed, so subfolders of a template are not copied.
    std::optional<std::vector<std::string>> names = namesIn(sourceFolder, false);
    // The template vanished since the list was filled: its project file cannot be copied.
    if (!names || std::none_of(names->begin(), names->end(),
                               [&](const std::string &n) { return lowerAscii(n) == projectName; })) {
        ui_.warning("Error: problem copying template project file " + fileNameOf(templateProject) + "!");
        return false;
    }
    for (const std::string &name : *names) {
        const bool isProject = lowerAscii(name) == projectName;
        // Files other than the project file keep their names in the new project's folder; they are
        // copied in the sorted name order.
        const std::string target = isProject ? newPath : destinationFolder + name;
        std::string error;
        std::optional<std::string> bytes = files::readRegularFile(sourceFolder + name, error);
        if (!bytes || !files::replaceFile(target, *bytes, error)) {
            ui_.warning(std::string(isProject ? "Error: problem copying template project file "
                                              : "Error: problem copying template file ") +
                        name + "!");
            return false;
        }
    }
    return true;
}

void FileListOps::AddNewFile()
{
    // Without an open project the command does nothing.
    if (!project_.isOpen())
        return;
    std::optional<FileChoice> choice = ui_.selectFile(SelectorMode::Save, "Add new file...", newFileTypes(), currentDir_);
    if (!choice || choice->path.empty())
        return;
    currentDir_ = choice->shownFolder;
    std::string error;
    // Writes zero bytes to the chosen path before adding it. The Save selector has already asked
    // about an existing file.
    if (!files::replaceFile(choice->path, "", error)) {
        ui_.warning("Error: could not create project file!");
        return;
    }
    project_.AddProjectFile(choice->path);
    project_.SaveProject();
}

void FileListOps::AddExistingFile()
{
    if (!project_.isOpen())
        return;
    std::optional<FileChoice> choice =
        ui_.selectFile(SelectorMode::Open, "Add existing file...", existingFileTypes(), currentDir_);
    if (!choice || choice->path.empty())
        return;
    // Checked before currentDir_ is updated, so a refused choice leaves currentDir_ as it was.
    if (!isRegularFile(choice->path)) {
        ui_.warning("Error: could not add existing file!");
        return;
    }
    currentDir_ = choice->shownFolder;
    // Names clash whatever their folders: the build and the tabs know files by name.
    const std::string name = lowerAscii(fileNameOf(choice->path));
    // Example: "lib\main.zlc" is refused when "src\Main.zlc" is already listed.
    for (const ProjectFile &file : project_.files())
        if (lowerAscii(fileNameOf(file.path)) == name) {
            ui_.warning("Error: item already in project!");
            return;
        }
    project_.AddProjectFile(choice->path);
    project_.SaveProject();
}

bool FileListOps::validEntry(std::optional<size_t> current) const
{
    // The short-circuit order means *current is read only when a project is open and current holds
    // a value.
    return project_.isOpen() && current && *current < project_.files().size();
}

void FileListOps::RenameFile(std::optional<size_t> current)
{
    if (!validEntry(current))
        return;
    const size_t index = *current;
    // Tabs are keyed by display name, so this old name is what finds the open tab below.
    const std::string oldName = project_.files()[index].displayName;
    std::optional<std::string> newName = ui_.askNewName(oldName);
    // The comparison is case-sensitive, so a name that differs only in case goes ahead.
    if (!newName || *newName == oldName)
        return;
    // A separator in the new name is refused, so a rename never moves the file to another folder.
    if (hasFolderPart(*newName)) {
        ui_.warning("Error: invalid file name!");
        return;
    }
    const std::string oldPath = project_.files()[index].path;
    const std::string newPath = folderOf(oldPath) + *newName;
    // Checked first because renaming onto an existing entry would replace it.
    if (entryExists(newPath)) {
        ui_.warning("Error: such a file already exists!");
        return;
    }
    std::error_code ec;
    // On failure neither the tab nor the list nor the project file is touched.
    fs::rename(oldPath, newPath, ec);
    if (ec) {
        ui_.warning("Error: could not rename file!");
        return;
    }
    // A file outside the project folder keeps its full path as its key, so
    // the project file still finds it.
    const std::string newKey = project_.DisplayName(newPath);
    // Only a tab open under the old name is renamed. The order is disk, tab, list, then project
    // file.
    if (std::optional<size_t> tab = tabWithKey(ui_.tabKeys(), oldName))
        ui_.renameTab(*tab, newKey);
    project_.renameFile(index, newPath, newKey);
    project_.SaveProject();
}

void FileListOps::RemoveFile(std::optional<size_t> current, bool deleting)
{
    if (!validEntry(current))
        return;
    const size_t index = *current;
    // "Remove" asks nothing; "Delete" goes on only after Yes.
    if (deleting && !ui_.confirm("Please confirm deletion."))
        return;
    // The tab bar keeps its last tab, content and all.
    std::vector<std::string> keys = ui_.tabKeys();
    // With a single tab left, that tab stays even when it shows this file.
    if (keys.size() > 1)
        if (std::optional<size_t> tab = tabWithKey(keys, project_.files()[index].displayName))
            ui_.closeTab(*tab);
    // The path is copied before removeFile erases the entry it lives in.
    const std::string path = project_.files().at(index).path;
    project_.removeFile(index);
    if (deleting) {
        std::error_code ec;
        // fs::remove gives false when nothing was there, so a file already gone is reported as not
        // deleted. The entry is removed from the list in every case.
        if (fs::remove(path, ec))
            ui_.information("File deleted.");
        else
            ui_.warning("Error: could not delete file!");
    }
    project_.SaveProject();
}

// The cursor follows the moved entry to its new place, which per FileListUi opens or activates
// that file's tab.
void FileListOps::moveFile(size_t from, size_t to)
{
    project_.swapFiles(from, to);
    ui_.setListCursor(to);
    project_.SaveProject();
}

void FileListOps::MoveFileUp(std::optional<size_t> current)
{
    // Entry 0 cannot move up.
    if (validEntry(current) && *current >= 1)
        moveFile(*current, *current - 1);
}

void FileListOps::MoveFileDown(std::optional<size_t> current)
{
    // The last entry cannot move down; *current + 1 cannot overflow because it is below the list
    // size.
    if (validEntry(current) && *current + 1 < project_.files().size())
        moveFile(*current, *current + 1);
}

}  // namespace zelkor::project
