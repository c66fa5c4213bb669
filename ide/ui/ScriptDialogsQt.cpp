/*
 * Implements the script dialog interface with Qt. Message boxes and file selectors go through
 * UiDialogs. The text, number and choice inputs are built here: each is an InputDialog around one
 * entry widget, run modally and then read through a QPointer, because the dialog and its entry can
 * be deleted with their parent while it runs. Text crosses the interface as UTF-8 bytes, and
 * folder and file paths cross it in the local file name encoding.
 */
#include "ScriptDialogsQt.h"

#include "UiDialogs.h"

#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QValidator>
#include <QVBoxLayout>

#include <cmath>

namespace zelkor::ui {

namespace {

QString fromBytes(const std::string &text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

// The copy uses the explicit byte count, so embedded NUL characters are kept.
std::string toBytes(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), size_t(bytes.size()));
}

// Accepts what is on the way to a number of the form `complete`; the result is
// read only from a complete text.
class PatternValidator : public QValidator {
public:
    // Both patterns are wrapped as ^(?:...)$, so each must match the whole input. For example,
    // with "[+-]?[0-9]+" and "[+-]?[0-9]*", the text "12a" matches neither and is Invalid.
    PatternValidator(const QString &complete, const QString &partial, QObject *parent)
        : QValidator(parent), complete_("^(?:" + complete + ")$"), partial_("^(?:" + partial + ")$")
    {
    }
    State validate(QString &input, int &) const override
    {
        // An empty text is Acceptable, so the field can be cleared; the caller's conversion then
        // finds no number. A text such as "-" matches only the partial pattern and is
        // Intermediate: the field keeps it while the user types.
        if (input.isEmpty() || complete_.match(input).hasMatch())
            return Acceptable;
        return partial_.match(input).hasMatch() ? Intermediate : Invalid;
    }

private:
    QRegularExpression complete_, partial_;
};

// The sizes of the layouts: the prompt, the entry and the button, in pixels.
struct LayoutSize {
    int width;
    int msgHeight;
    int inputHeight;
    int okWidth;
    int okHeight;
};
// The number array input is wider and gives its prompt 92 pixels of height instead of 52.
constexpr LayoutSize kInputLayout{384, 52, 19, 56, 20};
constexpr LayoutSize kNumberArrayLayout{500, 92, 19, 56, 20};

// An input dialog from its layout: `msg` shows the prompt, `input` is the
// entry, `ok` accepts. OK and the window's close button both end it; the
// caller reads `input` as it stands either way.
class InputDialog {
public:
    // Takes ownership of `input` by reparenting it into the dialog. The caller should keep only a
    // guarded pointer to it.
    InputDialog(QWidget *parent, const char *layoutName, const std::string &title, const std::string &prompt,
                QWidget *input, const LayoutSize &size)
        : dialog_(new QDialog(parent))
    {
        dialog_->setObjectName(layoutName);
        dialog_->setWindowTitle(fromBytes(title));

        auto *msg = new QTextEdit(dialog_.data());
        msg->setObjectName("msg");
        msg->setReadOnly(true);
        msg->setAcceptRichText(false);
        msg->setFrameShape(QFrame::NoFrame);
        msg->viewport()->setAutoFillBackground(false);  // reads as the dialog's text, not as a field
        QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        mono.setStyleHint(QFont::Monospace);
        mono.setPixelSize(12);
        msg->setFont(mono);
        msg->setPlainText(fromBytes(prompt));
        msg->setMinimumSize(size.width, size.msgHeight);
        msg->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

        input->setParent(dialog_.data());
        input->setObjectName("input");
        input->setMinimumSize(size.width, size.inputHeight);

        auto *ok = new QPushButton(QObject::tr("OK"), dialog_.data());
        ok->setObjectName("ok");
        ok->setDefault(true);
        ok->setMinimumSize(size.okWidth, size.okHeight);
        // OK is the only button that accepts. Closing the window rejects the dialog, but callers
        // read the entry the same way in both cases.
        QObject::connect(ok, &QPushButton::clicked, dialog_.data(), &QDialog::accept);

        auto *layout = new QVBoxLayout(dialog_.data());
        layout->setContentsMargins(8, 8, 8, 8);
        layout->addWidget(msg, 1);
        layout->addWidget(input);
        auto *buttons = new QHBoxLayout;
        buttons->addStretch();
        buttons->addWidget(ok);
        buttons->addStretch();
        layout->addLayout(buttons);
        // Opens at the layout's proportions; the prompt takes what a resize adds.
        dialog_->resize(layout->minimumSize());
        // Focus starts in the entry, and Enter triggers the default OK button.
        input->setFocus();
    }

    // If the parent has already deleted the dialog, the QPointer is null and the delete does
    // nothing.
    ~InputDialog() { delete dialog_.data(); }
    InputDialog(const InputDialog &) = delete;
    InputDialog &operator=(const InputDialog &) = delete;

    // exec blocks in a nested event loop until OK, close or the dialog's deletion; its result is
    // not used.
    void run() { dialog_->exec(); }

private:
    QPointer<QDialog> dialog_;  // gone early when its parent window is deleted while it runs
};

// The text of a one-line field after the dialog closed.
QString runLineDialog(QWidget *parent, const char *layoutName, const std::string &title, const std::string &prompt,
                      const LayoutSize &size, QValidator *(*makeValidator)(QObject *))
{
    // Created without a parent; InputDialog reparents the field into the dialog, which deletes it.
    auto *field = new QLineEdit;
    if (makeValidator)
        field->setValidator(makeValidator(field));
    QPointer<QLineEdit> guard(field);
    InputDialog dialog(parent, layoutName, title, prompt, field, size);
    dialog.run();
    // The return value is computed before `dialog` is destroyed at the end of the scope, so the
    // field still exists here. The guard is null only when the dialog went with its parent during
    // run; the result is then empty.
    return guard ? guard->text() : QString();
}

QString selectorFilter(const std::string &extList)
{
    // The file type is named and filtered by extList itself ("*.bin"); what
    // would end Qt's filter syntax is left out of the pattern.
    QString ext = fromBytes(extList).trimmed();
    ext.replace(";;", ";");
    QString pattern = ext;
    pattern.remove('(').remove(')');
    const QString all = QObject::tr("All files (*)");
    if (pattern.trimmed().isEmpty())
        return all;
    return ext + " (" + pattern + ");;" + all;
}

}  // namespace

void ScriptDialogsQt::exclamation(const std::string &text) { dialogs_.warning(parent_, fromBytes(text)); }

void ScriptDialogsQt::promptOK(const std::string &text) { dialogs_.information(parent_, fromBytes(text)); }

int ScriptDialogsQt::promptYesNo(const std::string &text)
{
    // Yes gives 1; No and any other answer give 0.
    return dialogs_.question(parent_, fromBytes(text), false) == Answer::Yes ? 1 : 0;
}

int ScriptDialogsQt::promptYesNoCancel(const std::string &text)
{
    // Yes gives 1, No gives 0, and Cancel or any answer outside the switch gives -1.
    switch (dialogs_.question(parent_, fromBytes(text), true)) {
    case Answer::Yes:
        return 1;
    case Answer::No:
        return 0;
    case Answer::Cancel:
        break;
    }
    return -1;
}

std::string ScriptDialogsQt::inputString(const std::string &title, const std::string &prompt)
{
    // There is no validator, so any text is returned. The result is an empty string when the
    // dialog was destroyed early.
    return toBytes(runLineDialog(parent_, "ESC_InputStrLayout", title, prompt, kInputLayout, nullptr));
}

std::optional<int64_t> ScriptDialogsQt::inputInt(const std::string &title, const std::string &prompt)
{
    // The field holds only a sign and digits. A lone "+" or "-" stays Intermediate, fails the
    // conversion below and gives nullopt.
    const QString text = runLineDialog(parent_, "ESC_InputIntLayout", title, prompt, kInputLayout, [](QObject *p) {
        return static_cast<QValidator *>(new PatternValidator("[+-]?[0-9]+", "[+-]?[0-9]*", p));
    });
    bool ok = false;
    const qlonglong v = text.toLongLong(&ok);  // a whole number beyond 64 bits counts as none
    return ok ? std::optional<int64_t>(v) : std::nullopt;
}

std::optional<double> ScriptDialogsQt::inputDouble(const std::string &title, const std::string &prompt)
{
    const QString text =
        runLineDialog(parent_, "ESC_InputDoubleLayout", title, prompt, kInputLayout, [](QObject *p) {
            // The complete form is an optional sign, then digits with an optional point and
            // fraction, or a point followed by digits, then an optional exponent; "-1.5e3" and
            // ".5" are examples. The partial form also admits steps such as "1e" or "." while
            // typing.
            return static_cast<QValidator *>(
                new PatternValidator(R"([+-]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][+-]?[0-9]+)?)",
                                     R"([+-]?([0-9]*\.?[0-9]*)([eE][+-]?[0-9]*)?)", p));
        });
    bool ok = false;
    const double v = text.toDouble(&ok);
    // A failed conversion and a result that is not finite both give nullopt.
    return ok && std::isfinite(v) ? std::optional<double>(v) : std::nullopt;
}

std::string ScriptDialogsQt::inputText(const std::string &title, const std::string &prompt)
{
    // The same one-line field as inputString, shown in the wider layout with the taller prompt.
    return toBytes(
        runLineDialog(parent_, "ESC_InputNumberArrayLayout", title, prompt, kNumberArrayLayout, nullptr));
}

int ScriptDialogsQt::inputDropList(const std::string &title, const std::string &prompt,
                                   const std::vector<std::string> &choices)
{
    auto *list = new QComboBox;
    for (const std::string &choice : choices)
        list->addItem(fromBytes(choice));
    // The list starts with no item selected, so -1 comes back unless the user picks one. An empty
    // choice list, or a dialog destroyed early, also gives -1.
    list->setCurrentIndex(-1);
    QPointer<QComboBox> guard(list);
    InputDialog dialog(parent_, "ESC_InputDropListLayout", title, prompt, list, kInputLayout);
    dialog.run();
    return guard ? guard->currentIndex() : -1;
}

std::optional<std::string> ScriptDialogsQt::selectFile(bool forSaving, const std::string &title,
                                                       const std::string &extList, std::string &folder)
{
    // `folder` arrives in the local file name encoding and is decoded for Qt. On success it is
    // updated in place to the chosen file's folder, so the next selector opens there.
    const QString start = QFile::decodeName(QByteArray::fromStdString(folder));
    const QString filter = selectorFilter(extList);
    const QString path = forSaving ? dialogs_.saveFile(parent_, fromBytes(title), start, filter)
                                   : dialogs_.openFile(parent_, fromBytes(title), start, filter);
    // An empty path counts as cancelled. `folder` is then left unchanged.
    if (path.isEmpty())
        return std::nullopt;
    folder = QFile::encodeName(QFileInfo(path).absolutePath()).toStdString();
    return QFile::encodeName(path).toStdString();
}

}  // namespace zelkor::ui
