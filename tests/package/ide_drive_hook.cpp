// Loaded into an unchanged ZelkorIDE with LD_PRELOAD by the package test: once
// the main window is shown it drives the real workbench as a user would,
// through its menu actions and dialogs, offscreen: "New project" (the file
// selector gets ZLK_IDE_DRIVE_PROJECT, the template list its "minimal"
// entry), "Build", then "Exit". What it sees goes to ZLK_IDE_DRIVE_REPORT,
// one line each: "template SHOWN KEY", "title TEXT", "log LINE",
// "message TEXT" (a message box, closed), "error TEXT" (the drive failed).
// The product itself has no test mode; this library is never installed.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

constexpr int kPollMs = 50;
constexpr int kMaxPolls = 600;  // the main window shows up within 30 s

std::unique_ptr<QFile> report;
QString newProjectPath;

void note(const QString &line)
{
    if (report->write((line + '\n').toUtf8()) < 0 || !report->flush())
        std::fprintf(stderr, "ide_drive_hook: cannot write %s\n", qPrintable(report->fileName()));
}

// Answers the modal dialog that is open, if any.
void answerDialog()
{
    QWidget *w = QApplication::activeModalWidget();
    if (!w)
        return;
    if (auto *selector = qobject_cast<QFileDialog *>(w)) {
        // As typed: selectFile leaves a focused name field alone.
        auto *name = selector->findChild<QLineEdit *>("fileNameEdit");
        if (!name) {
            note("error no file name field in the selector");
            selector->reject();
            return;
        }
        name->setText(newProjectPath);
        static_cast<QDialog *>(selector)->accept();  // QFileDialog::accept, reached through the public base
    } else if (w->objectName() == "SelectTemplateLayout") {
        auto *dialog = static_cast<QDialog *>(w);
        auto *list = w->findChild<QComboBox *>("list");
        if (!list) {
            note("error no template list");
            dialog->reject();
            return;
        }
        for (int i = 0; i < list->count(); ++i)
            note("template " + list->itemText(i) + ' ' + list->itemData(i).toString());
        int minimal = list->findText("minimal");
        if (minimal < 0) {
            note("error no template named minimal");
            dialog->reject();
            return;
        }
        list->setCurrentIndex(minimal);
        dialog->accept();
    } else if (auto *box = qobject_cast<QMessageBox *>(w)) {
        note("message " + box->text());
        box->reject();
    } else {
        note("error unexpected dialog " + w->objectName() + " " + w->windowTitle());
        w->close();
    }
}

QMainWindow *mainWindow()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == "ZelkorIDE" && w->isVisible())
            return qobject_cast<QMainWindow *>(w);
    return nullptr;
}

void drive(QMainWindow &main)
{
    auto trigger = [&main](const char *name) {
        auto *action = main.findChild<QAction *>(name);
        if (!action) {
            note(QString("error no action ") + name);
            return false;
        }
        action->trigger();  // returns when the command is done, dialogs and all
        return true;
    };
    QTimer answering;
    answering.setInterval(kPollMs);
    QObject::connect(&answering, &QTimer::timeout, &answerDialog);
    answering.start();
    if (trigger("newProject")) {
        note("title " + main.windowTitle());
        if (trigger("build")) {
            auto *log = main.findChild<QPlainTextEdit *>("cmpMsg");
            const QStringList lines = log ? log->toPlainText().split('\n') : QStringList{"(no cmpMsg)"};
            for (const QString &line : lines)
                note("log " + line);
        }
    }
    trigger("exit");
}

void waitForMainWindow(int polls)
{
    if (QMainWindow *main = mainWindow()) {
        drive(*main);
        return;
    }
    if (polls >= kMaxPolls) {
        note("error the main window did not show");
        QCoreApplication::exit(3);
        return;
    }
    QTimer::singleShot(kPollMs, [polls] { waitForMainWindow(polls + 1); });
}

void startDriving()
{
    const QString reportPath = qEnvironmentVariable("ZLK_IDE_DRIVE_REPORT");
    newProjectPath = qEnvironmentVariable("ZLK_IDE_DRIVE_PROJECT");
    if (reportPath.isEmpty() || newProjectPath.isEmpty())
        return;
    report = std::make_unique<QFile>(reportPath);
    if (!report->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::fprintf(stderr, "ide_drive_hook: cannot write %s\n", qPrintable(reportPath));
        std::exit(3);
    }
    QTimer::singleShot(0, [] { waitForMainWindow(0); });
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(startDriving)
