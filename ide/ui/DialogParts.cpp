/*
 * Two helpers for the workbench dialogs. addOkCancelRow builds a centred OK/Cancel row wired to
 * accept and reject. bringToFront shows or restores a window and gives it focus.
 */
#include "DialogParts.h"

#include <QBoxLayout>
#include <QDialog>
#include <QPushButton>

namespace zelkor::ui {

OkCancel addOkCancelRow(QDialog *dialog, QBoxLayout *layout)
{
    auto *ok = new QPushButton(QDialog::tr("OK"), dialog);
    ok->setObjectName("ok");
    ok->setDefault(true);
    auto *cancel = new QPushButton(QDialog::tr("Cancel"), dialog);
    cancel->setObjectName("cancel");

    auto *buttons = new QHBoxLayout;
    // Stretches on both sides keep the two buttons centred.
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    buttons->addStretch(1);
    layout->addLayout(buttons);

    QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    return {ok, cancel};
}

void bringToFront(QWidget *window)
{
    // A minimized window is restored with showNormal; show alone would leave it minimized.
    if (window->isMinimized())
        window->showNormal();
    else
        window->show();
    window->raise();
    window->activateWindow();
}

}  // namespace zelkor::ui
