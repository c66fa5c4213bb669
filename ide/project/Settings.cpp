/*
 * Finds where the settings file lives, reads it into a Settings record and writes it back. The
 * environment overload of settingsLocation gathers XDG_CONFIG_HOME, APPDATA on Windows, and HOME
 * or the account's home folder, then passes them to the overload that takes plain values. That
 * overload looks for the installed marker beside the program and picks the folder. LoadSettings
 * fills each field from the key/value file, or from the window's current rectangle and the
 * defaults, places the window, and saves once when no file existed. SaveSettings creates the
 * folder only for an installed copy and reports just the first failure on standard error.
 */
#include "Settings.h"

#include "FileReplace.h"
#include "KeyValueFile.h"
#include "MessageText.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#ifndef _WIN32
#include <cerrno>
#include <pwd.h>
#include <unistd.h>
#endif

namespace zelkor::project {

namespace fs = std::filesystem;

namespace {

// A usable folder value is non-null, not empty and absolute; a relative value such as "home/me" is
// refused rather than resolved against the current directory.
bool absoluteFolder(const char *text) { return text && *text && fs::path(text).is_absolute(); }

// The account's home folder when HOME does not name one.
std::string accountHome()
{
#ifndef _WIN32
    // getpwuid_r needs caller storage for the entry's strings and answers ERANGE when it is too
    // small, so the buffer doubles from 1024 bytes; 1 MiB is the last size tried before the lookup
    // gives up.
    std::vector<char> buffer(1024);
    for (;;) {
        passwd entry{}, *found = nullptr;
        int rc = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found);
        if (rc == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        // Any other error, no entry or no home field gives an empty string, which absoluteFolder
        // later rejects.
        return rc == 0 && found && found->pw_dir ? found->pw_dir : "";
    }
#else
    // There is no account lookup here, so only XDG_CONFIG_HOME, APPDATA or HOME can supply a
    // folder.
    return {};
#endif
}

// Creates the missing folders of `folder`, each new one readable by its owner
// only, as configuration folders are.
bool makeConfigFolder(const fs::path &folder, std::string &error)
{
    // Walks up from `folder`, collecting each path that does not exist yet, deepest first; e.g.
    // /h/.config/zelkor with only /h present collects zelkor, then .config.
    std::vector<fs::path> missing;
    std::error_code ec;
    for (fs::path p = folder; !p.empty() && !fs::exists(p, ec); p = p.parent_path()) {
        missing.push_back(p);
        // A root is its own parent; without this break a missing root would repeat forever.
        if (p == p.parent_path())
            break;
    }
    // Creates the collected folders from the outermost inward, so each one's parent exists when it
    // is made.
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        fs::create_directory(*it, ec);
        if (!ec)
            fs::permissions(*it, fs::perms::owner_all, ec);
        if (ec) {
            error = ec.message();
            return false;
        }
    }
    // Also catches a path that exists but is a file, for which the walk collected nothing to
    // create.
    if (!fs::is_directory(folder, ec)) {
        error = ec ? ec.message() : "not a folder: " + folder.string();
        return false;
    }
    return true;
}

}  // namespace

SettingsLocation settingsLocation(const std::string &programFolder, const char *xdgConfigHome, const char *home)
{
    SettingsLocation where;
    std::error_code ec;
    // The marker path is a plain concatenation, so `programFolder` must already end in a
    // separator; a stat error counts as no marker.
    if (!fs::is_regular_file(fs::path(programFolder + kInstalledMarkerName), ec))
        return where;
    where.installed = true;
    fs::path base;
    // XDG_CONFIG_HOME wins over HOME. With neither usable, an installed copy keeps the relative
    // default path but still reports failed saves.
    if (absoluteFolder(xdgConfigHome))
        base = xdgConfigHome;
    else if (absoluteFolder(home))
        base = fs::path(home) / ".config";
    else
        return where;
    where.filePath = (base / "zelkor" / kSettingsFileName).string();
    return where;
}

SettingsLocation settingsLocation(const std::string &programFolder)
{
    const char *config = std::getenv("XDG_CONFIG_HOME");
#ifdef _WIN32
    if (!absoluteFolder(config))
        config = std::getenv("APPDATA");
#endif
    const char *home = std::getenv("HOME");
    // `account` must outlive the call below, since `home` then points into its buffer.
    std::string account;
    if (!absoluteFolder(home)) {
        account = accountHome();
        home = account.c_str();
    }
    return settingsLocation(programFolder, config, home);
}

void LoadSettings(Settings &settings, SettingsWindow &window)
{
    const std::string &path = settings.location.filePath;
    KeyValueMap map = readKeyValueFile(path);

    std::error_code ec;
    // A failed current_path gives an empty CURRENTDIR default.
    std::string cwd = fs::current_path(ec).string();
    settings.currentDir = valueOr(map, "CURRENTDIR", cwd);

    WindowRect current = window.windowRect();
    WindowRect &w = settings.window;
    // A missing window key defaults to the window's own current value, turned into text and read
    // back through the same integer parser as a stored value.
    w.width = readSettingsInteger(valueOr(map, "WINDOW_WIDTH", std::to_string(current.width)));
    w.height = readSettingsInteger(valueOr(map, "WINDOW_HEIGHT", std::to_string(current.height)));
    w.x = readSettingsInteger(valueOr(map, "WINDOW_X", std::to_string(current.x)));
    w.y = readSettingsInteger(valueOr(map, "WINDOW_Y", std::to_string(current.y)));

    settings.preprocessorRelativeFp = valueOr(map, "PREPROCESSOR_RELATIVE_FP", kDefaultPreprocessorRelativeFp);
    settings.compilerRelativeFp = valueOr(map, "COMPILER_RELATIVE_FP", kDefaultCompilerRelativeFp);
    settings.tempFolderRelativeFp = valueOr(map, "TEMP_FOLDER_RELATIVE_FP", kDefaultTempFolderRelativeFp);

    // The window is placed before the first save below, so that save writes the placed rectangle.
    window.placeWindow(w);

    // Only a missing file triggers a save; an existing file with missing keys stays as it is until
    // the next save.
    if (!fs::exists(path, ec))
        SaveSettings(settings, window);
}

// Keys come out in a fixed order as "KEY = value" with CR LF, e.g. "CURRENTDIR = /src\r\n". The
// rectangle is the caller's, not settings.window.
std::string settingsText(const Settings &settings, const WindowRect &rect)
{
    std::string text;
    auto line = [&text](const char *key, const std::string &value) {
        text += key;
        text += " = ";
        text += value;
        text += "\r\n";
    };
    line("CURRENTDIR", settings.currentDir);
    line("WINDOW_WIDTH", std::to_string(rect.width));
    line("WINDOW_HEIGHT", std::to_string(rect.height));
    line("WINDOW_X", std::to_string(rect.x));
    line("WINDOW_Y", std::to_string(rect.y));
    line("PREPROCESSOR_RELATIVE_FP", settings.preprocessorRelativeFp);
    line("COMPILER_RELATIVE_FP", settings.compilerRelativeFp);
    line("TEMP_FOLDER_RELATIVE_FP", settings.tempFolderRelativeFp);
    return text;
}

bool SaveSettings(Settings &settings, const SettingsWindow &window)
{
    const SettingsLocation &where = settings.location;
    std::string error;
    const fs::path folder = fs::path(where.filePath).parent_path();
    // Folder creation runs only for an installed copy whose path has a folder part; the bare
    // default name has an empty parent and skips it. replaceFile is not reached after a failed
    // folder creation.
    bool saved = (!where.installed || folder.empty() || makeConfigFolder(folder, error)) &&
                 files::replaceFile(where.filePath, settingsText(settings, window.windowRect()), error);
    // Only an installed copy reports, and saveFailureReported limits that to once per Settings
    // object; the line passes through printable before reaching stderr.
    if (!saved && where.installed && !settings.saveFailureReported) {
        settings.saveFailureReported = true;
        std::string line = "ZelkorIDE: cannot save the settings in " + where.filePath + ": " + error;
        std::fprintf(stderr, "%s\n", files::printable(line).c_str());
    }
    return saved;
}

}  // namespace zelkor::project
