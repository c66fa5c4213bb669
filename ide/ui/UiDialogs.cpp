/*
 * Implements the dialog interface with Qt's QMessageBox and QFileDialog. Every message box runs
 * modally, takes the application's display name as its title and uses plain-text formatting. The
 * file selectors return Qt's result unchanged, which is an empty string on cancel.
 */
#include "UiDialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>

namespace zelkor::ui {

namespace {

QString appTitle() { return QApplication::applicationDisplayName(); }

void showBox(QWidget *parent, QMessageBox::Icon icon, const QString &text)
{
    QMessageBox box(icon, appTitle(), text, QMessageBox::Ok, parent);
    // Plain text keeps the message's line breaks and stops Qt from treating text that looks like
    // markup as rich text.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

}  // namespace

void QtUiDialogs::warning(QWidget *parent, const QString &text) { showBox(parent, QMessageBox::Warning, text); }

void QtUiDialogs::information(QWidget *parent, const QString &text)
{
    showBox(parent, QMessageBox::Information, text);
}

Answer QtUiDialogs::question(QWidget *parent, const QString &text, bool withCancel)
{
    auto buttons = QMessageBox::Yes | QMessageBox::No;
    if (withCancel)
        buttons |= QMessageBox::Cancel;
    QMessageBox box(QMessageBox::Question, appTitle(), text, buttons, parent);
    box.setTextFormat(Qt::PlainText);
    // Escape and the window's close button give this button's result: Cancel when it is offered,
    // otherwise No.
    box.setEscapeButton(withCancel ? QMessageBox::Cancel : QMessageBox::No);
    switch (box.exec()) {
    case QMessageBox::Yes:
        return Answer::Yes;
    case QMessageBox::No:
        return Answer::No;
    // Any other result falls back the same way Escape does.
    default:
        return withCancel ? Answer::Cancel : Answer::No;
    }
}

QString QtUiDialogs::openFile(QWidget *parent, const QString &title, const QString &folder, const QString &filter)
{
    return QFileDialog::getOpenFileName(parent, title, folder, filter);
}

QString QtUiDialogs::saveFile(QWidget *parent, const QString &title, const QString &folder, const QString &filter)
{
    return QFileDialog::getSaveFileName(parent, title, folder, filter);
}

}  // namespace zelkor::ui
