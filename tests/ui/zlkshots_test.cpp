// zlkshots renders the README's pictures: real windows with content, at a
// readable size, and it says why when it cannot.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSet>
#include <QTemporaryDir>

namespace {

// Result of one run of the program; status stays -1 and err stays empty when the run timed out or
// did not exit normally, so any check on the exit code then fails.
struct Outcome {
    int status = -1;
    QString err;
};

// Runs the program with the given arguments and waits up to 60 seconds, returning its exit code
// and whatever it wrote to standard error.
Outcome zlkshots(const QStringList &args)
{
    QProcess process;
    // Without a platform named, the program picks the offscreen one itself.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("QT_QPA_PLATFORM");
    // The display variables go as well, so the run does not depend on the session the tests are
    // started from.
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    process.setProcessEnvironment(env);
    process.start(ZLKSHOTS_PATH, args);
    Outcome run;
    // A hang or crash returns status -1, which fails both the check for 0 and the check for 1.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.status = process.exitCode();
    run.err = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}

TEST(ZlkShots, WritesTheWindowPicturesIntoANewFolder)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString out = tmp.path() + "/docs/images";  // made on the way
    Outcome run = zlkshots({out});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    for (const char *name : {"asm-ide.png", "simulation.png", "main-window.png"}) {
        SCOPED_TRACE(name);
        const QString path = out + "/" + name;
        ASSERT_TRUE(QFileInfo(path).isFile());
        EXPECT_GT(QFileInfo(path).size(), 10000);  // a window with text, not a blank rectangle
        QImageReader reader(path);
        EXPECT_EQ(reader.format(), "png");
        QImage image = reader.read();
        ASSERT_FALSE(image.isNull()) << reader.errorString().toStdString();
        // Bounds keep the pictures readable: width 800 to 1600, height 500 to 1200.
        EXPECT_GE(image.width(), 800);
        EXPECT_LE(image.width(), 1600);
        EXPECT_GE(image.height(), 500);
        EXPECT_LE(image.height(), 1200);
        QSet<QRgb> colours;
        // Samples every 7th pixel of every 7th row and stops at 16 distinct colours; a 1000 by 600
        // picture offers at most 143 times 86 samples, and fewer than 16 colours among them fails
        // the check.
        for (int y = 0; y < image.height() && colours.size() < 16; y += 7)
            for (int x = 0; x < image.width() && colours.size() < 16; x += 7)
                colours.insert(image.pixel(x, y));
        EXPECT_GE(colours.size(), 16);
    }
}

TEST(ZlkShots, RefusesWithAMessage)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    // An empty regular file named plain, so creating a folder at that path, or below it, must
    // fail.
    QFile file(tmp.path() + "/plain");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    struct Case {
        QStringList args;
        const char *message;
    } cases[] = {
        {{}, "usage: zlkshots OUTDIR"},
        {{"a", "b"}, "usage: zlkshots OUTDIR"},
        {{tmp.path() + "/plain"}, "cannot create"},
        {{tmp.path() + "/plain/sub"}, "cannot create"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        Outcome run = zlkshots(c.args);
        // Each refusal must exit with 1 and put the "zlkshots: " prefix before the message on
        // standard error.
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(run.err.contains(QString("zlkshots: ") + c.message)) << run.err.toStdString();
    }
}

}  // namespace
