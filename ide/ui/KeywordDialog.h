// "Edit project keyword list": one keyword text to edit, OK or Cancel.
#pragma once

#include <QDialog>

#include <optional>

class QPlainTextEdit;

namespace zelkor::ui {

class KeywordDialog : public QDialog {
    Q_OBJECT
public:
    explicit KeywordDialog(const QString &text, QWidget *parent = nullptr);
    QString text() const;
    // The text on OK, nothing on Cancel.
    static std::optional<QString> ask(QWidget *parent, const QString &text);

private:
    QPlainTextEdit *txt_;
};

}  // namespace zelkor::ui
