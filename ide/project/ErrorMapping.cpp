/*
 * Translates a compiler error back to a project source line. stripLineMarkers splits the
 * preprocessor output into lines and keeps each # line only as that line's annotation, leaving it
 * empty in the text, so text lines and annotations stay index-aligned. MapCompilerError reads the
 * number after " in line " as a 1-based line of that text and walks back to the nearest
 * annotation. It parses that marker's number and quoted file name, then opens the matching project
 * entry at the derived line. Each failure along the way logs one UNKNOWN COMPILER ERROR line and
 * stops.
 */
#include "ErrorMapping.h"

#include "PathText.h"

#include <cstdint>
#include <limits>

namespace zelkor::project {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isMarkerSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// A run of decimal digits, saturated: no line number comes near the limit.
int64_t digitValue(std::string_view digits)
{
    // value * 10 + digit is kept at or below kMax, so an overlong run such as 99999999999999999999
    // returns kMax instead of overflowing.
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max() / 4;
    int64_t value = 0;
    for (char c : digits) {
        int64_t digit = c - '0';
        if (value > (kMax - digit) / 10)
            return kMax;
        value = value * 10 + digit;
    }
    return value;
}

// Returns `from` unchanged when no digit starts there, so an empty run shows as end == start.
size_t digitRunEnd(std::string_view text, size_t from)
{
    while (from < text.size() && isDigit(text[from]))
        ++from;
    return from;
}

constexpr const char *kUnknown = "Error: UNKNOWN COMPILER ERROR (";

void logUnknown(BuildLog &log, const char *reason)
{
    log.append(std::string(kUnknown) + reason + ").\r\n");
}

}  // namespace

void stripLineMarkers(std::string_view preprocessed, PreprocessorOutput &output)
{
    output.text.clear();
    output.annotations.clear();
    output.breakMarkers.clear();
    output.caretLine = 0;
    size_t start = 0;
    while (true) {
        size_t lf = preprocessed.find('\n', start);
        bool last = lf == std::string_view::npos;
        std::string_view piece = preprocessed.substr(start, last ? std::string_view::npos : lf - start);
        // A CR before each LF is dropped, so LF and CR LF input give the same lines. The text is
        // rejoined with CR LF.
        if (!piece.empty() && piece.back() == '\r')
            piece.remove_suffix(1);
        // A marker line goes only into annotations, and the text keeps an empty line in its place,
        // so annotations[i] belongs to text line i.
        if (!piece.empty() && piece.front() == '#') {
            output.annotations.emplace_back(piece);
        } else {
            output.annotations.emplace_back();
            output.text += piece;
        }
        // No CR LF follows the final piece, so "a\n" yields text "a\r\n" and two annotations.
        if (last)
            break;
        output.text += "\r\n";
        start = lf + 1;
    }
}

void MapCompilerError(std::string_view compilerOutput, PreprocessorOutput &preprocessed,
                      const std::vector<ProjectFile> &files, SourceEditor &editor, BuildLog &log)
{
    static constexpr std::string_view kInLine = " in line ";
    // Only the first " in line " in the output is used.
    size_t pos = compilerOutput.find(kInLine);
    if (pos == std::string_view::npos)
        return;
    std::string_view head = compilerOutput.substr(0, pos);
    size_t digitsStart = pos + kInLine.size();
    size_t digitsEnd = digitRunEnd(compilerOutput, digitsStart);
    std::string_view rest = compilerOutput.substr(digitsEnd);
    if (digitsEnd == digitsStart) {
        logUnknown(log, "could not parse error line number");
        return;
    }

    int64_t line = digitValue(compilerOutput.substr(digitsStart, digitsEnd - digitsStart)) - 1;
    if (line < 0 || line >= static_cast<int64_t>(preprocessed.lineCount())) {
        logUnknown(log, "could not locate line in preprocessed file");
        return;
    }
    preprocessed.breakMarkers.insert(static_cast<int>(line));
    preprocessed.caretLine = static_cast<int>(line);

    int64_t markerLine = line;
    // The walk starts at the error line itself, which may be a marker line.
    while (markerLine >= 0 && preprocessed.annotations[static_cast<size_t>(markerLine)].empty())
        --markerLine;
    if (markerLine < 0) {
        logUnknown(log, "could not find preprocessed file line marker associated with error");
        return;
    }

    std::string_view marker = preprocessed.annotations[static_cast<size_t>(markerLine)];
    std::string fileName;
    int64_t markerNumber = 0;
    // A marker such as # 12 "main.zlc" gives markerNumber 12 and fileName main.zlc. Without a
    // closing quote, the name runs to the end.
    if (!marker.empty() && marker.front() == '#') {
        size_t i = 1;
        while (i < marker.size() && isMarkerSpace(marker[i]))
            ++i;
        size_t numberEnd = digitRunEnd(marker, i);
        markerNumber = digitValue(marker.substr(i, numberEnd - i));
        size_t quote = marker.find('"', numberEnd);
        if (quote != std::string_view::npos) {
            size_t nameEnd = marker.find('"', quote + 1);
            fileName = std::string(marker.substr(quote + 1, nameEnd == std::string_view::npos
                                                                ? std::string_view::npos
                                                                : nameEnd - quote - 1));
        }
    }
    if (fileName.empty()) {
        logUnknown(log, "could not find error location in source files");
        return;
    }

    // A marker's number belongs to the line after it. With the marker at index 10 saying 12 and
    // the error at index 13, sourceLine is 12 + 3 - 1 = 14.
    int64_t sourceLine = markerNumber + (line - markerLine) - 1;

    std::string wanted = lowerAscii(fileName);
    size_t entry = 0;
    // Both names pass through lowerAscii, and the first matching entry wins.
    while (entry < files.size() && lowerAscii(files[entry].displayName) != wanted)
        ++entry;
    if (entry == files.size()) {
        logUnknown(log, "could not find actual file location of error in project files");
        return;
    }

    editor.openProjectEntry(entry);
    // sourceLine is 1-based while the caret and markers take 0-based lines. The range is checked
    // against the file just opened.
    if (sourceLine >= 1 && sourceLine <= editor.lineCount()) {
        editor.setCaretLine(static_cast<int>(sourceLine - 1));
        editor.setBreakMarker(static_cast<int>(sourceLine - 1));
        std::string message(head);
        // The compiler's text before " in line " and after the digits is kept; only the location
        // between them is rewritten.
        message += " in file \"" + fileName + "\", line " + std::to_string(sourceLine);
        message += rest;
        log.append(message);
    } else {
        logUnknown(log, "could not highlight error in source files");
    }
}

}  // namespace zelkor::project
