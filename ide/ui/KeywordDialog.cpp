/*
 * Builds a dialog with one editable plain-text field, filled with the given keyword text, above an
 * OK/Cancel row. ask runs it modally and returns the edited text only when the dialog is accepted.
 */
#include "KeywordDialog.h"
#include "DialogParts.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace zelkor::ui {

KeywordDialog::KeywordDialog(const QString &text, QWidget *parent) : QDialog(parent)
{
    setWindowTitle("Edit project keyword list");
    auto *layout = new QVBoxLayout(this);
    txt_ = new QPlainTextEdit(this);
    txt_->setObjectName("txt");
    txt_->setPlainText(text);
    // A stretch factor of 1 gives the text field all the height that a resize adds.
    layout->addWidget(txt_, 1);
    addOkCancelRow(this, layout);
    resize(300, 260);
}

QString KeywordDialog::text() const { return txt_->toPlainText(); }

std::optional<QString> KeywordDialog::ask(QWidget *parent, const QString &text)
{
    KeywordDialog dialog(text, parent);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.text();
}

}  // namespace zelkor::ui
