// "Rename file": one text field holding the file's current name.
#pragma once

#include <QDialog>
#include <QString>

#include <optional>

class QLineEdit;
class QPushButton;

namespace zelkor::ui {

class RenameDialog : public QDialog {
    Q_OBJECT
public:
    explicit RenameDialog(const QString &oldName, QWidget *parent = nullptr);

    QString name() const;

    // Runs the dialog modally: the field's text on OK, nothing on Cancel or close.
    static std::optional<QString> ask(QWidget *parent, const QString &oldName);

private:
    QLineEdit *name_;
    QPushButton *ok_, *cancel_;
};

}  // namespace zelkor::ui
