/*
 * Reads assembly text without copying it whole, working on views wherever it can. A five-state
 * machine blanks comments one line at a time and carries an open block comment across line feeds;
 * blankComments drives it over a whole text and joins the lines again. The word splitter and
 * trimmer then cut views of the blanked line. The two number parsers clamp their running value at
 * kCap and pass it to saturate, so any number of digits yields a 32-bit result without overflow.
 */
#include "AsmText.h"

#include <limits>

namespace zelkor {

std::string blankComments(std::string_view text)
{
    std::string out, buffer;
    out.reserve(text.size());
    CommentBlanker blanker;
    for (;;) {
        size_t lf = text.find('\n');
        // Each piece is the line without its line feed, which is appended below, so a text ending
        // in a line feed ends with an empty piece and the output keeps the input's length.
        out += blanker.blankLine(text.substr(0, lf), buffer);
        if (lf == std::string_view::npos)
            return out;
        out += '\n';
        text.remove_prefix(lf + 1);
    }
}

std::string_view CommentBlanker::blankLine(std::string_view line, std::string &buffer)
{
    // On entry the state is only Normal or BlockComment because of the reset at the end, so a
    // Normal line with no slash holds no comment and is returned as a view into the caller's text,
    // uncopied.
    if (state_ == Normal && line.find('/') == std::string_view::npos)
        return line;
    // From here the result views buffer, so it stays valid only until the next call reuses that
    // buffer.
    buffer.assign(line);
    for (size_t i = 0; i < buffer.size(); ++i) {
        char ch = buffer[i];
        switch (state_) {
        case Normal:
            if (ch == '/')
                state_ = AfterSlash;
            break;
        case AfterSlash:  // never at a line's first character: a line feed ends the state
            if (ch == '/' || ch == '*') {
                buffer[i - 1] = ' ';
                buffer[i] = ' ';
                state_ = ch == '/' ? LineComment : BlockComment;
            } else {
                state_ = Normal;
            }
            break;
        case LineComment:
            if (!isAsmSpace(ch))
                buffer[i] = ' ';
            break;
        case BlockComment:
            if (!isAsmSpace(ch)) {
                buffer[i] = ' ';
                if (ch == '*')
                    state_ = AfterStar;
            }
            break;
        case AfterStar:
            if (isAsmSpace(ch)) {
                state_ = BlockComment;
            } else {
                buffer[i] = ' ';
                if (ch == '/')
                    state_ = Normal;
                else if (ch != '*')
                    state_ = BlockComment;
            }
            break;
        }
    }
    // The line feed is white space: it ends a line comment and a pending
    // slash, and leaves a block comment open.
    state_ = state_ == BlockComment || state_ == AfterStar ? BlockComment : Normal;
    return buffer;
}

void splitWords(std::string_view line, std::vector<std::string_view> &words)
{
    words.clear();
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && isAsmSpace(line[i]))
            ++i;
        size_t start = i;
        while (i < line.size() && !isAsmSpace(line[i]))
            ++i;
        // Leading, trailing and repeated white space yields no empty words; the words view the
        // line, so they live only as long as its storage.
        if (i > start)
            words.push_back(line.substr(start, i - start));
    }
}

namespace {

// Accumulates digits with saturation at the 32-bit range.
int32_t saturate(int64_t magnitude, bool negative)
{
    // A negative value may reach 2^31, so "-2147483648" gives INT32_MIN exactly, and "-3000000000"
    // clamps to it.
    if (negative)
        return magnitude > int64_t(1) << 31 ? std::numeric_limits<int32_t>::min() : int32_t(-magnitude);
    return magnitude > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max()
                                                           : int32_t(magnitude);
}

constexpr int64_t kCap = int64_t(1) << 40;  // far beyond the 32-bit range, far from overflow

int hexDigit(char ch)
{
    if (ch >= '0' && ch <= '9')
        return ch - '0';
    if (ch >= 'a' && ch <= 'f')
        return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F')
        return ch - 'A' + 10;
    return -1;
}

}  // namespace

std::optional<int32_t> parseDecimal(std::string_view word)
{
    bool negative = false;
    if (!word.empty() && (word[0] == '+' || word[0] == '-')) {
        negative = word[0] == '-';
        word.remove_prefix(1);
    }
    // A lone sign such as "+" or "-" is no number.
    if (word.empty())
        return std::nullopt;
    int64_t v = 0;
    for (char ch : word) {
        if (ch < '0' || ch > '9')
            return std::nullopt;
        v = v * 10 + (ch - '0');
        // Because v is at most kCap before each multiply, v * 16 + 15 stays near 2^44, far below
        // the 64-bit limit.
        if (v > kCap)
            v = kCap;
    }
    return saturate(v, negative);
}

std::optional<int32_t> parseHex(std::string_view word)
{
    // At least one digit must follow the prefix, so "0x" alone is rejected; "0xFFFFFFFF" saturates
    // to INT32_MAX because there is no sign.
    if (word.size() < 3 || word[0] != '0' || (word[1] != 'x' && word[1] != 'X'))
        return std::nullopt;
    int64_t v = 0;
    for (char ch : word.substr(2)) {
        int d = hexDigit(ch);
        if (d < 0)
            return std::nullopt;
        v = v * 16 + d;
        if (v > kCap)
            v = kCap;
    }
    return saturate(v, false);
}

size_t linesContaining(std::string_view text, std::string_view word)
{
    size_t n = 0;
    for (size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at)) {
        ++n;
        // Jumping to the line's end counts a line with several matches once; on the last line find
        // returns npos, and a search from npos ends the loop.
        at = text.find('\n', at);
    }
    return n;
}

std::string_view trimAsmSpace(std::string_view text)
{
    while (!text.empty() && isAsmSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isAsmSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

}  // namespace zelkor
