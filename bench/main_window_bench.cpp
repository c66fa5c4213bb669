// The main window on a big project: 200 files of 2 000 lines each (a main
// file that includes 199 include files). Opening the project, switching
// between two tabs, and a whole build through the preprocessor and the
// compiler. Runs on the offscreen platform; the toolchain lies beside it.
#include "UiDialogs.h"
#include "ZelkorIDE.h"

#include <QApplication>
#include <QDir>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

using namespace zelkor;
using namespace zelkor::ui;
namespace fs = std::filesystem;

constexpr int kFiles = 200;
constexpr int kLines = 2000;

class NoDialogs : public UiDialogs {
public:
    void warning(QWidget *, const QString &) override {}
    void information(QWidget *, const QString &) override {}
    Answer question(QWidget *, const QString &, bool) override { return Answer::No; }
    QString openFile(QWidget *, const QString &, const QString &, const QString &) override { return {}; }
    QString saveFile(QWidget *, const QString &, const QString &, const QString &) override { return {}; }
};

// Include files of definitions and comments (the preprocessor's work grows
// with them, the image stays small); main.zlc includes them all and uses
// the last definition of each.
const fs::path &bigProject()
{
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / ("zlk_main_bench_" + std::to_string(::getpid()));
        fs::create_directories(d);
        std::ofstream prj(d / "big.zlkprj", std::ios::binary);
        prj << "TARGET_PGM_SIZE = 16384\r\nTARGET_RAM_SIZE = 1024\r\n\r\nNUMFILES = " << kFiles << "\r\n";
        prj << "FILE0 = main.zlc\r\n";
        std::ofstream main(d / "main.zlc", std::ios::binary);
        for (int f = 1; f < kFiles; ++f) {
            std::string name = "part" + std::to_string(f) + ".zli";
            prj << "FILE" << f << " = " << name << "\r\n";
            main << "#include \"" << name << "\"\r\n";
            std::ofstream inc(d / name, std::ios::binary);
            for (int l = 0; l < kLines - 1; ++l)
                inc << "#define P" << f << "_" << l << " (" << l << " + " << f << ")   // setting " << l << "\r\n";
            inc << "// end of part " << f << "\r\n";
        }
        main << "global total;\r\nfunction main() {\r\n";
        for (int f = 1; f < kFiles; ++f)
            main << "    total = total + P" << f << "_" << (kLines - 2) << ";\r\n";
        main << "    $uf0(total);\r\n}\r\n";
        return d;
    }();
    return dir;
}

// The window reads and writes its settings file in the current folder: the project's.
struct InProjectFolder {
    InProjectFolder() { QDir::setCurrent(QString::fromStdString(bigProject().string())); }
};

struct Window : InProjectFolder {
    NoDialogs dialogs;
    ZelkorIDE ide{dialogs};
    Window()
    {
        ide.resize(1000, 700);
        ide.show();
        QCoreApplication::processEvents();
    }
};

void BM_OpenProject(benchmark::State &state)
{
    Window w;
    std::string path = (bigProject() / "big.zlkprj").string();
    for (auto _ : state) {
        w.ide.openProject(path);
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_OpenProject)->Unit(benchmark::kMillisecond);

void BM_TabSwitch(benchmark::State &state)
{
    Window w;
    w.ide.openProject((bigProject() / "big.zlkprj").string());
    bool second = false;
    for (auto _ : state) {
        w.ide.OpenEntryTab(second ? "part100.zli" : "part7.zli");
        QCoreApplication::processEvents();
        second = !second;
    }
}
BENCHMARK(BM_TabSwitch)->Unit(benchmark::kMillisecond);

void BM_Build(benchmark::State &state)
{
    Window w;
    w.ide.openProject((bigProject() / "big.zlkprj").string());
    for (auto _ : state) {
        w.ide.build();
        QCoreApplication::processEvents();
    }
    if (!fs::exists(bigProject() / "build" / "main.hdr"))
        state.SkipWithError("the project did not build");
}
BENCHMARK(BM_Build)->Unit(benchmark::kMillisecond);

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
    std::error_code ec;
    fs::remove_all(bigProject(), ec);
    return 0;
}
