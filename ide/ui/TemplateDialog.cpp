/*
 * Builds the modal template picker. A combo box lists each entry's shown text and keeps its key as
 * item data, and a hidden line edit mirrors the current item's key. selectedKey reads that line
 * edit, so the result is the key of whatever the combo box last selected. choose wraps
 * construction, exec and that read.
 */
#include "TemplateDialog.h"
#include "DialogParts.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace zelkor::ui {

TemplateDialog::TemplateDialog(const QList<TemplateChoice> &entries, QWidget *parent)
    : QDialog(parent), entries_(entries)
{
    setObjectName("SelectTemplateLayout");
    setWindowTitle(tr("Select template"));
    setModal(true);

    list_ = new QComboBox(this);
    list_->setObjectName("list");
    for (const TemplateChoice &e : entries_)
        list_->addItem(e.shownText, e.key);
    list_->setMinimumWidth(260);

    select_ = new QLineEdit(this);
    select_->setObjectName("select");
    select_->setVisible(false);

    auto *top = new QVBoxLayout(this);
    top->addWidget(list_);
    top->addWidget(select_);
    top->addStretch(1);
    OkCancel row = addOkCancelRow(this, top);
    ok_ = row.ok;
    cancel_ = row.cancel;

    // Keeps the hidden field in step with the list; index -1, meaning no current item, empties it.
    connect(list_, &QComboBox::currentIndexChanged, this,
            [this](int index) { select_->setText(index >= 0 ? list_->itemData(index).toString() : QString()); });
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);

    // The items were added before the connection above, so the combo box already stands at 0
    // without the field having been filled. The next line therefore sets the text directly instead
    // of relying on the signal.
    list_->setCurrentIndex(entries_.isEmpty() ? -1 : 0);
    select_->setText(entries_.isEmpty() ? QString() : entries_.front().key);
}

QString TemplateDialog::selectedKey() const { return select_->text(); }

std::optional<QString> TemplateDialog::choose(QWidget *parent, const QList<TemplateChoice> &entries)
{
    TemplateDialog dialog(entries, parent);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.selectedKey();
}

}  // namespace zelkor::ui
