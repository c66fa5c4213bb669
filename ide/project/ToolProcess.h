// Running one tool of the build as a child process: a program path and an
// argument list (never a shell command line), standard output and standard
// error collected as one stream.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace zelkor::project {

// Starts `program` with `arguments` in `workingDir` and waits for its end,
// calling `processEvents` (may be empty) about every 20 ms meanwhile, so a
// window stays painted and live. Returns everything the tool wrote; a tool
// that cannot be started writes nothing. The exit status is not used.
// Needs a QCoreApplication.
std::string RunTool(const std::string &program, const std::vector<std::string> &arguments,
                    const std::string &workingDir, const std::function<void()> &processEvents);

// The folder of the running executable, with its trailing '/'.
std::string ProgramFolder();

}  // namespace zelkor::project
