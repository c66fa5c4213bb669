// The editor of every text in the workbench: QScintilla with the system's
// highlighting modes (none, script, VM language, assembly), three word lists
// filled at run time, line numbers, the "break" marker, an annotation column,
// bracket matching and find / replace.
#pragma once

#include <QString>
#include <Qsci/qsciscintilla.h>

#include <set>
#include <string>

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

    explicit CodeEditorZelkor(QWidget *parent = nullptr);
    ~CodeEditorZelkor() override;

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

    // The "break" marker in the line-number bar (0-based lines).
    void setBreakMarker(int line);
    void clearBreakMarkers();
    bool hasBreakMarker(int line) const;

    // The annotation column: a short text beside a line (0-based), e.g. a marker text.
    void setLineAnnotation(int line, const QString &text);
    void clearLineAnnotations();
    QString lineAnnotation(int line) const;

    // Find and replace: the dialog, and find next / previous with the last search.
    void showFindDialog(bool withReplace);
    bool findNextMatch();
    bool findPreviousMatch();

private:
    class Lexer;
    HighlightMode mode_ = HighlightMode::None;
    std::set<std::string> extraKeywords_, extraKeywords2_, builtinNames_;
    Lexer *lexer_ = nullptr;
    class FindDialog *findDialog_ = nullptr;
    QString lastFind_;
    bool lastCaseSensitive_ = false, lastWholeWord_ = false;
};

}  // namespace zelkor::ui
