// The ASM IDE under a long text: what one keystroke costs while a
// 30 000-line program is open in the shown window (the edit, the assembly
// with its listing, the listing model update and the simulator restart).
// Runs on the offscreen platform.
#include "AsmIDE.h"
#include "Assembler.h"
#include "CodeEditorZelkor.h"
#include "SimController.h"
#include "UiDialogs.h"

#include <QApplication>
#include <QKeyEvent>

#include <benchmark/benchmark.h>

#include <string>

namespace {

using namespace zelkor;
using namespace zelkor::ui;

constexpr int kLines = 30000;

// Nothing is asked during the benchmark; should anything be, it is declined.
class NoDialogs : public UiDialogs {
public:
    void warning(QWidget *, const QString &) override {}
    void information(QWidget *, const QString &) override {}
    Answer question(QWidget *, const QString &, bool) override { return Answer::No; }
    QString openFile(QWidget *, const QString &, const QString &, const QString &) override { return {}; }
    QString saveFile(QWidget *, const QString &, const QString &, const QString &) override { return {}; }
};

// A program of kLines lines that assembles: instructions with a comment
// line now and then, about 45 KB of image.
std::string longProgram()
{
    static const char *const kCycle[] = {"push8u 5", "push16s 1234", "add", "pop", "// a comment line"};
    std::string text = "$symbol main\n";
    for (int i = 1; i < kLines - 1; ++i) {
        text += kCycle[i % 5];
        text += '\n';
    }
    text += "ret";
    return text;
}

struct Window {
    NoDialogs dialogs;
    AsmIDE ide{dialogs};

    // The cursor goes to the end of `line` (0-based).
    explicit Window(int line = kLines / 2 + 4)
    {
        TargetDescription target;
        target.pgmSize = 65535;  // the whole image fits and runs
        target.ramSize = 4096;
        ide.assignTarget(target);
        ide.resize(1000, 700);
        ide.showWindow();
        ide.editor().setText(QString::fromStdString(longProgram()));
        QCoreApplication::processEvents();
        QString text = ide.editor().text(line);
        qsizetype end = text.size();
        while (end > 0 && (text[end - 1] == '\n' || text[end - 1] == '\r'))
            --end;
        ide.editor().setCursorPosition(line, int(end));
        ide.editor().setFocus();
        QCoreApplication::processEvents();
    }

    void key(int code, const QString &text)
    {
        QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier, text);
        QKeyEvent release(QEvent::KeyRelease, code, Qt::NoModifier, text);
        QCoreApplication::sendEvent(&ide.editor(), &press);
        QCoreApplication::sendEvent(&ide.editor(), &release);
        QCoreApplication::processEvents();  // the queued assembly and the repaint
    }
};

// One keystroke, then the next one takes it back, so the text stays valid.
// Where the typing happens decides what the listing reports: nothing (a
// comment), one row (an operand), or every row below (a new line shifts
// their line numbers).
void BM_KeystrokeInLongText(benchmark::State &state)
{
    struct Place {
        const char *name;
        int line;
        int key;
        const char *text;
    };
    static const Place kPlaces[] = {
        {"comment", kLines / 2 + 4, Qt::Key_X, "x"},        // "// a comment line"
        {"operand", kLines / 2 + 1, Qt::Key_7, "7"},        // "push8u 5"
        {"new line", kLines / 2 + 2, Qt::Key_Return, "\r"}, // after "push16s 1234"
    };
    const Place &place = kPlaces[state.range(0)];
    state.SetLabel(place.name);
    Window w(place.line);
    bool typed = false;
    for (auto _ : state) {
        if (typed)
            w.key(Qt::Key_Backspace, {});
        else
            w.key(place.key, place.text);
        typed = !typed;
    }
    if (!w.ide.state().lastAsmError.empty())
        state.SkipWithError(w.ide.state().lastAsmError.c_str());
    state.counters["rows"] = double(w.ide.state().binTable.size());
}
BENCHMARK(BM_KeystrokeInLongText)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

// The parts of one keystroke on their own.
void BM_AssembleWithListing(benchmark::State &state)
{
    OpcodeTable opcodes;
    AsmState asmState;
    const std::string text = longProgram();
    for (auto _ : state)
        benchmark::DoNotOptimize(assembleAndReport(opcodes, text, asmState));
}
BENCHMARK(BM_AssembleWithListing)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AssembleAndReportInWindow(benchmark::State &state)
{
    Window w;
    for (auto _ : state)
        w.ide.assembleAndReport();
}
BENCHMARK(BM_AssembleAndReportInWindow)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SimulatorRestart(benchmark::State &state)
{
    Window w;
    for (auto _ : state)
        w.ide.simulator().SimClearIter();
}
BENCHMARK(BM_SimulatorRestart)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
