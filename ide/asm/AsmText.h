// Reading assembly text: comment blanking, lines and words, and the two
// number forms.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelkor {

// Blank, tab, line feed, vertical tab, form feed, carriage return.
inline bool isAsmSpace(char ch)
{
    return ch == ' ' || (ch >= '\t' && ch <= '\r');
}

// Blanks out "//" and "/* */" comments character for character: the result
// has the text's length and line feeds, so line numbers stay valid.
std::string blankComments(std::string_view text);

// The same scan one line at a time, so that a large text is never copied
// whole: the state carries a block comment from one line to the next.
class CommentBlanker {
public:
    // The line (without its line feed) with its comments blanked: the line
    // itself when it has none, else a copy held in `buffer`. Then the scan
    // moves past the line feed that ends the line.
    std::string_view blankLine(std::string_view line, std::string &buffer);

private:
    enum State { Normal, AfterSlash, LineComment, BlockComment, AfterStar } state_ = Normal;
};

// Splits a line at white space, dropping empty words.
void splitWords(std::string_view line, std::vector<std::string_view> &words);

// Optional sign, then decimal digits; saturates to the 32-bit range.
std::optional<int32_t> parseDecimal(std::string_view word);
// "0x" or "0X" and hexadecimal digits, no sign; saturates to the 32-bit range.
std::optional<int32_t> parseHex(std::string_view word);

// The number of lines that hold `word`: a bound on the items of a text of
// one item per line, so that their list is allocated once.
size_t linesContaining(std::string_view text, std::string_view word);

// Trims white space at both ends.
std::string_view trimAsmSpace(std::string_view text);

}  // namespace zelkor
