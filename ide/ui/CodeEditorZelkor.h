// The editor of every text in the workbench: QScintilla with the system's
// highlighting modes (none, script, VM language, assembly), three word lists
// filled at run time, line numbers, the "break" marker, an annotation column,
// bracket matching and find / replace.
#pragma once

#include <QString>
#include <Qsci/qsciscintilla.h>

#include <set>
#include <string>

class QKeyEvent;

namespace zelkor::ui {

class CodeEditorZelkor : public QsciScintilla {
    Q_OBJECT
public:
    enum class HighlightMode { None, Script, VmLanguage, Assembly };

    // The styles words take; the other token classes follow.
    enum Style {
        StyleNormal = 0,
        StyleKeyword,
        StyleSecondaryKeyword,
        StyleUserWord,
        StyleUpperCaseWord,
        StyleComment,
        StyleString,
        StyleNumber,
        StyleOperator,
        StylePreprocessor,
        StyleCount
    };

    // The margins, left to right, and the marker number of "break".
    enum Margin { AnnotationMargin = 0, LineNumberMargin = 1, MarkerMargin = 2 };
    static constexpr int kBreakMarker = 1;

    explicit CodeEditorZelkor(QWidget *parent = nullptr);
    ~CodeEditorZelkor() override;

    // Changing the mode or a word list restyles the text lazily (what is shown first).
    void setHighlightMode(HighlightMode mode);
    HighlightMode highlightMode() const { return mode_; }
    void setExtraKeywords(std::set<std::string> words);   // project keywords / mnemonics
    void setExtraKeywords2(std::set<std::string> words);  // "$symbol"
    void setBuiltinNames(std::set<std::string> words);    // script built-ins
    const std::set<std::string> &extraKeywords() const { return extraKeywords_; }
    const std::set<std::string> &extraKeywords2() const { return extraKeywords2_; }
    const std::set<std::string> &builtinNames() const { return builtinNames_; }

    // The style of the character at a 0-based line and column (after highlighting).
    int styleAt(int line, int column);
    // Bytes the highlighter has styled since construction: shows that an edit
    // restyles only from its line on, not the whole text.
    qint64 styledBytes() const;

    // The "break" marker in the line-number bar (0-based lines).
    void setBreakMarker(int line);
    void removeBreakMarker(int line);
    void clearBreakMarkers();
    bool hasBreakMarker(int line) const;

    // The annotation column: a short text beside a line (0-based), e.g. a marker
    // text. The column is as wide as its longest text, and hidden while empty.
    void setLineAnnotation(int line, const QString &text);
    void clearLineAnnotations();
    QString lineAnnotation(int line) const;

    // Find and replace: the dialog (Ctrl+F find, Ctrl+H find and replace), and
    // find next / previous (F3 / Shift+F3) with the last search. Searches wrap
    // around the text; a match is selected and scrolled into view.
    void showFindDialog(bool withReplace);
    class FindDialog *findDialog() const { return findDialog_; }
    void setSearch(const QString &text, bool caseSensitive, bool wholeWord);
    QString searchText() const { return lastFind_; }
    bool findNextMatch();
    bool findPreviousMatch();
    // Replaces the selection when it is a match of the search, then finds the
    // next one; false when the selection was no match (it then finds the next).
    bool replaceCurrentMatch(const QString &replacement);
    // Replaces every match as one undo step; the number replaced.
    int replaceAllMatches(const QString &replacement);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    class Lexer;
    HighlightMode mode_ = HighlightMode::None;
    std::set<std::string> extraKeywords_, extraKeywords2_, builtinNames_;
    Lexer *lexer_ = nullptr;
    class FindDialog *findDialog_ = nullptr;
    QString lastFind_;
    bool lastCaseSensitive_ = false, lastWholeWord_ = false;
    int annotationWidth_ = 0;  // pixels; 0 while no annotation was set

    void restyle();
    void ensureStyled(int position);
    void updateLineNumberWidth();
    // The match of the search within [from, to) (backwards when from > to), or false.
    bool searchIn(long from, long to, long &matchStart, long &matchEnd) const;
    void selectMatch(long start, long end);
};

}  // namespace zelkor::ui
