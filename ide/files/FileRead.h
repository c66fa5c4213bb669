#pragma once
// Whole-file reads for the console programs and the workbench.
#include <optional>
#include <string>

namespace zelkor::files {

// The whole content of a regular file. A directory, FIFO or device is refused
// without blocking on it; on failure `error` holds the reason ("not a regular
// file", "out of memory" or the system's text) and the result is empty.
std::optional<std::string> readRegularFile(const std::string &path, std::string &error);

}  // namespace zelkor::files
