// Tracing the compiler's first line-numbered error back through the
// preprocessor's line markers to a project file and line.
#pragma once

#include "Project.h"

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace zelkor::project {

// The build log (the cmpMsg pane); every line the build writes ends in CR LF.
class BuildLog {
public:
    virtual ~BuildLog() = default;
    virtual void append(std::string_view text) = 0;
};

// The main window's source editor, as the error mapping drives it. Lines are
// counted from 0 here.
class SourceEditor {
public:
    virtual ~SourceEditor() = default;
    // Puts the projectList cursor on entry `index`: opens or activates its tab
    // and loads the file into the editor.
    virtual void openProjectEntry(size_t index) = 0;
    virtual int lineCount() const = 0;
    virtual void setCaretLine(int line) = 0;
    // The breakpoint marker "break" in the line-number bar.
    virtual void setBreakMarker(int line) = 0;
};

// The Preprocessor output window's content: the marker-stripped text, one
// annotation per line (the marker text on marker lines, else empty), and
// what the error mapping sets on it. Lines are counted from 0.
struct PreprocessorOutput {
    static constexpr int kAnnotationWidth = 30;  // units of the annotation column

    std::string text;
    std::vector<std::string> annotations;
    std::set<int> breakMarkers;
    int caretLine = 0;

    size_t lineCount() const { return annotations.size(); }
};

// The compiler input made from the preprocessor's output: every line that
// begins with '#' left empty and kept as an annotation; lines end in CR LF.
// The result has as many lines as the input (a final LF gives a final empty
// line). It replaces `output`'s content; markers and caret start afresh.
void stripLineMarkers(std::string_view preprocessed, PreprocessorOutput &output);

// Maps the first " in line " of the compiler's output; writes its result to
// the log (the mapped message, or one of the UNKNOWN COMPILER ERROR lines).
void MapCompilerError(std::string_view compilerOutput, PreprocessorOutput &preprocessed,
                      const std::vector<ProjectFile> &files, SourceEditor &editor, BuildLog &log);

}  // namespace zelkor::project
