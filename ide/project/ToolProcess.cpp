/*
 * Runs one build tool through QProcess, collecting its merged output while the caller keeps
 * handling events, and gives the executable's folder with a trailing slash.
 */
#include "ToolProcess.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QStringList>

namespace zelkor::project {

std::string RunTool(const std::string &program, const std::vector<std::string> &arguments,
                    const std::string &workingDir, const std::function<void()> &processEvents)
{
    QStringList args;
    for (const std::string &arg : arguments)
        args << QString::fromLocal8Bit(arg.data(), static_cast<qsizetype>(arg.size()));

    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    // Standard input is the null device, so a tool that reads input gets end of file instead of
    // waiting.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setWorkingDirectory(QFile::decodeName(QByteArray::fromStdString(workingDir)));
    process.start(QFile::decodeName(QByteArray::fromStdString(program)), args, QIODevice::ReadOnly);
    // A timeout of -1 waits without limit; a failed start returns empty output.
    if (!process.waitForStarted(-1))
        return {};

    std::string output;
    auto collect = [&] {
        QByteArray bytes = process.readAll();
        output.append(bytes.constData(), static_cast<size_t>(bytes.size()));
    };
    // Polls every 20 ms, collecting output and calling processEvents; a process that is no longer
    // running also ends the loop.
    while (!process.waitForFinished(20)) {
        if (process.state() == QProcess::NotRunning)
            break;
        collect();
        if (processEvents)
            processEvents();
    }
    // A last read takes whatever arrived between the final poll and the end.
    collect();
    return output;
}

std::string ProgramFolder()
{
    QByteArray folder = QFile::encodeName(QCoreApplication::applicationDirPath());
    std::string text = folder.toStdString();
    if (text.empty() || text.back() != '/')
        text += '/';
    return text;
}

}  // namespace zelkor::project
