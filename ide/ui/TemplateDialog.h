// "Select template" for a new project: a drop-down of the templates, EMPTY
// first. The hidden `select` field follows the list and holds the chosen
// entry's key, which the command looks up among the list's keys.
#pragma once

#include <QDialog>
#include <QList>
#include <QString>

#include <optional>

class QComboBox;
class QLineEdit;
class QPushButton;

namespace zelkor::ui {

struct TemplateChoice {
    QString key;        // "-" for EMPTY, else the template project file's path
    QString shownText;  // "EMPTY" or the file title
};

class TemplateDialog : public QDialog {
    Q_OBJECT
public:
    explicit TemplateDialog(const QList<TemplateChoice> &entries, QWidget *parent = nullptr);

    // The key of the entry the list shows (empty for an empty list).
    QString selectedKey() const;

    // Runs the dialog modally: the chosen key on OK, nothing on Cancel or close.
    static std::optional<QString> choose(QWidget *parent, const QList<TemplateChoice> &entries);

private:
    QList<TemplateChoice> entries_;
    QComboBox *list_;
    QLineEdit *select_;
    QPushButton *ok_, *cancel_;
};

}  // namespace zelkor::ui
