// The source editor: highlighting read back as styles, incremental restyling,
// find / replace, the break marker and the annotation column.
#include "CodeEditorZelkor.h"
#include "FindDialog.h"
#include "OpcodeTable.h"

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <string>

namespace {

using zelkor::ui::CodeEditorZelkor;
using Mode = CodeEditorZelkor::HighlightMode;

// Exercises the editor only through its public calls: each test builds text with setText or
// insertAt, then reads back styles with styleAt, selections with getSelection, and the break
// markers and annotations by line. The fixture's configure step sets the mode and fills the word
// lists an owner would give for that mode. The style table runs in one loop on a single editor,
// and each row calls configure and setText again, so no row depends on the one before. The short
// style aliases below keep that table readable.
constexpr int Normal = CodeEditorZelkor::StyleNormal;
constexpr int Keyword = CodeEditorZelkor::StyleKeyword;
constexpr int Secondary = CodeEditorZelkor::StyleSecondaryKeyword;
constexpr int UserWord = CodeEditorZelkor::StyleUserWord;
constexpr int Upper = CodeEditorZelkor::StyleUpperCaseWord;
constexpr int Comment = CodeEditorZelkor::StyleComment;
constexpr int String = CodeEditorZelkor::StyleString;
constexpr int Number = CodeEditorZelkor::StyleNumber;
constexpr int Operator = CodeEditorZelkor::StyleOperator;
constexpr int Preprocessor = CodeEditorZelkor::StylePreprocessor;

// An editor with the word lists its owners would give it: project keywords
// (one equal to a VM keyword), or the mnemonics and "$symbol"; two built-ins.
class EditorTest : public ::testing::Test {
protected:
    // One editor for all steps of a test; gtest builds a new fixture object, and so a fresh
    // editor, for each TEST_F.
    CodeEditorZelkor editor;

    // The lists the owner of an editor in `mode` fills.
    void configure(Mode mode)
    {
        editor.setHighlightMode(mode);
        // Assembly takes both lists from an OpcodeTable: per the cases below, the first holds the
        // mnemonics and the second "$symbol". Every other mode gets two project keywords and an
        // empty second list.
        if (mode == Mode::Assembly) {
            zelkor::OpcodeTable opcodes;
            // The OpcodeTable lives only inside this block, and its lists are handed over as
            // begin/end ranges.
            editor.setExtraKeywords({opcodes.extraKeywords().begin(), opcodes.extraKeywords().end()});
            editor.setExtraKeywords2({opcodes.extraKeywords2().begin(), opcodes.extraKeywords2().end()});
        } else {
            // "while" is also a VM keyword, which lets a case check that the built-in table takes
            // precedence over this list.
            editor.setExtraKeywords({"projectWord", "while"});
            // Set even when empty, so a list set for an earlier Assembly row in the same loop does
            // not carry over into this mode.
            editor.setExtraKeywords2({});
        }
        // Built-ins are set in every mode, yet the cases show them coloured only in Script (as
        // UserWord), never in VmLanguage.
        editor.setBuiltinNames({"Print", "SimLog"});
    }

    // Delivers a key press straight to the widget, with no matching release, so shortcuts handled
    // on press run without the widget needing focus. The text defaults to empty, so F3 and the
    // Ctrl keys carry no characters; a later check relies on this when it finds the text
    // unchanged.
    void type(QWidget *target, QKeyCombination key, const QString &text = {})
    {
        QKeyEvent press(QEvent::KeyPress, key.key(), key.keyboardModifiers(), text);
        QApplication::sendEvent(target, &press);
    }
};

// One style expectation: the text passed to setText, a zero-based line and column (counted in
// characters), and the style expected at that spot.
struct StyleCase {
    Mode mode;
    const char *text;
    int line, column;
    int expected;
};

// Names the mode in failure messages; the return after the switch covers a value outside the four
// enumerators.
std::string modeName(Mode m)
{
    switch (m) {
    case Mode::None: return "none";
    case Mode::Script: return "script";
    case Mode::VmLanguage: return "vm";
    case Mode::Assembly: return "asm";
    }
    return "?";
}

TEST_F(EditorTest, WordsAndTokensTakeTheirStyles)
{
    // Worked columns: in "x = 12;" the '2' is column 5 and ';' is column 6. In s = "if\" while";
    // the escaped quote sits at columns 7-8, so 'w' at 10 is still inside the literal, the real
    // closing quote is at 15 and ';' at 16. "$uf16" reading Normal at both 0 and 4 shows the whole
    // word, dollar included, is looked up at once.
    const StyleCase cases[] = {
        // VM language: the fixed tables, exact and case-sensitive.
        {Mode::VmLanguage, "global8u x;", 0, 0, Keyword},
        {Mode::VmLanguage, "global8u x;", 0, 7, Keyword},
        {Mode::VmLanguage, "Global8u x;", 0, 0, Normal},
        {Mode::VmLanguage, "$vmsp = 1;", 0, 0, Keyword},  // '$' belongs to the word
        {Mode::VmLanguage, "$vmsp = 1;", 0, 4, Keyword},
        {Mode::VmLanguage, "$trampoline", 0, 3, Keyword},
        {Mode::VmLanguage, "$uf0(1);", 0, 0, Secondary},
        {Mode::VmLanguage, "$uf9(1);", 0, 0, Secondary},  // beyond what the compiler accepts
        {Mode::VmLanguage, "$uf15(1);", 0, 4, Secondary},
        {Mode::VmLanguage, "$uf16(1);", 0, 0, Normal},  // one word, in no table
        {Mode::VmLanguage, "$uf16(1);", 0, 4, Normal},  // not "$uf1" and a number
        {Mode::VmLanguage, "$uf00", 0, 0, Normal},
        {Mode::VmLanguage, "while (1) {}", 0, 0, Keyword},  // also a project keyword: the first table wins
        {Mode::VmLanguage, "x = projectWord;", 0, 4, UserWord},
        {Mode::VmLanguage, "x = projectword;", 0, 4, Normal},
        {Mode::VmLanguage, "MAX_LEN2 = 1;", 0, 0, Upper},
        {Mode::VmLanguage, "Max = 1;", 0, 0, Normal},
        {Mode::VmLanguage, "$MAX", 0, 0, Normal},  // '$' is no upper-case letter
        {Mode::VmLanguage, "Print(1);", 0, 0, Normal},  // built-ins are for scripts only
        {Mode::VmLanguage, "x = 0x1F;", 0, 4, Number},
        {Mode::VmLanguage, "x = 0x1F;", 0, 7, Number},
        {Mode::VmLanguage, "x = 12;", 0, 5, Number},
        {Mode::VmLanguage, "x = 12;", 0, 6, Operator},
        {Mode::VmLanguage, "a[i] = b;", 0, 1, Operator},
        {Mode::VmLanguage, "x = 1; // if while", 0, 10, Comment},
        {Mode::VmLanguage, "x /* if */ = 1;", 0, 5, Comment},
        {Mode::VmLanguage, "x /* if */ = 1;", 0, 11, Operator},
        {Mode::VmLanguage, "s = \"if\\\" while\";", 0, 10, String},  // after an escaped quote
        {Mode::VmLanguage, "s = \"if\\\" while\";", 0, 16, Operator},
        {Mode::VmLanguage, "c = '\\'';", 0, 7, String},
        {Mode::VmLanguage, "c = '\\''; if", 0, 10, Keyword},
        {Mode::VmLanguage, "#define N 3", 0, 0, Preprocessor},
        {Mode::VmLanguage, "  #define N 3", 0, 10, Preprocessor},
        {Mode::VmLanguage, "#define N \\\n  if", 1, 2, Preprocessor},  // continued directive
        {Mode::VmLanguage, "#define N 3\nif", 1, 0, Keyword},
        {Mode::VmLanguage, "x = \"open\nif", 1, 0, Keyword},  // an open literal ends with its line
        {Mode::VmLanguage, "/* a\r\n if */ if", 1, 2, Comment},  // CR LF and lone CR end lines too
        {Mode::VmLanguage, "/* a\r\n if */ if", 1, 8, Keyword},
        {Mode::VmLanguage, "/* a\r if */ if", 1, 1, Comment},
        {Mode::VmLanguage, "/* a\r if */ if", 1, 7, Keyword},
        {Mode::VmLanguage, "\xc3\xa4 = while;", 0, 4, Keyword},  // columns count characters, not bytes
        // Assembly: the mnemonics and "$symbol" only.
        {Mode::Assembly, "push8u 200", 0, 0, Keyword},
        {Mode::Assembly, "push8u 200", 0, 5, Keyword},
        {Mode::Assembly, "push8u 200", 0, 7, Number},
        {Mode::Assembly, "ld16s_ap16 0x012c", 0, 9, Keyword},
        {Mode::Assembly, "$symbol main", 0, 0, Secondary},
        {Mode::Assembly, "$symbol main", 0, 6, Secondary},
        {Mode::Assembly, "$symbol main", 0, 8, Normal},
        {Mode::Assembly, "RESERVED", 0, 0, Upper},
        {Mode::Assembly, "ADD", 0, 0, Upper},  // no mnemonic in capitals
        {Mode::Assembly, "global8u", 0, 0, Normal},
        {Mode::Assembly, "add // push8u", 0, 8, Comment},
        {Mode::Assembly, "push8s -1", 0, 7, Operator},
        // Script: its own keywords, and the built-ins as user words.
        {Mode::Script, "Print(x);", 0, 0, UserWord},
        {Mode::Script, "SimLog(x);", 0, 5, UserWord},
        {Mode::Script, "print(x);", 0, 0, Normal},
        {Mode::Script, "while (x) break;", 0, 0, Keyword},
        {Mode::Script, "for (i in a) {}", 0, 7, Keyword},
        {Mode::Script, "return self;", 0, 8, Keyword},
        {Mode::Script, "x = void;", 0, 4, Keyword},
        {Mode::Script, "global8u = 1;", 0, 0, Normal},
        {Mode::Script, "x = 0b101;", 0, 6, Number},
        {Mode::Script, "x = 'A';", 0, 5, String},
        {Mode::Script, "#f(x) { }", 0, 0, Operator},  // a local definition, no directive
        // None: no colouring at all.
        {Mode::None, "while (1) // x", 0, 0, Normal},
        {Mode::None, "while (1) // x", 0, 12, Normal},
    };
    // For each row, configure runs before setText, so the word lists match the row's mode. The
    // failure message names mode, text, line and column, so a failing row can be found in the
    // table.
    for (const StyleCase &c : cases) {
        configure(c.mode);
        editor.setText(QString::fromUtf8(c.text));
        EXPECT_EQ(editor.styleAt(c.line, c.column), c.expected)
            << modeName(c.mode) << " \"" << c.text << "\" line " << c.line << " column " << c.column;
    }
}

TEST_F(EditorTest, ChangingTheModeOrAWordListRestyles)
{
    // The same text is read under two modes without a new setText, so setHighlightMode and
    // setBuiltinNames must restyle text that is already there.
    configure(Mode::VmLanguage);
    editor.setText("Print(global8u);");
    EXPECT_EQ(editor.styleAt(0, 0), Normal);
    EXPECT_EQ(editor.styleAt(0, 6), Keyword);
    // "Print" at column 0 and "global8u" at column 6 swap roles: Normal and Keyword under
    // VmLanguage, UserWord and Normal under Script.
    editor.setHighlightMode(Mode::Script);
    EXPECT_EQ(editor.styleAt(0, 0), UserWord);
    EXPECT_EQ(editor.styleAt(0, 6), Normal);
    editor.setBuiltinNames({});
    // With the built-in list emptied, "Print" falls back to Normal even in Script.
    EXPECT_EQ(editor.styleAt(0, 0), Normal);
}

TEST_F(EditorTest, BlockCommentsSpanLinesAndFollowEdits)
{
    editor.setHighlightMode(Mode::VmLanguage);
    editor.setText("x = 1;\nwhile\n  if */ y\nreturn");
    EXPECT_EQ(editor.styleAt(1, 0), Keyword);
    EXPECT_EQ(editor.styleAt(3, 0), Keyword);

    // Opening a comment at the start restyles the lines below up to its end.
    editor.insertAt("/*", 0, 0);
    EXPECT_EQ(editor.styleAt(0, 4), Comment);
    EXPECT_EQ(editor.styleAt(1, 0), Comment);
    EXPECT_EQ(editor.styleAt(2, 2), Comment);
    EXPECT_EQ(editor.styleAt(2, 8), Normal);  // "y" after the comment
    EXPECT_EQ(editor.styleAt(3, 0), Keyword);

    // An edit inside the comment resumes from the line before it.
    editor.insertAt("do ", 1, 0);
    EXPECT_EQ(editor.styleAt(1, 0), Comment);
    EXPECT_EQ(editor.styleAt(2, 2), Comment);
    EXPECT_EQ(editor.styleAt(3, 0), Keyword);

    // Closing it early frees what follows.
    editor.insertAt("*/", 1, 0);
    EXPECT_EQ(editor.styleAt(1, 2), Keyword);  // "do"
    EXPECT_EQ(editor.styleAt(2, 2), Keyword);  // "if"

    // Removing the opening brings the first state back.
    editor.setSelection(0, 0, 0, 2);
    editor.removeSelectedText();
    editor.setSelection(1, 0, 1, 2);
    editor.removeSelectedText();
    EXPECT_EQ(editor.text(), "x = 1;\ndo while\n  if */ y\nreturn");
    // In "do while", column 3 is the 'w'.
    EXPECT_EQ(editor.styleAt(1, 3), Keyword);
    EXPECT_EQ(editor.styleAt(2, 2), Keyword);
}

TEST_F(EditorTest, StylingResumesAfterAnyLineEnd)
{
    editor.setHighlightMode(Mode::VmLanguage);
    // Each line ending splits the text into the same three lines, so a lone CR must end a line
    // just as LF and CR LF do.
    for (const char *eol : {"\n", "\r\n", "\r"}) {
        editor.setText(QString("/* a%1 b%1 c */ if").arg(eol));
        EXPECT_EQ(editor.styleAt(2, 7), Keyword) << eol[0];
        editor.insertAt("x", 2, 0);  // restyles from line 2 with what line 1 handed on
        EXPECT_EQ(editor.styleAt(2, 2), Comment) << eol[0];
        EXPECT_EQ(editor.styleAt(2, 8), Keyword) << eol[0];
    }
}

TEST_F(EditorTest, AnEditRestylesFromItsLineNotTheWholeText)
{
    editor.setHighlightMode(Mode::VmLanguage);
    QString text;
    // Each line is 15 characters, so 30000 lines make 450000 characters, all ASCII, so characters
    // and bytes agree.
    for (int i = 0; i < 30000; ++i)
        text += "x = 1; // line\n";
    editor.setText(text);
    EXPECT_EQ(editor.styleAt(29999, 0), Normal);
    const qint64 whole = editor.styledBytes();
    // styledBytes is read as a running total; styling the whole text once accounts for at least
    // every character.
    EXPECT_GE(whole, text.size());

    editor.insertAt("while ", 29990, 0);
    EXPECT_EQ(editor.styleAt(29990, 0), Keyword);
    // Column 7 is the first '/' of "// line".
    EXPECT_EQ(editor.styleAt(29999, 7), Comment);
    // The edit leaves eleven lines, 29990 to 29999, from its line on: 10 × 15 + 21 = 171 bytes,
    // under 11 × 20 = 220. Restyling from the top would add hundreds of thousands.
    EXPECT_LT(editor.styledBytes() - whole, 11 * 20);  // the eleven lines from the edit on

    // A comment opened near the top reaches the end once the end is shown.
    editor.insertAt("/*", 5, 0);
    EXPECT_EQ(editor.styleAt(29999, 0), Comment);
}

TEST_F(EditorTest, FindNextAndPreviousWrapAround)
{
    editor.setText("alpha beta Alpha\nbeta alphabet alpha\n");
    editor.setCursorPosition(0, 0);
    editor.setSearch("alpha", false, true);
    int l1, i1, l2, i2;
    // Formats the selection as "line:index-line:index", so a failure shows both ends at once.
    auto selection = [&] {
        editor.getSelection(&l1, &i1, &l2, &i2);
        return std::to_string(l1) + ":" + std::to_string(i1) + "-" + std::to_string(l2) + ":" + std::to_string(i2);
    };
    ASSERT_TRUE(editor.findNextMatch());
    EXPECT_EQ(selection(), "0:0-0:5");
    ASSERT_TRUE(editor.findNextMatch());
    EXPECT_EQ(selection(), "0:11-0:16");  // any case
    ASSERT_TRUE(editor.findNextMatch());
    EXPECT_EQ(selection(), "1:14-1:19");  // not inside "alphabet"
    ASSERT_TRUE(editor.findNextMatch());
    EXPECT_EQ(selection(), "0:0-0:5");  // wrapped
    ASSERT_TRUE(editor.findPreviousMatch());
    EXPECT_EQ(selection(), "1:14-1:19");  // wrapped backwards
    ASSERT_TRUE(editor.findPreviousMatch());
    EXPECT_EQ(selection(), "0:11-0:16");

    editor.setSearch("alpha", true, false);
    ASSERT_TRUE(editor.findNextMatch());
    EXPECT_EQ(selection(), "1:5-1:10");  // "Alpha" skipped; "alphabet" counts without whole words
    editor.setSearch("gamma", false, false);
    // A failed search returns false and does not move the selection.
    EXPECT_FALSE(editor.findNextMatch());
    EXPECT_EQ(selection(), "1:5-1:10");  // unchanged
}

TEST_F(EditorTest, WholeWordsIncludeTheDollarSign)
{
    editor.setText("$uf15 = uf1; $uf1");
    editor.setCursorPosition(0, 0);
    // Positions: "$uf15" 0-5, "uf1" 8-11, "$uf1" 13-17. The "uf1" at 1 is followed by '5', and the
    // one at 14 is preceded by '$', which counts as a word character. So 8 is the only hit, and
    // the second find wraps back to it.
    editor.setSearch("uf1", true, true);
    ASSERT_TRUE(editor.findNextMatch());
    int l1, i1, l2, i2;
    editor.getSelection(&l1, &i1, &l2, &i2);
    EXPECT_EQ(i1, 8);
    ASSERT_TRUE(editor.findNextMatch());
    editor.getSelection(&l1, &i1, &l2, &i2);
    EXPECT_EQ(i1, 8);  // "$uf1" is another word
}

TEST_F(EditorTest, ReplaceAllIsOneUndoStep)
{
    const QString original = "beta alpha beta\nBeta betamax\n";
    editor.setText(original);
    editor.setCursorPosition(1, 3);
    editor.setSearch("beta", false, true);
    // Case-insensitive whole words match "beta" at 0:0 and 0:11 and "Beta" at 1:0, but not
    // "betamax". The caret sits inside "Beta", yet all three are replaced, and the "beta" in each
    // replacement is not searched again.
    EXPECT_EQ(editor.replaceAllMatches("gamma beta"), 3);  // the replacement holds the word again
    EXPECT_EQ(editor.text(), "gamma beta alpha gamma beta\ngamma beta betamax\n");
    // A single undo brings back the original text, so all three replacements form one undo step,
    // and one redo reapplies them all.
    editor.undo();
    EXPECT_EQ(editor.text(), original);
    editor.redo();
    EXPECT_EQ(editor.text(), "gamma beta alpha gamma beta\ngamma beta betamax\n");
}

TEST_F(EditorTest, AReadOnlyTextIsSearchedButNotReplaced)
{
    editor.setText("a x a x");
    editor.setReadOnly(true);
    editor.setSearch("x", true, false);
    // Read-only text: replaceAll reports 0 and replaceCurrentMatch false, yet the search still
    // runs and selects the first "x".
    EXPECT_EQ(editor.replaceAllMatches("y"), 0);
    EXPECT_FALSE(editor.replaceCurrentMatch("y"));
    EXPECT_EQ(editor.selectedText(), "x");
    EXPECT_EQ(editor.text(), "a x a x");
    // Even when asked with true, the dialog keeps its replace part hidden for read-only text.
    editor.showFindDialog(true);
    EXPECT_FALSE(editor.findDialog()->replaceShown());
}

TEST_F(EditorTest, ReplaceReplacesOnlyAMatchAndMovesOn)
{
    editor.setText("a x a x");
    editor.setCursorPosition(0, 0);
    editor.setSearch("x", true, false);
    EXPECT_FALSE(editor.replaceCurrentMatch("y"));  // nothing selected: finds the first
    EXPECT_EQ(editor.selectedText(), "x");
    // The selection is a match now, so it is replaced and the next "x", at column 6, becomes the
    // selection.
    EXPECT_TRUE(editor.replaceCurrentMatch("y"));
    EXPECT_EQ(editor.text(), "a y a x");
    EXPECT_EQ(editor.selectedText(), "x");  // the next one
    // The last match is replaced, and no "x" is left in the text.
    EXPECT_TRUE(editor.replaceCurrentMatch("y"));
    EXPECT_EQ(editor.text(), "a y a y");
}

TEST_F(EditorTest, TheDialogSearchesAndTheKeysRepeatIt)
{
    editor.setText("one two one\ntwo one\n");
    editor.setCursorPosition(0, 0);
    type(&editor, QKeyCombination(Qt::ControlModifier, Qt::Key_F));
    zelkor::ui::FindDialog *dialog = editor.findDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    // A plain find shows no replace field.
    EXPECT_FALSE(dialog->findChild<QLineEdit *>("replaceText")->isVisible());
    // Every later step drives the dialog only by these object names, so each must exist.
    for (const char *name : {"findText", "replaceText"})
        EXPECT_NE(dialog->findChild<QLineEdit *>(name), nullptr) << name;
    for (const char *name : {"matchCase", "wholeWord"})
        EXPECT_NE(dialog->findChild<QCheckBox *>(name), nullptr) << name;
    for (const char *name : {"findNext", "findPrevious", "replace", "replaceAll", "close"})
        EXPECT_NE(dialog->findChild<QPushButton *>(name), nullptr) << name;

    // The dialog's case and whole-word boxes are left as they are, and the first "one" is selected
    // at 0:0-0:3.
    dialog->findChild<QLineEdit *>("findText")->setText("one");
    dialog->findChild<QPushButton *>("findNext")->click();
    int l1, i1, l2, i2;
    editor.getSelection(&l1, &i1, &l2, &i2);
    EXPECT_EQ(QList<int>({l1, i1, l2, i2}), QList<int>({0, 0, 0, 3}));
    dialog->findChild<QPushButton *>("close")->click();
    EXPECT_FALSE(dialog->isVisible());

    // F3 and Shift+F3 go on with the last search without the dialog.
    type(&editor, QKeyCombination(Qt::NoModifier, Qt::Key_F3));
    editor.getSelection(&l1, &i1, &l2, &i2);
    EXPECT_EQ(QList<int>({l1, i1}), QList<int>({0, 8}));
    type(&editor, QKeyCombination(Qt::NoModifier, Qt::Key_F3));
    editor.getSelection(&l1, &i1, &l2, &i2);
    EXPECT_EQ(QList<int>({l1, i1}), QList<int>({1, 4}));
    type(&editor, QKeyCombination(Qt::ShiftModifier, Qt::Key_F3));
    editor.getSelection(&l1, &i1, &l2, &i2);
    EXPECT_EQ(QList<int>({l1, i1}), QList<int>({0, 8}));
    EXPECT_EQ(editor.text(), "one two one\ntwo one\n");  // the keys typed nothing

    // Ctrl+H: with replacing; "Replace all" replaces every match at once.
    type(&editor, QKeyCombination(Qt::ControlModifier, Qt::Key_H));
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(dialog->findChild<QLineEdit *>("replaceText")->isVisible());
    EXPECT_EQ(dialog->findChild<QLineEdit *>("findText")->text(), "one");  // the selection
    dialog->findChild<QLineEdit *>("replaceText")->setText("1");
    dialog->findChild<QPushButton *>("replaceAll")->click();
    // All three "one" are replaced, and the status label reports the count.
    EXPECT_EQ(editor.text(), "1 two 1\ntwo 1\n");
    EXPECT_EQ(dialog->findChild<QLabel *>("status")->text(), "3 replaced.");
    editor.undo();
    // One undo restores the text, so the dialog's Replace all is a single undo step too.
    EXPECT_EQ(editor.text(), "one two one\ntwo one\n");
}

TEST_F(EditorTest, BreakMarkersStayOnTheirLines)
{
    editor.setText("a\nb\nc\nd\n");
    // Shown as a symbol in a margin of its own, not as a line colour.
    EXPECT_GT(editor.marginWidth(CodeEditorZelkor::MarkerMargin), 0);
    EXPECT_EQ(editor.marginType(CodeEditorZelkor::MarkerMargin), QsciScintilla::SymbolMargin);
    EXPECT_NE(editor.marginMarkerMask(CodeEditorZelkor::MarkerMargin) & (1 << CodeEditorZelkor::kBreakMarker), 0);
    editor.setBreakMarker(2);
    editor.setBreakMarker(2);
    EXPECT_TRUE(editor.hasBreakMarker(2));
    EXPECT_FALSE(editor.hasBreakMarker(1));
    // A line past the end of the text reads as having no marker rather than failing.
    EXPECT_FALSE(editor.hasBreakMarker(99));
    // Inserting a line above moves the marker down with its line, from 2 to 3.
    editor.insertAt("x\n", 0, 0);
    EXPECT_TRUE(editor.hasBreakMarker(3));
    EXPECT_FALSE(editor.hasBreakMarker(2));
    editor.removeBreakMarker(3);  // one marker, though set twice
    EXPECT_FALSE(editor.hasBreakMarker(3));
    editor.setBreakMarker(0);
    editor.setBreakMarker(1);
    // clearBreakMarkers removes the markers on every line at once.
    editor.clearBreakMarkers();
    EXPECT_FALSE(editor.hasBreakMarker(0));
    EXPECT_FALSE(editor.hasBreakMarker(1));
}

TEST_F(EditorTest, AnnotationsShowBesideTheirLines)
{
    editor.setText("a\nb\nc\n");
    // The annotation margin has no width while no line carries an annotation.
    EXPECT_EQ(editor.marginWidth(CodeEditorZelkor::AnnotationMargin), 0);
    editor.setLineAnnotation(1, "main.zc:12");
    editor.setLineAnnotation(2, QString::fromUtf8("lib\xc3\xa4.zc:3"));
    EXPECT_EQ(editor.lineAnnotation(1), "main.zc:12");
    EXPECT_EQ(editor.lineAnnotation(2), QString::fromUtf8("lib\xc3\xa4.zc:3"));
    // A line without an annotation, or past the end of the text, reads back as an empty string.
    EXPECT_EQ(editor.lineAnnotation(0), "");
    EXPECT_EQ(editor.lineAnnotation(42), "");
    // The first annotation gives the margin a width; clearing them all brings it back to 0.
    EXPECT_GT(editor.marginWidth(CodeEditorZelkor::AnnotationMargin), 0);
    editor.insertAt("x\n", 0, 0);
    EXPECT_EQ(editor.lineAnnotation(2), "main.zc:12");
    editor.setLineAnnotation(2, "");
    // Setting an empty string reads back as empty.
    EXPECT_EQ(editor.lineAnnotation(2), "");
    editor.clearLineAnnotations();
    EXPECT_EQ(editor.lineAnnotation(3), "");
    EXPECT_EQ(editor.marginWidth(CodeEditorZelkor::AnnotationMargin), 0);
}

TEST_F(EditorTest, BracketsPairOnlyAsCode)
{
    editor.setHighlightMode(Mode::VmLanguage);
    // Positions: '(' at 1, a commented '(' at 7, ')' at 12.
    editor.setText("f(a /* ( */ )");
    // Called only for its side effect: reading the style at column 12 makes the editor style the
    // line up to there, so Scintilla sees the comment style when it pairs the brackets.
    editor.styleAt(0, 12);
    // Scintilla's own search for the partner, which skips other styles.
    EXPECT_EQ(editor.SendScintilla(QsciScintilla::SCI_BRACEMATCH, 1UL, 0L), 12);
}

}  // namespace
