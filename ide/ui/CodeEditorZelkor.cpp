/*
 * Implements a QScintilla editor whose highlighting comes from a private custom lexer, together
 * with break markers, an annotation margin and find/replace. Scintilla calls Lexer::styleText for
 * a byte range. That method widens the range to whole lines and splits it into lines. styleLine
 * then scans each line into the styles_ buffer, carrying block-comment and directive-continuation
 * flags from line to line through Scintilla's per-line state. Word colours depend on mode_ and the
 * word lists the editor holds, so changing either goes through restyle. The search methods share
 * lastFind_ and its two flags, which setSearch writes, and use Scintilla's target range; searchIn
 * leaves that range on the match so the replace methods can act on it.
 */
#include "CodeEditorZelkor.h"

#include "FindDialog.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QKeySequence>
#include <Qsci/qscilexercustom.h>

#include <string_view>
#include <vector>

namespace zelkor::ui {

namespace {

// What a line hands on to the next one (kept as Scintilla's line state, so
// styling can resume at any line start).
enum LineState : int {
    InBlockComment = 1,       // an unclosed /* */ comment runs on
    PreprocessorContinues = 2 // a directive ended with a backslash
};

// A word may begin with '$', so "$ptr8u" or "$uf3" is read as one word and looked up whole.
bool isWordStart(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$'; }
bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool isWordChar(unsigned char c) { return isWordStart(c) || isDigit(c); }
bool isBlank(unsigned char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }
// Spaces and bytes outside ASCII are not operators; styleLine paints them as StyleNormal.
bool isOperator(unsigned char c) { return std::string_view("+-*/%=<>!&|^~?:;,.()[]{}@#\\").find(char(c)) != std::string_view::npos; }

// Only capitals, digits and underscores qualify: "MAX_LEN2" does, "Max" and "$FOO" do not.
// styleLine never passes an empty word, which would return true.
bool isUpperCaseWord(std::string_view w)
{
    for (char ch : w)
        if (!((ch >= 'A' && ch <= 'Z') || isDigit(static_cast<unsigned char>(ch)) || ch == '_'))
            return false;
    return true;
}

const std::set<std::string, std::less<>> &vmKeywords()
{
    static const std::set<std::string, std::less<>> words = {
        "if", "else", "do", "for", "while", "break", "continue", "goto", "return", "function", "local",
        "global", "global8u", "global8s", "array8u", "array8s", "array16", "true", "false", "$ptr8u",
        "$ptr8s", "$ptr16", "$ptrf", "$line", "$vmip", "$vmsp", "$vmsfp", "$extern", "$memaddr",
        "$section", "$trampoline"};
    return words;
}

const std::set<std::string, std::less<>> &vmUserFunctionWords()
{
    // Built once, on the first call, holding the sixteen words "$uf0" through "$uf15".
    static const std::set<std::string, std::less<>> words = [] {
        std::set<std::string, std::less<>> w;
        for (int i = 0; i <= 15; ++i)
            w.insert("$uf" + std::to_string(i));
        return w;
    }();
    return words;
}

// The statement and literal words of the test-script language.
const std::set<std::string, std::less<>> &scriptKeywords()
{
    static const std::set<std::string, std::less<>> words = {
        "if", "else", "while", "do", "for", "in", "break", "continue", "return",
        "switch", "case", "default", "void", "self"};
    return words;
}

// The editor's lists use the plain std::less comparator, which cannot compare against a
// string_view, so the word is copied into a std::string; an empty list skips that copy.
bool contains(const std::set<std::string> &words, std::string_view w)
{
    return !words.empty() && words.find(std::string(w)) != words.end();
}

// The transparent std::less<> comparator lets find take the string_view directly, without building
// a string.
bool contains(const std::set<std::string, std::less<>> &words, std::string_view w)
{
    return words.find(w) != words.end();
}

}  // namespace

// Styles only the lines Scintilla asks for, resuming from the state the
// previous line left.
class CodeEditorZelkor::Lexer : public QsciLexerCustom {
public:
    // Passing the editor as QObject parent makes the editor own the lexer. editor_ gives access to
    // mode_ and to the word lists the editor keeps.
    explicit Lexer(CodeEditorZelkor &editor) : QsciLexerCustom(&editor), editor_(editor) {}

    const char *language() const override { return "Zelkor"; }
    QString description(int style) const override;
    QColor defaultColor(int style) const override;
    QFont defaultFont(int style) const override;
    QColor defaultPaper(int) const override { return Qt::white; }
    const char *wordCharacters() const override
    {
        return "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_$";
    }
    // Brackets pair only as code, not inside comments or strings; without
    // colouring every bracket counts.
    int braceStyle() const override { return editor_.mode_ == HighlightMode::None ? -1 : StyleOperator; }
    void styleText(int start, int end) override;

    // Running total of bytes passed through styleText, read by CodeEditorZelkor::styledBytes.
    qint64 styledBytes = 0;

private:
    CodeEditorZelkor &editor_;
    // One style per byte of the range styleText is working on, indexed from the first byte of that
    // range. styleLine fills it and styleText hands it to Scintilla in runs.
    std::vector<unsigned char> styles_;

    int wordStyle(std::string_view word) const;
    int styleLine(const char *text, int from, int to, int state);
};

QString CodeEditorZelkor::Lexer::description(int style) const
{
    switch (style) {
    case StyleNormal: return "Normal";
    case StyleKeyword: return "Keyword";
    case StyleSecondaryKeyword: return "Secondary keyword";
    case StyleUserWord: return "User word";
    case StyleUpperCaseWord: return "Upper-case word";
    case StyleComment: return "Comment";
    case StyleString: return "String";
    case StyleNumber: return "Number";
    case StyleOperator: return "Operator";
    case StylePreprocessor: return "Preprocessor";
    default: return {};
    }
}

QColor CodeEditorZelkor::Lexer::defaultColor(int style) const
{
    switch (style) {
    case StyleKeyword: return QColor(0x00, 0x00, 0xb0);           // blue, bold
    case StyleSecondaryKeyword: return QColor(0x90, 0x00, 0x90);  // purple, bold
    case StyleUserWord: return QColor(0x00, 0x78, 0x78);          // teal, bold
    case StyleUpperCaseWord: return QColor(0x80, 0x40, 0x00);     // brown
    case StyleComment: return QColor(0x00, 0x80, 0x00);           // green, italic
    case StyleString: return QColor(0xc0, 0x00, 0x00);            // red
    case StyleNumber: return QColor(0xc0, 0x50, 0x00);            // orange
    case StyleOperator: return QColor(0x40, 0x40, 0x40);          // dark grey
    case StylePreprocessor: return QColor(0x70, 0x70, 0x00);      // olive
    default: return Qt::black;
    }
}

// Every style uses the system fixed-width font at 10 points, so characters line up whatever their
// style. Only the three word-list styles are bold, and only comments are italic.
QFont CodeEditorZelkor::Lexer::defaultFont(int style) const
{
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setStyleHint(QFont::Monospace);
    f.setPointSize(10);
    if (style == StyleKeyword || style == StyleSecondaryKeyword || style == StyleUserWord)
        f.setBold(true);
    if (style == StyleComment)
        f.setItalic(true);
    return f;
}

// The first list that holds the word wins, in the order written for each mode: in VmLanguage a
// word in both vmKeywords and extraKeywords_ is a keyword, not a user word. A word that no list
// holds falls through to the upper-case test. None returns StyleNormal before that test, so in
// that mode capitals are never coloured.
int CodeEditorZelkor::Lexer::wordStyle(std::string_view word) const
{
    switch (editor_.mode_) {
    case HighlightMode::VmLanguage:
        if (contains(vmKeywords(), word))
            return StyleKeyword;
        if (contains(vmUserFunctionWords(), word))
            return StyleSecondaryKeyword;
        if (contains(editor_.extraKeywords_, word))
            return StyleUserWord;
        break;
    case HighlightMode::Assembly:
        if (contains(editor_.extraKeywords_, word))
            return StyleKeyword;
        if (contains(editor_.extraKeywords2_, word))
            return StyleSecondaryKeyword;
        break;
    case HighlightMode::Script:
        if (contains(scriptKeywords(), word))
            return StyleKeyword;
        if (contains(editor_.builtinNames_, word))
            return StyleUserWord;
        break;
    case HighlightMode::None:
        return StyleNormal;
    }
    return isUpperCaseWord(word) ? StyleUpperCaseWord : StyleNormal;
}

// Styles text[from, to) (one line with its line end) into styles_, starting
// in `state`; returns the state the line hands on.
int CodeEditorZelkor::Lexer::styleLine(const char *text, int from, int to, int state)
{
    // at() returns 0 at or past `to`, so look-ahead such as at(i + 1) never reads beyond the line.
    // The added i + 1 < contentEnd tests also keep the line end out of two-character tokens.
    auto at = [&](int i) -> unsigned char { return i < to ? static_cast<unsigned char>(text[i]) : 0; };
    auto paint = [&](int a, int b, int style) {
        for (int i = a; i < b; ++i)
            styles_[i] = static_cast<unsigned char>(style);
    };
    // contentEnd drops trailing CR and LF bytes: for "x;\r\n" starting at 0, to is 4 and
    // contentEnd is 2. Tokens stop there, and the line end is painted separately after the loop.
    int contentEnd = to;  // before the line end
    while (contentEnd > from && (text[contentEnd - 1] == '\n' || text[contentEnd - 1] == '\r'))
        --contentEnd;

    // With no highlighting every byte is normal and state 0 is handed on, so no comment or
    // directive carries into the next line.
    if (editor_.mode_ == HighlightMode::None) {
        paint(from, to, StyleNormal);
        return 0;
    }
    bool inComment = state & InBlockComment;
    bool directive = state & PreprocessorContinues;
    // A directive is recognised only in VmLanguage, and only when this line continues neither a
    // comment nor a directive and its first non-blank character is '#', as in "  #define N 4".
    if (!inComment && !directive && editor_.mode_ == HighlightMode::VmLanguage) {
        int i = from;
        while (i < contentEnd && isBlank(at(i)))
            ++i;
        directive = at(i) == '#' && i < contentEnd;
    }

    int i = from;
    while (i < contentEnd) {
        unsigned char c = at(i);
        if (inComment) {
            int j = i;
            while (j < contentEnd && !(at(j) == '*' && j + 1 < contentEnd && at(j + 1) == '/'))
                ++j;
            if (j < contentEnd) {
                j += 2;
                inComment = false;
            }
            paint(i, j, StyleComment);
            i = j;
        } else if (c == '/' && at(i + 1) == '/' && i + 1 < contentEnd) {
            // A line comment runs to contentEnd. It is tested before the directive branch, so
            // comments inside a directive keep the comment style.
            paint(i, contentEnd, StyleComment);
            i = contentEnd;
        } else if (c == '/' && at(i + 1) == '*' && i + 1 < contentEnd) {
            paint(i, i + 2, StyleComment);
            inComment = true;
            i += 2;
        } else if (directive) {
            // Every other character of a directive, strings and numbers included, is painted as
            // preprocessor one byte at a time, so only comments break the directive colour.
            paint(i, i + 1, StylePreprocessor);
            ++i;
        } else if (c == '"' || c == '\'') {
            // A backslash skips the character after it: in "a\"b" the escaped quote does not end
            // the literal, and the real closing quote is included.
            int j = i + 1;
            while (j < contentEnd && at(j) != c)
                j += at(j) == '\\' ? 2 : 1;
            j = std::min(j + 1, contentEnd);  // the closing quote; an open literal ends with its line
            paint(i, j, StyleString);
            i = j;
        } else if (isDigit(c) || (c == '.' && isDigit(at(i + 1)) && i + 1 < contentEnd)) {
            // For "1.5e-3", the digits-and-dots loop takes "1.5". The exponent is taken only
            // because a digit follows "e-", so j lands on the "3" and the suffix loop below takes
            // it. For "0x1Fu", the prefix is skipped and the suffix loop takes "1Fu".
            int j = i;
            if (c == '0' && (at(i + 1) == 'x' || at(i + 1) == 'X') && i + 1 < contentEnd) {
                j += 2;
            } else {
                while (j < contentEnd && (isDigit(at(j)) || at(j) == '.'))
                    ++j;
                if (j < contentEnd && (at(j) == 'e' || at(j) == 'E')) {
                    int k = j + 1;
                    if (k < contentEnd && (at(k) == '+' || at(k) == '-'))
                        ++k;
                    if (k < contentEnd && isDigit(at(k)))
                        j = k;
                }
            }
            while (j < contentEnd && (isWordChar(at(j)) && at(j) != '$'))  // digits, hex digits, suffixes
                ++j;
            paint(i, j, StyleNumber);
            i = j;
        } else if (isWordStart(c)) {
            // The whole run of word characters is looked up at once, so "$ptr8u" matches as one
            // keyword rather than as "$" plus a word.
            int j = i + 1;
            while (j < contentEnd && isWordChar(at(j)))
                ++j;
            paint(i, j, wordStyle(std::string_view(text + i, size_t(j - i))));
            i = j;
        } else {
            // Anything left, such as spaces, is styled one byte at a time, either as an operator
            // or as normal.
            paint(i, i + 1, isOperator(c) ? StyleOperator : StyleNormal);
            ++i;
        }
    }
    // The line end takes the style of whatever continues past it, so a multi-line comment reads as
    // one unbroken block.
    paint(contentEnd, to, inComment ? StyleComment : directive ? StylePreprocessor : StyleNormal);

    int next = inComment ? InBlockComment : 0;
    // A directive continues only if its last visible character is a backslash. "#define X \" hands
    // PreprocessorContinues to the next line, which is then styled as a directive from its first
    // byte.
    if (directive && contentEnd > from && text[contentEnd - 1] == '\\')
        next |= PreprocessorContinues;
    return next;
}

void CodeEditorZelkor::Lexer::styleText(int start, int end)
{
    QsciScintilla *ed = editor();
    if (!ed)
        return;
    const long length = ed->SendScintilla(SCI_GETLENGTH);
    const long firstLine = ed->SendScintilla(SCI_LINEFROMPOSITION, static_cast<unsigned long>(start));
    const long lastLine = ed->SendScintilla(SCI_LINEFROMPOSITION, static_cast<unsigned long>(end));
    const long from = ed->SendScintilla(SCI_POSITIONFROMLINE, static_cast<unsigned long>(firstLine));
    // Whole lines only, so each line's state is final.
    long to = ed->SendScintilla(SCI_POSITIONFROMLINE, static_cast<unsigned long>(lastLine + 1));
    // At the last line there is no following line start, so the range runs to the document length.
    if (to < 0 || to > length || lastLine + 1 >= ed->SendScintilla(SCI_GETLINECOUNT))
        to = length;
    // An empty range, such as an empty document, needs no styling.
    if (to <= from)
        return;

    // Offsets into text and styles_, and those styleLine receives, are relative to from.
    const QByteArray text = ed->bytes(int(from), int(to));
    const int n = int(to - from);
    styles_.assign(size_t(n), StyleNormal);
    // The state the line before the range stored when it was styled; the first line of the
    // document starts with none.
    int state = firstLine > 0 ? int(ed->SendScintilla(SCI_GETLINESTATE, static_cast<unsigned long>(firstLine - 1))) : 0;
    long line = firstLine;
    int lineStart = 0;
    for (int i = 0; i < n; ++i) {
        // Lines end with LF, CR LF or a lone CR, as Scintilla counts them.
        if (text[i] == '\n' || (text[i] == '\r' && (i + 1 == n || text[i + 1] != '\n')) || i == n - 1) {
            // The i == n - 1 test closes a last line that has no line end. For "a\r\nb", the CR at
            // 1 is followed by LF and so is no end; the line [0,3) ends at the LF, then [3,4) ends
            // at the last byte.
            state = styleLine(text.constData(), lineStart, i + 1, state);
            // Each line's exit state is stored so that a later call starting at the next line can
            // resume from it.
            ed->SendScintilla(SCI_SETLINESTATE, static_cast<unsigned long>(line), long(state));
            ++line;
            lineStart = i + 1;
        }
    }

    // Styles go to Scintilla as runs of equal bytes: styles_ [1,1,5,5,5] becomes setStyling(2, 1)
    // and then setStyling(3, 5).
    startStyling(int(from));
    int runStart = 0;
    for (int i = 1; i <= n; ++i) {
        if (i == n || styles_[i] != styles_[runStart]) {
            setStyling(i - runStart, styles_[runStart]);
            runStart = i;
        }
    }
    styledBytes += n;
}

CodeEditorZelkor::CodeEditorZelkor(QWidget *parent) : QsciScintilla(parent)
{
    setUtf8(true);
    lexer_ = new Lexer(*this);
    setLexer(lexer_);
    // Double-click selection and whole-word search take words as the highlighter does.
    SendScintilla(SCI_SETWORDCHARS, 0UL, lexer_->wordCharacters());

    // The margins use the same fixed-width font as normal text, so the line-number width measured
    // from digit strings matches what is drawn.
    const QFont font = lexer_->defaultFont(StyleNormal);
    setFont(font);
    setMarginsFont(font);
    setMarginsBackgroundColor(QColor(0xec, 0xec, 0xec));
    setMarginsForegroundColor(QColor(0x60, 0x60, 0x60));

    setMarginType(AnnotationMargin, TextMargin);
    // The annotation margin is zero pixels wide, and so hidden, until setLineAnnotation gives a
    // line some text.
    setMarginWidth(AnnotationMargin, 0);
    setMarginType(LineNumberMargin, NumberMargin);
    setMarginLineNumbers(LineNumberMargin, true);
    setMarginType(MarkerMargin, SymbolMargin);
    setMarginWidth(MarkerMargin, QFontMetrics(font).height());
    // Only the break marker's bit (1 << 1) shows in the marker margin; the other two margins show
    // no markers.
    setMarginMarkerMask(MarkerMargin, 1 << kBreakMarker);
    setMarginMarkerMask(LineNumberMargin, 0);
    setMarginMarkerMask(AnnotationMargin, 0);
    markerDefine(Circle, kBreakMarker);
    setMarkerBackgroundColor(QColor(0xd0, 0x00, 0x00), kBreakMarker);
    setMarkerForegroundColor(QColor(0x80, 0x00, 0x00), kBreakMarker);
    updateLineNumberWidth();
    connect(this, &QsciScintilla::linesChanged, this, &CodeEditorZelkor::updateLineNumberWidth);

    setBraceMatching(SloppyBraceMatch);
    setMatchedBraceBackgroundColor(QColor(0xc0, 0xe0, 0xff));
    setUnmatchedBraceForegroundColor(QColor(0xd0, 0x00, 0x00));
    setCaretLineVisible(true);
    setCaretLineBackgroundColor(QColor(0xf4, 0xf4, 0xff));
    // The horizontal scroll bar follows the longest line shown, not a fixed width.
    SendScintilla(SCI_SETSCROLLWIDTH, 1UL);
    SendScintilla(SCI_SETSCROLLWIDTHTRACKING, 1UL);
    // Four pixels of blank space between the margins and the text.
    SendScintilla(SCI_SETMARGINLEFT, 0UL, 4L);
    setTabWidth(4);
    setAutoIndent(true);
}

CodeEditorZelkor::~CodeEditorZelkor() = default;

void CodeEditorZelkor::restyle()
{
    // Everything counts as unstyled; what is shown (or asked for) is styled next.
    SendScintilla(SCI_COLOURISE, 0UL, 0L);
    // Forces a repaint so the shown text is drawn with the new styles.
    viewport()->update();
}

void CodeEditorZelkor::setHighlightMode(HighlightMode mode)
{
    // An unchanged mode returns without restyling. The word-list setters below restyle on every
    // call, even when given an equal list.
    if (mode == mode_)
        return;
    mode_ = mode;
    restyle();
}

void CodeEditorZelkor::setExtraKeywords(std::set<std::string> words)
{
    extraKeywords_ = std::move(words);
    restyle();
}

void CodeEditorZelkor::setExtraKeywords2(std::set<std::string> words)
{
    extraKeywords2_ = std::move(words);
    restyle();
}

void CodeEditorZelkor::setBuiltinNames(std::set<std::string> words)
{
    builtinNames_ = std::move(words);
    restyle();
}

void CodeEditorZelkor::ensureStyled(int position)
{
    // SCI_GETENDSTYLED is the position up to which styling is done. Only the gap from there to
    // position is styled, and nothing is styled when it is already covered.
    const long endStyled = SendScintilla(SCI_GETENDSTYLED);
    if (position > endStyled)
        SendScintilla(SCI_COLOURISE, static_cast<unsigned long>(endStyled), long(position));
}

int CodeEditorZelkor::styleAt(int line, int column)
{
    const int pos = positionFromLineIndex(line, column);
    // pos + 1, so that the character at pos itself lies inside the styled range.
    ensureStyled(pos + 1);
    return int(SendScintilla(SCI_GETSTYLEAT, static_cast<unsigned long>(pos)));
}

qint64 CodeEditorZelkor::styledBytes() const { return lexer_->styledBytes; }

void CodeEditorZelkor::updateLineNumberWidth()
{
    // One more zero than the line count has digits: 950 lines give "0000". The max with 1 gives an
    // empty document two digits.
    const QString digits(QString::number(std::max(lines(), 1)).size() + 1, QLatin1Char('0'));
    setMarginWidth(LineNumberMargin, digits);
}

void CodeEditorZelkor::setBreakMarker(int line)
{
    // Checking first keeps a line from getting a second copy of the marker when it is set twice.
    if (!hasBreakMarker(line))
        markerAdd(line, kBreakMarker);
}

void CodeEditorZelkor::removeBreakMarker(int line) { markerDelete(line, kBreakMarker); }

void CodeEditorZelkor::clearBreakMarkers() { markerDeleteAll(kBreakMarker); }

bool CodeEditorZelkor::hasBreakMarker(int line) const
{
    // markersAtLine returns a bit mask of marker numbers, and kBreakMarker is bit 1, value 2.
    // Lines out of range are false without asking Scintilla.
    return line >= 0 && line < lines() && (markersAtLine(line) & (1u << kBreakMarker));
}

void CodeEditorZelkor::setLineAnnotation(int line, const QString &text)
{
    if (line < 0 || line >= lines())
        return;
    // An empty text removes that line's annotation but leaves the column width as it is; only
    // clearLineAnnotations narrows it.
    if (text.isEmpty()) {
        clearMarginText(line);
        return;
    }
    // Drawn in Scintilla's line-number style, so it matches the margin numbers.
    setMarginText(line, text, STYLE_LINENUMBER);
    // Grows to the longest text shown since the last clear.
    const int width = QFontMetrics(lexer_->defaultFont(StyleNormal)).horizontalAdvance(text + "  ");
    if (width > annotationWidth_) {
        annotationWidth_ = width;
        setMarginWidth(AnnotationMargin, annotationWidth_);
    }
}

void CodeEditorZelkor::clearLineAnnotations()
{
    // A line of -1 clears the margin text of every line, and resetting the width to 0 hides the
    // column again.
    clearMarginText(-1);
    annotationWidth_ = 0;
    setMarginWidth(AnnotationMargin, 0);
}

QString CodeEditorZelkor::lineAnnotation(int line) const
{
    if (line < 0 || line >= lines())
        return {};
    // Two calls: with a null buffer Scintilla returns the byte length, then a buffer with room for
    // the terminating NUL receives the text, which is cut back to n bytes before UTF-8 decoding.
    const long n = SendScintilla(SCI_MARGINGETTEXT, static_cast<unsigned long>(line), static_cast<void *>(nullptr));
    if (n <= 0)
        return {};
    QByteArray buffer(int(n) + 1, '\0');
    SendScintilla(SCI_MARGINGETTEXT, static_cast<unsigned long>(line), static_cast<void *>(buffer.data()));
    buffer.truncate(int(n));
    return QString::fromUtf8(buffer);
}

void CodeEditorZelkor::showFindDialog(bool withReplace)
{
    // Created on first use with the editor as parent, then reused for every later call.
    if (!findDialog_)
        findDialog_ = new FindDialog(this);
    // Replace is offered only when the text is editable. A selection within one line seeds the
    // find field; a multi-line selection, or no selection, falls back to the last search.
    findDialog_->showSearch(withReplace && !isReadOnly(), hasSelectedText() && !selectedText().contains('\n') ? selectedText() : lastFind_,
                      lastCaseSensitive_, lastWholeWord_);
}

void CodeEditorZelkor::setSearch(const QString &text, bool caseSensitive, bool wholeWord)
{
    // These three values are the search every find and replace method uses; only this method
    // writes them.
    lastFind_ = text;
    lastCaseSensitive_ = caseSensitive;
    lastWholeWord_ = wholeWord;
}

bool CodeEditorZelkor::searchIn(long from, long to, long &matchStart, long &matchEnd) const
{
    const QByteArray needle = lastFind_.toUtf8();
    if (needle.isEmpty())
        return false;
    SendScintilla(SCI_SETSEARCHFLAGS, static_cast<unsigned long>((lastCaseSensitive_ ? SCFIND_MATCHCASE : 0) |
                                                                 (lastWholeWord_ ? SCFIND_WHOLEWORD : 0)));
    SendScintilla(SCI_SETTARGETSTART, static_cast<unsigned long>(from));
    SendScintilla(SCI_SETTARGETEND, static_cast<unsigned long>(to));
    const long found =
        SendScintilla(SCI_SEARCHINTARGET, static_cast<uintptr_t>(needle.size()), needle.constData());
    if (found < 0)
        return false;
    matchStart = found;
    // On a match Scintilla moves the target onto it, so the replace methods can replace the target
    // right after a successful call.
    matchEnd = SendScintilla(SCI_GETTARGETEND);
    return true;
}

void CodeEditorZelkor::selectMatch(long start, long end)
{
    // The caret ends at the match end. SCI_SCROLLRANGE gives priority to its second argument, so
    // the match start is kept in view first.
    SendScintilla(SCI_SETSEL, static_cast<unsigned long>(start), end);
    SendScintilla(SCI_SCROLLRANGE, static_cast<unsigned long>(end), start);
}

bool CodeEditorZelkor::findNextMatch()
{
    const long length = SendScintilla(SCI_GETLENGTH);
    const long from = SendScintilla(SCI_GETSELECTIONEND);
    long s = 0, e = 0;
    // Searching from the selection end skips the match already selected. If nothing lies after it,
    // the search wraps and covers the whole text, so a single match in the text is found and
    // reselected.
    if (searchIn(from, length, s, e) || searchIn(0, length, s, e)) {
        selectMatch(s, e);
        return true;
    }
    return false;
}

bool CodeEditorZelkor::findPreviousMatch()
{
    const long length = SendScintilla(SCI_GETLENGTH);
    const long from = SendScintilla(SCI_GETSELECTIONSTART);
    long s = 0, e = 0;
    // Searches backwards from the selection start towards 0, then from the end of the text; as
    // with find next, a single match is reselected.
    if (searchIn(from, 0, s, e) || searchIn(length, 0, s, e)) {
        selectMatch(s, e);
        return true;
    }
    return false;
}

bool CodeEditorZelkor::replaceCurrentMatch(const QString &replacement)
{
    const long selStart = SendScintilla(SCI_GETSELECTIONSTART);
    const long selEnd = SendScintilla(SCI_GETSELECTIONEND);
    long s = 0, e = 0;
    bool replaced = false;
    // The selection counts as the current match only if a search inside it matches it exactly.
    // With search "ab" and selection "xab", the match starts one byte late and nothing is
    // replaced. The successful search also leaves the target on the selection for
    // SCI_REPLACETARGET.
    if (!isReadOnly() && selEnd > selStart && searchIn(selStart, selEnd, s, e) && s == selStart && e == selEnd) {
        const QByteArray bytes = replacement.toUtf8();
        SendScintilla(SCI_REPLACETARGET, static_cast<uintptr_t>(bytes.size()), bytes.constData());
        const long after = SendScintilla(SCI_GETTARGETEND);
        // The caret goes after the replacement, so the findNextMatch that follows starts past the
        // new text.
        SendScintilla(SCI_SETSEL, static_cast<unsigned long>(after), after);
        replaced = true;
    }
    // Runs whether or not anything was replaced, so Replace with no match selected simply moves to
    // the next match.
    findNextMatch();
    return replaced;
}

int CodeEditorZelkor::replaceAllMatches(const QString &replacement)
{
    if (isReadOnly())
        return 0;
    const QByteArray bytes = replacement.toUtf8();
    int count = 0;
    long pos = 0, s = 0, e = 0;
    beginUndoAction();
    // The length is read again on each pass because every replacement changes it.
    while (searchIn(pos, SendScintilla(SCI_GETLENGTH), s, e)) {
        SendScintilla(SCI_REPLACETARGET, static_cast<uintptr_t>(bytes.size()), bytes.constData());
        pos = SendScintilla(SCI_GETTARGETEND);  // after the replacement: it is never searched again
        ++count;
    }
    endUndoAction();
    // The caret ends after the last replacement; with none, the selection is left alone.
    if (count > 0)
        SendScintilla(SCI_SETSEL, static_cast<unsigned long>(pos), pos);
    return count;
}

void CodeEditorZelkor::keyPressEvent(QKeyEvent *event)
{
    // Only these four combinations are taken over and accepted; every other key goes to QScintilla
    // unchanged.
    const QKeyCombination key = event->keyCombination();
    if (key == QKeyCombination(Qt::ControlModifier, Qt::Key_F)) {
        showFindDialog(false);
    } else if (key == QKeyCombination(Qt::ControlModifier, Qt::Key_H)) {
        showFindDialog(true);
    } else if (key == QKeyCombination(Qt::NoModifier, Qt::Key_F3)) {
        findNextMatch();
    } else if (key == QKeyCombination(Qt::ShiftModifier, Qt::Key_F3)) {
        findPreviousMatch();
    } else {
        QsciScintilla::keyPressEvent(event);
        return;
    }
    event->accept();
}

}  // namespace zelkor::ui
