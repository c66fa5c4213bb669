/*
 * A modal dialog with one line edit holding the current name, fully selected so that typing
 * replaces it, and an OK/Cancel row. ask returns the edited text only when the dialog is accepted.
 */
#include "RenameDialog.h"
#include "DialogParts.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace zelkor::ui {

RenameDialog::RenameDialog(const QString &oldName, QWidget *parent) : QDialog(parent)
{
    setObjectName("RenameLayout");
    setWindowTitle(tr("Rename file"));
    setModal(true);

    name_ = new QLineEdit(oldName, this);
    name_->setObjectName("name");
    name_->setMinimumWidth(300);  // full paths of files outside the project folder appear here too
    name_->selectAll();

    auto *top = new QVBoxLayout(this);
    top->addWidget(name_);
    // The stretch keeps the field and the buttons at their sizes when the dialog grows taller.
    top->addStretch(1);
    OkCancel row = addOkCancelRow(this, top);
    ok_ = row.ok;
    cancel_ = row.cancel;
}

QString RenameDialog::name() const { return name_->text(); }

std::optional<QString> RenameDialog::ask(QWidget *parent, const QString &oldName)
{
    RenameDialog dialog(oldName, parent);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.name();
}

}  // namespace zelkor::ui
