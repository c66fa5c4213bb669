// The build of a project: preprocess the topmost .zlc, strip the line
// markers, compile, check the outputs and report the code space used. Every
// step writes its line to the build log; it runs synchronously, keeping the
// window live through BuildHost::processEvents while a tool runs.
#pragma once

#include "ErrorMapping.h"
#include "Project.h"

#include <string>

namespace zelkor::project {

// Where the tools live: the program folder (ending in a separator) and the
// two relative paths of the settings.
struct BuildTools {
    std::string programFolder;
    std::string preprocessorRelativeFp;
    std::string compilerRelativeFp;
};

// The main window's side of a build.
class BuildHost : public BuildLog, public SourceEditor {
public:
    virtual void clearLog() = 0;
    // Called while a tool runs.
    virtual void processEvents() {}
    // The Preprocessor output window has new text and annotations to show.
    virtual void preprocessorOutputChanged() {}
    // After a successful build: the build folder for the ASM IDE.
    virtual void handBuildFolder(const std::string & /*folder*/) {}
};

// The output files of a build, in the order they are cleaned and checked.
inline constexpr const char *kBuildOutputExtensions[] = {".ast", ".bin", ".dbg", ".hdr",
                                                         ".ihx", ".sym", ".zlk", ".zlkprep"};

bool BuildProject(const Project &project, const BuildTools &tools, PreprocessorOutput &preprocessed,
                  BuildHost &host);

// The "Build" command: BuildProject, and "Build failed.\r\n" when it fails.
bool BuildCommand(const Project &project, const BuildTools &tools, PreprocessorOutput &preprocessed,
                  BuildHost &host);

// The report line's percentage: at most 10 significant digits, no trailing
// zeros; "n/a" for a program size of 0.
std::string codeSpacePercentage(uint64_t imageSize, uint16_t programSize);

}  // namespace zelkor::project
