// The workbench's text parsers: the key/value reader of settings and project
// files with both number forms, the keyword dialog's text, and the build's
// marker stripping and compiler-error mapping (input: preprocessed text, a
// NUL byte, then the compiler's output).
#include "ErrorMapping.h"
#include "KeyValueFile.h"
#include "Project.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

using namespace zelkor::project;

struct NullEditor : SourceEditor {
    int lines = 40;
    void openProjectEntry(size_t) override {}
    int lineCount() const override { return lines; }
    void setCaretLine(int line) override
    {
        if (line < 0 || line >= lines)
            __builtin_trap();
    }
    void setBreakMarker(int line) override { setCaretLine(line); }
};

struct NullLog : BuildLog {
    void append(std::string_view) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string_view text(reinterpret_cast<const char *>(data), size);

    KeyValueMap map = parseKeyValues(text);
    for (const auto &[key, value] : map) {
        (void)readSettingsInteger(value);
        if (auto n = readProjectNumber(value))
            (void)n->low16(), (void)n->count();
    }
    (void)keywordsFromDialogText(text);

    size_t cut = text.find('\0');
    std::string_view preprocessed = text.substr(0, cut);
    std::string_view compiler = cut == std::string_view::npos ? std::string_view() : text.substr(cut + 1);
    PreprocessorOutput output;
    stripLineMarkers(preprocessed, output);
    std::vector<ProjectFile> files(2);
    files[0].displayName = "main.zlc";
    files[1].displayName = "lib.zli";
    NullEditor editor;
    NullLog log;
    MapCompilerError(compiler, output, files, editor, log);
    return 0;
}
