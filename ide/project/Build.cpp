/*
 * Runs a project build as a fixed sequence. It takes the first .zlc entry, removes old outputs in
 * its build subfolder, and runs the preprocessor from the source folder. It strips the line
 * markers into the caller's PreprocessorOutput, saves that text as the compiler input and runs the
 * compiler from the build folder. It then checks every output extension and reports the image
 * size. Each step logs through BuildHost, and any failure logs its reason and returns false. The
 * current directory is switched for each tool run and set back to the program folder afterwards.
 */
#include "Build.h"

#include "FileRead.h"
#include "FileReplace.h"
#include "PathText.h"
#include "ToolProcess.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace zelkor::project {

namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
// Ends in a separator so that title and extension can be appended to buildFolder directly.
constexpr const char *kBuildFolderName = "build\\";
#else
constexpr const char *kBuildFolderName = "build/";
#endif

// Errors are dropped through the error_code. RunTool is also given the folder, so a failed change
// does not stop the build.
void setCurrentDirectory(const std::string &folder)
{
    std::error_code ec;
    fs::current_path(folder, ec);  // a folder that is gone shows up as the tool's missing output
}

// The error_code overload returns false on any error instead of throwing, so a path that cannot be
// queried counts as absent.
bool isRegularFile(const std::string &path)
{
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

}  // namespace

// Only the image size modulo 65536 is used. A 70000-byte image against a program size of 32768
// gives 4464 * 100 / 32768 = 13.623046875.
std::string codeSpacePercentage(uint64_t imageSize, uint16_t programSize)
{
    // Returned before the division, which would otherwise divide by zero.
    if (programSize == 0)
        return "n/a";
    double percent = static_cast<double>(imageSize % 65536) * 100.0 / programSize;
    char text[32];
    std::snprintf(text, sizeof text, "%.10g", percent);
    return text;
}

bool BuildProject(const Project &project, const BuildTools &tools, PreprocessorOutput &preprocessed,
                  BuildHost &host)
{
    auto log = [&host](const std::string &text) { host.append(text); };

    host.clearLog();
    log("Scanning for .zlc files...\r\n");
    const std::vector<ProjectFile> &files = project.files();
    std::vector<size_t> found;
    for (size_t i = 0; i < files.size(); ++i)
        if (lowerAscii(extensionOf(files[i].displayName)) == ".zlc") {
            found.push_back(i);
            log("File #" + std::to_string(found.size()) + ": " + files[i].displayName + "\r\n");
        }
    if (found.empty()) {
        log("Error: No .zlc files found!\r\n");
        return false;
    }
    if (found.size() > 1)
        log("Warning: Multiple .zlc files found. File #1 picked by default.\r\n");

    const std::string &mainPath = files[found.front()].path;
    const std::string mainFolder = folderOf(mainPath);
    const std::string mainName = fileNameOf(mainPath);
    const std::string title = titleOf(mainPath);
    // Every output path is buildFolder + title + an extension, the same names that the cleaning
    // and checking loops build from kBuildOutputExtensions.
    const std::string buildFolder = mainFolder + kBuildFolderName;
    const std::string preprocessedFile = buildFolder + title + ".zlkprep";
    const std::string compilerInput = buildFolder + title + ".zlk";
    const std::string imageFile = buildFolder + title + ".bin";
    log("Build point is: " + mainPath + "\r\n");

    std::error_code ec;
    // Errors are ignored. An existing folder is fine, and a folder that cannot be made shows up
    // later as outputs that cannot be cleaned or created.
    fs::create_directory(buildFolder, ec);

    // Outputs of an earlier build are removed first, so a leftover file is never mistaken for this
    // build's output in the checks after each tool.
    for (const char *extension : kBuildOutputExtensions) {
        std::string file = buildFolder + title + extension;
        // symlink_status sees a dangling link too, so it is removed rather than skipped.
        if (!fs::exists(fs::symlink_status(file, ec)))
            continue;
        // An empty folder goes like a file; anything else that stays fails the build.
        if (fs::remove(file, ec) && !ec) {
            log("Cleaned " + file + ".\r\n");
        } else {
            log("Error: Could not clean " + file + "!\r\n");
            return false;
        }
    }

    auto processEvents = [&host] { host.processEvents(); };

    // Quotes and all as the log shows it; the tool itself gets an argument list.
    std::string preprocessor = tools.programFolder + tools.preprocessorRelativeFp;
    std::string commandLine =
        "\"" + preprocessor + "\" -w -nostdinc -o\"" + preprocessedFile + "\" " + mainName;
    // The preprocessor is given only mainName, so the file name resolves against mainFolder. The
    // program folder is restored right after the run.
    setCurrentDirectory(mainFolder);
    log("Local preprocess dir is: " + mainFolder + "\r\n");
    log(commandLine + "\r\n");
    std::string output =
        RunTool(preprocessor, {"-w", "-nostdinc", "-o" + preprocessedFile, mainName}, mainFolder, processEvents);
    setCurrentDirectory(tools.programFolder);
    log(output + "\r\n");

    // A file that cannot be read counts as not produced.
    std::string error;
    std::optional<std::string> preprocessedText =
        isRegularFile(preprocessedFile) ? files::readRegularFile(preprocessedFile, error) : std::nullopt;
    if (!preprocessedText) {
        log("Error: Preprocessed file at " + preprocessedFile + " not found.\r\n");
        return false;
    }
    log(preprocessedFile + " was generated successfully.\r\n");

    stripLineMarkers(*preprocessedText, preprocessed);
    // Only the stripped copy is needed from here on, so the raw preprocessor text is released.
    preprocessedText.reset();
    host.preprocessorOutputChanged();

    // The compiler reads the stripped text, not the preprocessor's file, so its line numbers count
    // lines of preprocessed.text, as MapCompilerError expects.
    if (!files::replaceFile(compilerInput, preprocessed.text, error)) {
        log("Error: Preprocessed file at " + compilerInput + " could not be saved.\r\n");
        return false;
    }
    log(compilerInput + " was saved successfully.\r\n");

    std::string compiler = tools.programFolder + tools.compilerRelativeFp;
    std::string inputName = fileNameOf(compilerInput);
    commandLine = "\"" + compiler + "\" " + inputName;
    setCurrentDirectory(buildFolder);
    log("Local compile dir is: " + buildFolder + "\r\n");
    log(commandLine + "\r\n");
    output = RunTool(compiler, {inputName}, buildFolder, processEvents);
    setCurrentDirectory(tools.programFolder);
    log(output + "\r\n");

    // Every extension is checked and logged before the build fails, so the log names each missing
    // output.
    bool missing = false;
    for (const char *extension : kBuildOutputExtensions) {
        std::string file = buildFolder + title + extension;
        if (isRegularFile(file)) {
            log("Created " + file + " successfully.\r\n");
        } else {
            log("Error: Creation of " + file + " failed.\r\n");
            missing = true;
        }
    }

    // A compiler message containing " in line " is mapped back to the source and takes precedence
    // over missing outputs. host serves as both the editor and the log.
    if (output.find(" in line ") != std::string::npos) {
        MapCompilerError(output, preprocessed, files, host, host);
        return false;
    }
    if (missing) {
        log("Error: some files needing to be built are missing.\r\n");
        return false;
    }

    // The image is read again only to measure it; its byte count is the used size in the report.
    std::optional<std::string> image = files::readRegularFile(imageFile, error);
    if (!image) {  // gone since it was checked
        log("Error: Creation of " + imageFile + " failed.\r\n");
        log("Error: some files needing to be built are missing.\r\n");
        return false;
    }
    const std::string rule(52, '-');
    uint16_t programSize = project.target().pgmSize;
    log(rule + "\r\n");
    log("Code space utilization: " + std::to_string(image->size()) + "/" + std::to_string(programSize) + " bytes (" +
        codeSpacePercentage(image->size(), programSize) + " %)\r\n");
    log(rule + "\r\n");
    log("Success.\r\n");

    host.handBuildFolder(buildFolder);
    return true;
}

bool BuildCommand(const Project &project, const BuildTools &tools, PreprocessorOutput &preprocessed,
                  BuildHost &host)
{
    if (BuildProject(project, tools, preprocessed, host))
        return true;
    host.append("Build failed.\r\n");
    return false;
}

}  // namespace zelkor::project
