/*
 * Builds the non-modal find/replace dialog that belongs to one CodeEditorZelkor. Each action first
 * copies the find field and the check boxes into the editor through takeSearch. These actions are
 * the buttons, Return in the find field, and F3 or Shift+F3 while the dialog has focus. The action
 * then calls the editor's matching find or replace method and shows the outcome in the status
 * label. showSearch opens the dialog, decides whether the replace widgets are visible and seeds
 * the fields.
 */
#include "FindDialog.h"

#include "CodeEditorZelkor.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

namespace zelkor::ui {

namespace {

QPushButton *button(const QString &text, const char *name, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(name);
    // With auto-default off, focusing another button does not make it the Enter target, so Find
    // next stays the only default button.
    b->setAutoDefault(false);
    return b;
}

}  // namespace

FindDialog::FindDialog(CodeEditorZelkor *editor) : QDialog(editor), editor_(editor)
{
    setObjectName("findDialog");
    // Non-modal, so the editor stays usable while the dialog is open.
    setModal(false);

    findText_ = new QLineEdit(this);
    findText_->setObjectName("findText");
    replaceText_ = new QLineEdit(this);
    replaceText_->setObjectName("replaceText");
    auto *findLabel = new QLabel(tr("Find:"), this);
    findLabel->setBuddy(findText_);
    replaceLabel_ = new QLabel(tr("Replace with:"), this);
    replaceLabel_->setBuddy(replaceText_);
    matchCase_ = new QCheckBox(tr("Match case"), this);
    matchCase_->setObjectName("matchCase");
    wholeWord_ = new QCheckBox(tr("Whole word"), this);
    wholeWord_->setObjectName("wholeWord");
    status_ = new QLabel(this);
    status_->setObjectName("status");

    findNext_ = button(tr("Find next"), "findNext", this);
    findNext_->setDefault(true);
    findPrevious_ = button(tr("Find previous"), "findPrevious", this);
    replace_ = button(tr("Replace"), "replace", this);
    replaceAll_ = button(tr("Replace all"), "replaceAll", this);
    close_ = button(tr("Close"), "close", this);

    auto *fields = new QGridLayout;
    fields->addWidget(findLabel, 0, 0);
    fields->addWidget(findText_, 0, 1);
    fields->addWidget(replaceLabel_, 1, 0);
    fields->addWidget(replaceText_, 1, 1);
    auto *options = new QHBoxLayout;
    options->addWidget(matchCase_);
    options->addWidget(wholeWord_);
    options->addStretch();
    fields->addLayout(options, 2, 1);
    fields->addWidget(status_, 3, 1);

    auto *buttons = new QVBoxLayout;
    for (QPushButton *b : {findNext_, findPrevious_, replace_, replaceAll_, close_})
        buttons->addWidget(b);
    buttons->addStretch();

    auto *top = new QHBoxLayout(this);
    top->addLayout(fields, 1);
    top->addLayout(buttons);
    findText_->setMinimumWidth(260);

    connect(findNext_, &QPushButton::clicked, this, &FindDialog::findNext);
    connect(findPrevious_, &QPushButton::clicked, this, &FindDialog::findPrevious);
    connect(replace_, &QPushButton::clicked, this, &FindDialog::replace);
    connect(replaceAll_, &QPushButton::clicked, this, &FindDialog::replaceAll);
    connect(close_, &QPushButton::clicked, this, &QDialog::close);
    connect(findText_, &QLineEdit::returnPressed, this, &FindDialog::findNext);
    // The dialog has its own F3 shortcuts because, while it has focus, key presses do not reach
    // the editor's keyPressEvent.
    connect(new QShortcut(QKeySequence(Qt::Key_F3), this), &QShortcut::activated, this, &FindDialog::findNext);
    connect(new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F3), this), &QShortcut::activated, this,
            &FindDialog::findPrevious);
}

void FindDialog::showSearch(bool withReplace, const QString &text, bool caseSensitive, bool wholeWord)
{
    withReplace_ = withReplace;
    setWindowTitle(withReplace ? tr("Find and replace") : tr("Find"));
    // In find-only mode the replace label, the replace field and both replace buttons are hidden;
    // adjustSize below shrinks the dialog to fit.
    for (QWidget *w : {static_cast<QWidget *>(replaceLabel_), static_cast<QWidget *>(replaceText_),
                       static_cast<QWidget *>(replace_), static_cast<QWidget *>(replaceAll_)})
        w->setVisible(withReplace);
    findText_->setText(text);
    // The seeded text is selected so that typing replaces it.
    findText_->selectAll();
    matchCase_->setChecked(caseSensitive);
    wholeWord_->setChecked(wholeWord);
    status_->clear();
    adjustSize();
    show();
    raise();
    activateWindow();
    findText_->setFocus();
}

bool FindDialog::takeSearch()
{
    // The search is handed to the editor even when empty, so a later F3 in the editor searches for
    // nothing and finds nothing.
    editor_->setSearch(findText_->text(), matchCase_->isChecked(), wholeWord_->isChecked());
    if (findText_->text().isEmpty()) {
        status_->setText(tr("Nothing to find."));
        return false;
    }
    return true;
}

void FindDialog::findNext()
{
    if (takeSearch())
        status_->setText(editor_->findNextMatch() ? QString() : tr("Not found."));
}

void FindDialog::findPrevious()
{
    if (takeSearch())
        status_->setText(editor_->findPreviousMatch() ? QString() : tr("Not found."));
}

void FindDialog::replace()
{
    if (!takeSearch())
        return;
    const bool replaced = editor_->replaceCurrentMatch(replaceText_->text());
    // replaceCurrentMatch ends with a find, so a selection here means a next match was found.
    // Without one, replaced tells whether this click changed the text.
    if (editor_->hasSelectedText())
        status_->clear();
    else
        status_->setText(replaced ? tr("Replaced; no more matches.") : tr("Not found."));
}

void FindDialog::replaceAll()
{
    if (!takeSearch())
        return;
    const int n = editor_->replaceAllMatches(replaceText_->text());
    // 0 gives "Not found.", 1 gives "1 replaced." and 5 gives "5 replaced.".
    status_->setText(n == 0 ? tr("Not found.") : n == 1 ? tr("1 replaced.") : tr("%1 replaced.").arg(n));
}

}  // namespace zelkor::ui
