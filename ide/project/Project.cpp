/*
 * Holds the open project: its path, target settings, keywords and file list with each file's text.
 * Each change is mirrored to a ProjectView, or to an internal null view when none is given, and
 * problems are reported through ProjectDialogs. LoadProject reads the key/value project file, and
 * projectFileText writes the same keys back in the form keywordsOf and the FILE loop expect.
 * SelectTestScript runs after each load, save and close, so the view's test script follows the
 * project name and file list. Files are listed by display name: a bare name inside the project's
 * folder, the full path elsewhere.
 */
#include "Project.h"

#include "FileRead.h"
#include "FileReplace.h"
#include "KeyValueFile.h"
#include "PathText.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

namespace zelkor::project {

namespace {

bool isRegularFile(const std::string &path)
{
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

// The keywords TARGET_KEYWORD0 .. TARGET_KEYWORD<count-1> in index order,
// skipping missing and empty ones. Walks the keys present instead of every
// index, so an absurd count costs nothing.
std::vector<std::string> keywordsOf(const KeyValueMap &map, int64_t count)
{
    static constexpr std::string_view kPrefix = "TARGET_KEYWORD";
    std::vector<std::pair<int64_t, std::string>> found;
    // All keys with the prefix sort together in the map, so the walk starts at lower_bound and
    // stops at the first key without it.
    for (auto it = map.lower_bound(kPrefix); it != map.end() && it->first.starts_with(kPrefix); ++it) {
        std::string_view digits = std::string_view(it->first).substr(kPrefix.size());
        // Only the index as SaveProject writes it: decimal, no leading zeros.
        if (digits.empty() || digits.size() > 18 || (digits.size() > 1 && digits[0] == '0') ||
            !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        int64_t index = 0;
        for (char c : digits)
            index = index * 10 + (c - '0');
        // Missing and empty entries close up: with count 3 and only keywords 0 and 2 present, two
        // keywords result.
        if (index < count && !it->second.empty())
            found.emplace_back(index, it->second);
    }
    // Map order is textual ("TARGET_KEYWORD10" before "TARGET_KEYWORD2"), so the indexes are
    // sorted as numbers here.
    std::sort(found.begin(), found.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    std::vector<std::string> keywords;
    keywords.reserve(found.size());
    for (auto &entry : found)
        keywords.push_back(std::move(entry.second));
    return keywords;
}

}  // namespace

// With no view given, calls go to nullView_, so view_ is always usable.
Project::Project(ProjectDialogs &dialogs, ProjectView *view) : dialogs_(dialogs), view_(view ? *view : nullView_) {}

void Project::LoadProject(const std::string &path)
{
    // Loading the project that is already open skips the re-read; only the test script is chosen
    // again.
    if (!(isOpen() && path == path_)) {
        path_ = path;
        KeyValueMap map = readKeyValueFile(path);

        // A missing key keeps the current value; a value without digits stores 0.
        uint16_t *fields[] = {&target_.pgmStart, &target_.pgmSize, &target_.ramStart,
                              &target_.ramSize,  &target_.initIp,  &target_.initSp};
        static constexpr const char *kTargetKeys[] = {"TARGET_PGM_START", "TARGET_PGM_SIZE", "TARGET_RAM_START",
                                                      "TARGET_RAM_SIZE",  "TARGET_INIT_IP",  "TARGET_INIT_SP"};
        for (size_t i = 0; i < std::size(fields); ++i) {
            std::optional<ProjectNumber> number =
                readProjectNumber(valueOr(map, kTargetKeys[i], std::to_string(*fields[i])));
            *fields[i] = number ? number->low16() : 0;
        }

        std::optional<ProjectNumber> keywordCount = readProjectNumber(valueOr(map, "TARGET_NUMKEYWORDS", "0"));
        // A count without digits yields no keywords.
        target_.keywords = keywordCount ? keywordsOf(map, keywordCount->count()) : std::vector<std::string>{};

        ApplyProjectKeywords();
        view_.assignTarget(target_);

        std::optional<ProjectNumber> fileCount = readProjectNumber(valueOr(map, "NUMFILES", "0"));
        int64_t m = fileCount ? fileCount->count() : 0;
        for (int64_t i = 0; i < m; ++i) {
            // An empty entry resolves to the project folder itself, which fails the regular-file
            // check, so it is reported twice and discarded.
            std::string value = valueOr(map, "FILE" + std::to_string(i), "");
            if (value.empty())
                dialogs_.warning("Warning: project file parse error at item " + std::to_string(i));
            std::string full = ResolveProjectItemPath(value);
            if (isRegularFile(full))
                AddProjectFile(full);
            else
                dialogs_.warning("Warning: could not find file: " + fileNameOf(full) + "! File has been discarded.");
        }
    }
    SelectTestScript();
}

void Project::SaveProject()
{
    if (!isOpen())
        return;
    std::string error;
    // The whole text is written each time, with the same keys that LoadProject reads.
    if (!files::replaceFile(path_, projectFileText(), error))
        dialogs_.warning("Error: Could not save project file!");
    SelectTestScript();
}

void Project::CloseProject()
{
    // The view is told before files_ is cleared. path_ is cleared before SelectTestScript, so that
    // call clears the view's test script.
    view_.closeTabsForProjectClose();
    view_.filesCleared();
    files_.clear();
    view_.keepOnlyPlaceholderTab();
    view_.applyProjectKeywords({});
    path_.clear();
    SelectTestScript();
    view_.placeholderTabShown();
}

void Project::OpenProject(const std::string &chosen, const std::string &shownFolder, std::string &currentDir)
{
    if (chosen.empty())
        return;
    // Checked before CloseProject, so an unusable choice leaves the current project open.
    if (!isRegularFile(chosen)) {
        dialogs_.warning("Error: could not open project file!");
        return;
    }
    CloseProject();
    currentDir = shownFolder;
    LoadProject(chosen);
}

void Project::AddProjectFile(const std::string &path)
{
    ProjectFile file;
    file.path = path;
    std::string error;
    // A file that cannot be read is still added, with empty text.
    file.text = files::readRegularFile(path, error).value_or(std::string());
    file.displayName = DisplayName(path);
    files_.push_back(std::move(file));
    view_.fileAdded(files_.size() - 1);
}

void Project::renameFile(size_t index, const std::string &path, const std::string &displayName)
{
    ProjectFile &file = files_.at(index);
    file.path = path;
    file.displayName = displayName;
    view_.fileRenamed(index);
}

void Project::removeFile(size_t index)
{
    (void)files_.at(index);  // throws on a bad index instead of erasing past the end
    files_.erase(files_.begin() + static_cast<std::ptrdiff_t>(index));
    view_.fileRemoved(index);
}

void Project::swapFiles(size_t a, size_t b)
{
    std::swap(files_.at(a), files_.at(b));
    view_.filesSwapped(a, b);
}

std::string Project::ResolveProjectItemPath(const std::string &value) const
{
    // A bare name is relative to the project's folder; any value with a separator is used as it
    // is.
    return hasFolderPart(value) ? value : folderOf(path_) + value;
}

std::string Project::DisplayName(const std::string &path) const
{
    // The folder texts are compared exactly, so "C:/p/" and "C:\p\" count as different folders.
    return folderOf(path) == folderOf(path_) ? fileNameOf(path) : path;
}

void Project::SelectTestScript()
{
    testScript_.clear();
    if (isOpen()) {
        // Example: "Demo.zlkprj" looks for "demo.esc" in any folder; the first match in list order
        // wins.
        std::string target = lowerAscii(titleOf(path_) + ".esc");
        for (const ProjectFile &file : files_)
            if (lowerAscii(fileNameOf(file.path)) == target) {
                testScript_ = file.path;
                break;
            }
    }
    view_.setTestScript(testScript_);
}

void Project::ApplyProjectKeywords() { view_.applyProjectKeywords(target_.keywords); }

void Project::EditProjectKeywords(std::string_view text)
{
    // The dialog text replaces the whole keyword list, which is then applied and saved at once.
    target_.keywords = keywordsFromDialogText(text);
    ApplyProjectKeywords();
    SaveProject();
}

std::string Project::projectFileText() const
{
    std::string text;
    auto line = [&text](const std::string &key, const std::string &value) {
        text += key;
        text += " = ";
        text += value;
        text += "\r\n";
    };
    line("TARGET_PGM_START", std::to_string(target_.pgmStart));
    line("TARGET_PGM_SIZE", std::to_string(target_.pgmSize));
    line("TARGET_RAM_START", std::to_string(target_.ramStart));
    line("TARGET_RAM_SIZE", std::to_string(target_.ramSize));
    line("TARGET_INIT_IP", std::to_string(target_.initIp));
    line("TARGET_INIT_SP", std::to_string(target_.initSp));
    line("TARGET_NUMKEYWORDS", std::to_string(target_.keywords.size()));
    for (size_t i = 0; i < target_.keywords.size(); ++i)
        line("TARGET_KEYWORD" + std::to_string(i), target_.keywords[i]);
    // A blank line separates the target block from the file list; parseKeyValues skips it.
    text += "\r\n";
    line("NUMFILES", std::to_string(files_.size()));
    for (size_t i = 0; i < files_.size(); ++i)
        line("FILE" + std::to_string(i), files_[i].displayName);
    return text;
}

std::string keywordDialogText(const std::vector<std::string> &keywords)
{
    std::string text;
    for (size_t i = 0; i < keywords.size(); ++i) {
        // CR LF goes between keywords, with none after the last.
        if (i)
            text += "\r\n";
        text += keywords[i];
    }
    return text;
}

std::vector<std::string> keywordsFromDialogText(std::string_view text)
{
    std::vector<std::string> keywords;
    std::string piece;
    for (char c : text) {
        // Any run of these whitespace characters ends a keyword and yields no empty ones.
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f') {
            if (!piece.empty())
                keywords.push_back(std::move(piece));
            piece.clear();
        } else {
            piece += c;
        }
    }
    if (!piece.empty())
        keywords.push_back(std::move(piece));
    return keywords;
}

}  // namespace zelkor::project
