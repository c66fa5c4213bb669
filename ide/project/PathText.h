// Path texts as the workbench composes them: a folder part ends at the last
// separator, and either separator ('/' or '\') marks one, so project files
// written on another system still resolve.
#pragma once

#include <string>
#include <string_view>

namespace zelkor::project {

// The folder part including its trailing separator; empty when there is none.
std::string folderOf(std::string_view path);
// The part after the last separator.
std::string fileNameOf(std::string_view path);
// The file name without its extension (the text from the last '.').
std::string titleOf(std::string_view path);
// The extension of the file name including its '.', or empty.
std::string extensionOf(std::string_view path);
bool hasFolderPart(std::string_view path);
std::string lowerAscii(std::string_view text);

}  // namespace zelkor::project
