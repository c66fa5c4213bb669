#include "Settings.h"

#include "FileReplace.h"
#include "KeyValueFile.h"

#include <filesystem>
#include <system_error>

namespace zelkor::project {

void LoadSettings(Settings &settings, SettingsWindow &window)
{
    KeyValueMap map = readKeyValueFile(kSettingsFileName);

    std::error_code ec;
    std::string cwd = std::filesystem::current_path(ec).string();
    settings.currentDir = valueOr(map, "CURRENTDIR", cwd);

    WindowRect current = window.windowRect();
    WindowRect &w = settings.window;
    w.width = readSettingsInteger(valueOr(map, "WINDOW_WIDTH", std::to_string(current.width)));
    w.height = readSettingsInteger(valueOr(map, "WINDOW_HEIGHT", std::to_string(current.height)));
    w.x = readSettingsInteger(valueOr(map, "WINDOW_X", std::to_string(current.x)));
    w.y = readSettingsInteger(valueOr(map, "WINDOW_Y", std::to_string(current.y)));

    settings.preprocessorRelativeFp = valueOr(map, "PREPROCESSOR_RELATIVE_FP", kDefaultPreprocessorRelativeFp);
    settings.compilerRelativeFp = valueOr(map, "COMPILER_RELATIVE_FP", kDefaultCompilerRelativeFp);
    settings.tempFolderRelativeFp = valueOr(map, "TEMP_FOLDER_RELATIVE_FP", kDefaultTempFolderRelativeFp);

    window.placeWindow(w);

    if (!std::filesystem::exists(kSettingsFileName, ec))
        SaveSettings(settings, window);
}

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

void SaveSettings(const Settings &settings, const SettingsWindow &window)
{
    std::string error;
    (void)files::replaceFile(kSettingsFileName, settingsText(settings, window.windowRect()), error);
}

}  // namespace zelkor::project
