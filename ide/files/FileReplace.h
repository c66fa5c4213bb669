#pragma once
// Replacing files so that a failed write never destroys what was there.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zelkor::files {

// Writes `bytes` to a new file beside `path`, then renames it over `path`.
// When anything fails the old file stays as it was and `error` holds the reason.
bool replaceFile(const std::string &path, std::string_view bytes, std::string &error);

// Replaces several files as one: each new content is written beside its file
// first; when one cannot be written, none of them is replaced. `failedPath`
// names the file the error is about.
bool replaceFiles(const std::vector<std::pair<std::string, std::string>> &files, std::string &error,
                  std::string &failedPath);

}  // namespace zelkor::files
