// The editor's find / find-and-replace dialog: non-modal, it searches the
// editor it belongs to with the editor's search (which F3 / Shift+F3 repeat).
#pragma once

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace zelkor::ui {

class CodeEditorZelkor;

class FindDialog : public QDialog {
    Q_OBJECT
public:
    explicit FindDialog(CodeEditorZelkor *editor);

    // Shows the dialog (with the replace controls or without) with `text` to find.
    void showSearch(bool withReplace, const QString &text, bool caseSensitive, bool wholeWord);
    bool replaceShown() const { return withReplace_; }

    void findNext();
    void findPrevious();
    void replace();
    void replaceAll();

private:
    CodeEditorZelkor *editor_;
    bool withReplace_ = false;
    QLineEdit *findText_, *replaceText_;
    QLabel *replaceLabel_, *status_;
    QCheckBox *matchCase_, *wholeWord_;
    QPushButton *findNext_, *findPrevious_, *replace_, *replaceAll_, *close_;

    bool takeSearch();  // hands the dialog's search to the editor; false when empty
};

}  // namespace zelkor::ui
