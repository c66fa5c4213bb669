// The modal dialogs of the windows: message boxes, questions and file
// selectors. Every window reaches them through this interface, so tests can
// answer them from a script instead of a person.
#pragma once

#include <QString>

class QWidget;

namespace zelkor::ui {

enum class Answer { Yes, No, Cancel };

class UiDialogs {
public:
    virtual ~UiDialogs() = default;
    virtual void warning(QWidget *parent, const QString &text) = 0;
    virtual void information(QWidget *parent, const QString &text) = 0;
    // Yes and No, plus Cancel when `withCancel`; closing the box answers Cancel (No without it).
    virtual Answer question(QWidget *parent, const QString &text, bool withCancel) = 0;
    // File selectors opening in `folder`; `filter` in Qt's form ("Zelkor asm (*.zlasm)",
    // several separated by ";;"). The chosen path, or an empty text when cancelled.
    virtual QString openFile(QWidget *parent, const QString &title, const QString &folder, const QString &filter) = 0;
    virtual QString saveFile(QWidget *parent, const QString &title, const QString &folder, const QString &filter) = 0;
};

// The real dialogs. Message texts are plain text with their line breaks.
class QtUiDialogs : public UiDialogs {
public:
    void warning(QWidget *parent, const QString &text) override;
    void information(QWidget *parent, const QString &text) override;
    Answer question(QWidget *parent, const QString &text, bool withCancel) override;
    QString openFile(QWidget *parent, const QString &title, const QString &folder, const QString &filter) override;
    QString saveFile(QWidget *parent, const QString &title, const QString &folder, const QString &filter) override;
};

}  // namespace zelkor::ui
