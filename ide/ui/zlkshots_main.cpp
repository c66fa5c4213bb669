// zlkshots OUTDIR: renders the ASM IDE and the simulation window offscreen,
// with the example program imported and its script mid-run, into
// OUTDIR/asm-ide.png and OUTDIR/simulation.png, and the main window with the
// example project built into OUTDIR/main-window.png (the README's pictures).
#include "AsmIDE.h"
#include "SimController.h"
#include "SimWindow.h"
#include "UiDialogs.h"
#include "ZelkorIDE.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPixmap>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdio>
#include <string>

#ifndef ZLK_EXAMPLES_DIR
#error "ZLK_EXAMPLES_DIR must name the examples folder"
#endif

namespace {

using zelkor::ui::Answer;
using zelkor::ui::AsmIDE;
using zelkor::ui::UiDialogs;

constexpr int kWidth = 1000;
constexpr int kHeight = 640;
// Enough for the sieve to report every prime; the run stops long before.
constexpr int kMaxTicks = 1000000;
// Primes logged before the picture is taken: the run is well under way.
constexpr int kPrimesShown = 6;

// Nobody answers: the import selector gets the compiled header, saving is
// declined, and every message is kept as a failure to report.
class ShotDialogs : public UiDialogs {
public:
    QString importPath;
    QStringList messages;

    void warning(QWidget *, const QString &text) override { messages << text; }
    void information(QWidget *, const QString &text) override { messages << text; }
    Answer question(QWidget *, const QString &, bool) override { return Answer::No; }
    QString openFile(QWidget *, const QString &, const QString &, const QString &) override { return importPath; }
    QString saveFile(QWidget *, const QString &, const QString &, const QString &) override { return {}; }
};

int fail(const QString &text)
{
    std::fprintf(stderr, "zlkshots: %s\n", text.toLocal8Bit().constData());
    return 1;
}

// Compiles `source` in `dir` with the compiler beside this program; the
// header's path, or an empty text after reporting why not.
QString compile(const QString &source, const QString &dir, QString &error)
{
    const QString compiler = QCoreApplication::applicationDirPath() + "/toolchain/zlkcomp2";
    const QString copy = dir + "/" + QFileInfo(source).fileName();
    if (!QFile::copy(source, copy)) {
        error = "cannot copy " + source + " to " + dir;
        return {};
    }
    QProcess process;
    process.setWorkingDirectory(dir);
    process.start(compiler, {copy});
    if (!process.waitForStarted(10000)) {
        error = "cannot run " + compiler + ": " + process.errorString();
        return {};
    }
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        error = "compile failed (" + compiler + " " + copy + "): " +
                QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
        return {};
    }
    const QString header = dir + "/" + QFileInfo(source).completeBaseName() + ".hdr";
    if (!QFileInfo(header).isFile()) {
        error = "compile failed: no " + header;
        return {};
    }
    return header;
}

int primesLogged(const std::string &log)
{
    int count = 0;
    for (size_t at = log.find("prime "); at != std::string::npos; at = log.find("prime ", at + 1))
        ++count;
    return count;
}

// Copies the regular files of `from` into the new folder `to`.
bool copyFolder(const QString &from, const QString &to, QString &error)
{
    if (!QDir().mkpath(to)) {
        error = "cannot create " + to;
        return false;
    }
    for (const QFileInfo &entry : QDir(from).entryInfoList(QDir::Files)) {
        if (!QFile::copy(entry.absoluteFilePath(), to + "/" + entry.fileName())) {
            error = "cannot copy " + entry.absoluteFilePath() + " to " + to;
            return false;
        }
    }
    return true;
}

bool save(QWidget &window, const QString &path, QString &error)
{
    QCoreApplication::processEvents();
    if (!window.grab().save(path, "PNG")) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 2)
        return fail("usage: zlkshots OUTDIR");
    const QString outDir = QFileInfo(args[1]).absoluteFilePath();
    if (!QDir().mkpath(outDir))
        return fail("cannot create " + outDir);

    const QString examples = QStringLiteral(ZLK_EXAMPLES_DIR);
    // The script field shows "examples/primes.esc", not this machine's folders.
    const QString sourceRoot = QFileInfo(examples).absolutePath();
    if (!QDir::setCurrent(sourceRoot))
        return fail("cannot change to " + sourceRoot);
    QTemporaryDir work;
    if (!work.isValid())
        return fail("cannot make a temporary folder: " + work.errorString());
    QString error;
    const QString header = compile(examples + "/primes.zlk", work.path(), error);
    if (header.isEmpty())
        return fail(error);

    ShotDialogs dialogs;
    dialogs.importPath = header;
    {
        // One ASM IDE per process: this one goes before the main window makes its own.
        AsmIDE ide(dialogs);
        ide.setFolder(work.path());
        ide.setScriptPath(QFileInfo(examples).fileName() + "/primes.esc");
        ide.resize(kWidth, kHeight);
        ide.show();
        ide.fileImport();
        if (!dialogs.messages.isEmpty())
            return fail("import failed: " + dialogs.messages.join("; "));
        if (ide.state().image.empty())
            return fail("import failed: no image");

        zelkor::sim::SimController &sim = ide.simulator();
        sim.autoRestart = false;
        ide.simWindow().open();
        ide.simWindow().resize(kWidth, kHeight);
        for (int tick = 0; tick < kMaxTicks && !sim.finished() && primesLogged(sim.log()) < kPrimesShown; ++tick)
            sim.SimTick();
        if (!dialogs.messages.isEmpty())
            return fail("simulation failed: " + dialogs.messages.join("; "));
        if (primesLogged(sim.log()) == 0)
            return fail("no log line from the script: " + QString::fromStdString(sim.log()));

        if (!save(ide, outDir + "/asm-ide.png", error) || !save(ide.simWindow(), outDir + "/simulation.png", error))
            return fail(error);
    }

    // The main window builds a copy of the example project; its settings
    // file lands in the temporary folder, not in the source tree.
    const QString projectDir = work.path() + "/blinky";
    if (!copyFolder(examples + "/blinky", projectDir, error))
        return fail(error);
    if (!QDir::setCurrent(work.path()))
        return fail("cannot change to " + work.path());
    zelkor::ui::ZelkorIDE main(dialogs, QCoreApplication::applicationDirPath() + "/");
    main.resize(kWidth, kHeight);
    main.show();
    main.openProject((projectDir + "/blinky.zlkprj").toStdString());
    if (main.project().files().empty())
        return fail("cannot open the example project: " + dialogs.messages.join("; "));
    main.build();
    if (!QFileInfo(projectDir + "/build/main.hdr").isFile())
        return fail("the example project did not build: " + dialogs.messages.join("; "));
    main.resize(kWidth, kHeight);
    if (!save(main, outDir + "/main-window.png", error))
        return fail(error);
    return 0;
}
