// The workbench's per-installation settings, "ZelkorIDE.ini" in the process's
// current directory at the moment of reading or writing.
#pragma once

#include <string>

namespace zelkor::project {

inline constexpr const char *kSettingsFileName = "ZelkorIDE.ini";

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

struct Settings {
    std::string currentDir;  // CURRENTDIR: where the file selectors open
    WindowRect window;       // as read; saving takes the window's rectangle at that moment
    std::string preprocessorRelativeFp = kDefaultPreprocessorRelativeFp;
    std::string compilerRelativeFp = kDefaultCompilerRelativeFp;
    std::string tempFolderRelativeFp = kDefaultTempFolderRelativeFp;
};

// Reads the file (missing keys take their defaults), places the window, and
// writes a fresh file when there was none.
void LoadSettings(Settings &settings, SettingsWindow &window);
// Writes the eight lines; a failed write is ignored (the old file stays whole).
void SaveSettings(const Settings &settings, const SettingsWindow &window);
// The file's text for these values.
std::string settingsText(const Settings &settings, const WindowRect &rect);

}  // namespace zelkor::project
