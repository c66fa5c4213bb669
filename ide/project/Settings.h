// The workbench's per-installation settings, "ZelkorIDE.ini": in the
// process's current directory at the moment of reading or writing for a
// program run from its build tree, in the user's configuration folder for an
// installed one.
#pragma once

#include <string>

namespace zelkor::project {

inline constexpr const char *kSettingsFileName = "ZelkorIDE.ini";
// Only the install step puts this file beside the workbench's program: its
// presence, not a guess from permissions, says the program folder is not ours
// to write.
inline constexpr const char *kInstalledMarkerName = "zelkor-installed";

#ifdef _WIN32
inline constexpr const char *kDefaultPreprocessorRelativeFp = "toolchain\\MinGW\\bin\\zlkcpp2.exe";
inline constexpr const char *kDefaultCompilerRelativeFp = "toolchain\\zlkcomp2.exe";
inline constexpr const char *kDefaultTempFolderRelativeFp = "temp\\";
#else
inline constexpr const char *kDefaultPreprocessorRelativeFp = "toolchain/zlkcpp2";
inline constexpr const char *kDefaultCompilerRelativeFp = "toolchain/zlkcomp2";
inline constexpr const char *kDefaultTempFolderRelativeFp = "temp/";
#endif

struct WindowRect {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const WindowRect &) const = default;
};

// The main window's placement, as the settings see it. The main window
// implements it; the settings read its rectangle for defaults and for saving
// and place it after reading.
class SettingsWindow {
public:
    virtual ~SettingsWindow() = default;
    virtual WindowRect windowRect() const = 0;
    virtual void placeWindow(const WindowRect &rect) = 0;
};

// Where the settings file is read and written.
struct SettingsLocation {
    std::string filePath = kSettingsFileName;  // relative: the current directory of the moment
    bool installed = false;                    // an installed copy reports a failed save
};

// An installed copy (the marker beside the program) keeps its file in
// XDG_CONFIG_HOME/zelkor/ when that is an absolute path, else in
// HOME/.config/zelkor/; `home` is HOME or the account's home folder. Without
// any usable folder it falls back to the current directory. Any other copy
// keeps "ZelkorIDE.ini" in the current directory. `programFolder` ends with a
// separator.
SettingsLocation settingsLocation(const std::string &programFolder, const char *xdgConfigHome, const char *home);
// The same with the environment of the process.
SettingsLocation settingsLocation(const std::string &programFolder);

struct Settings {
    std::string currentDir;  // CURRENTDIR: where the file selectors open
    WindowRect window;       // as read; saving takes the window's rectangle at that moment
    std::string preprocessorRelativeFp = kDefaultPreprocessorRelativeFp;
    std::string compilerRelativeFp = kDefaultCompilerRelativeFp;
    std::string tempFolderRelativeFp = kDefaultTempFolderRelativeFp;
    SettingsLocation location;
    bool saveFailureReported = false;  // one warning per run, however often saving fails
};

// Reads the file (missing keys take their defaults), places the window, and
// writes a fresh file when there was none.
void LoadSettings(Settings &settings, SettingsWindow &window);
// Writes the eight lines (an installed copy creates its folder first); the old
// file stays whole when writing fails. A failure is ignored for a copy in its
// build tree; an installed copy reports its first one on standard error, since
// its settings would otherwise be lost unnoticed. False when writing failed.
bool SaveSettings(Settings &settings, const SettingsWindow &window);
// The file's text for these values.
std::string settingsText(const Settings &settings, const WindowRect &rect);

}  // namespace zelkor::project
