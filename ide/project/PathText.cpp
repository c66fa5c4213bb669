/*
 * Splits path text at the last '/' or '\' by string search alone, without touching the file
 * system. folderOf and fileNameOf share that split point, so their concatenation is the original
 * path. The extension is searched for in the file name only.
 */
#include "PathText.h"

namespace zelkor::project {

namespace {

size_t nameStart(std::string_view path)
{
    size_t sep = path.find_last_of("/\\");
    return sep == std::string_view::npos ? 0 : sep + 1;
}

}  // namespace

std::string folderOf(std::string_view path) { return std::string(path.substr(0, nameStart(path))); }

std::string fileNameOf(std::string_view path) { return std::string(path.substr(nameStart(path))); }

std::string titleOf(std::string_view path)
{
    std::string name = fileNameOf(path);
    // Searching the name alone keeps a dot in a folder out of it: "a.b\c" has no extension.
    // "archive.tar.gz" has the title "archive.tar", and ".esc" has an empty title.
    size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

std::string extensionOf(std::string_view path)
{
    std::string name = fileNameOf(path);
    size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot);
}

bool hasFolderPart(std::string_view path) { return path.find_first_of("/\\") != std::string_view::npos; }

// Only A to Z change; other bytes, UTF-8 included, stay as they are.
std::string lowerAscii(std::string_view text)
{
    std::string out(text);
    for (char &c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

}  // namespace zelkor::project
