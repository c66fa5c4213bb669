#include "RenameDialog.h"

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

    ok_ = new QPushButton(tr("OK"), this);
    ok_->setObjectName("ok");
    ok_->setDefault(true);
    cancel_ = new QPushButton(tr("Cancel"), this);
    cancel_->setObjectName("cancel");

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok_);
    buttons->addWidget(cancel_);
    buttons->addStretch(1);
    auto *top = new QVBoxLayout(this);
    top->addWidget(name_);
    top->addStretch(1);
    top->addLayout(buttons);

    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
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
