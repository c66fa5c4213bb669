// The build of the example project through the pipeline (in-process
// BuildProject: cleaning, both tools through QProcess, marker stripping, the
// compiler input written beside and renamed, the output checks, the report)
// against the two tools run by hand on the same files: posix_spawn, or
// QProcess without the pipeline's steps around it. Wall-clock time, since
// the work happens in the child processes.
#include "Build.h"
#include "Project.h"
#include "ToolProcess.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// Declared here so that posix_spawn can hand the children this process's environment.
extern char **environ;

namespace {

namespace fs = std::filesystem;
using namespace zelkor::project;

// The folder name carries the process id, so runs in parallel each get their own copy; the
// destructor deletes the folder.
struct Fixture {
    fs::path folder;  // the copied example project
    std::string programFolder;

    Fixture()
    {
        folder = fs::temp_directory_path() / ("zlk_build_bench_" + std::to_string(::getpid()));
        // Clears anything left behind by an earlier process that had the same id.
        fs::remove_all(folder);
        fs::create_directories(folder);
        fs::copy(fs::path(ZLK_EXAMPLES_DIR) / "blinky", folder, fs::copy_options::recursive);
        fs::create_directories(folder / "build");
        // The tool paths are formed by plain string concatenation with this value, so it has to
        // end with a path separator.
        programFolder = ProgramFolder();
    }
    ~Fixture() { fs::remove_all(folder); }
};

Fixture &fixture()
{
    // Created on first use and destroyed at program exit, which removes the copied project.
    static Fixture f;
    return f;
}

struct QuietDialogs : ProjectDialogs {
    void warning(const std::string &) override {}
};

// The log is only counted, never stored; logBytes is the value DoNotOptimize keeps alive.
struct QuietHost : BuildHost {
    size_t logBytes = 0;
    void append(std::string_view text) override { logBytes += text.size(); }
    void clearLog() override { logBytes = 0; }
    void openProjectEntry(size_t) override {}
    int lineCount() const override { return 0; }
    void setCaretLine(int) override {}
    void setBreakMarker(int) override {}
};

void BM_BuildProject(benchmark::State &state)
{
    Fixture &f = fixture();
    QuietDialogs dialogs;
    Project project(dialogs);
    // The project is loaded once, and every iteration builds that same loaded project again.
    project.LoadProject((f.folder / "blinky.zlkprj").string());
    BuildTools tools{f.programFolder, "toolchain/zlkcpp2", "toolchain/zlkcomp2"};
    PreprocessorOutput preprocessed;
    QuietHost host;
    for (auto _ : state) {
        if (!BuildProject(project, tools, preprocessed, host)) {
            state.SkipWithError("the example project did not build");
            // Stops after the first failure, so a broken build is reported once instead of once
            // per iteration.
            break;
        }
        benchmark::DoNotOptimize(host.logBytes);
    }
}

// args is taken by value so that data() yields the non-const char pointers argv needs; the strings
// stay alive until posix_spawn returns.
bool spawnAndWait(const std::string &program, std::vector<std::string> args)
{
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(program.c_str()));
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid;
    // posix_spawn does not search PATH, so program must be a usable path. No file actions or
    // attributes are passed, so the child inherits this process's current folder.
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    int status = 0;
    // Retries waitpid when a signal interrupts it.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Only a normal exit with code 0 counts as success; a child killed by a signal fails.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The minimum a build needs between the tools: marker lines emptied.
void stripAndWrite(const fs::path &from, const fs::path &to)
{
    // Worked example: "a\n#1 \"x\"\nb" becomes "a\r\n\r\nb". A marker line keeps its line ending,
    // so the line numbers in the compiler input still match.
    std::ifstream in(from, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string out;
    // Adds room for one CR roughly every 16 bytes.
    out.reserve(text.size() + text.size() / 16);
    size_t start = 0;
    // With <=, a text that ends in '\n' runs one more pass with start == size; find returns npos,
    // nothing is appended, and the loop breaks, so no extra line ending is added.
    while (start <= text.size()) {
        size_t lf = text.find('\n', start);
        size_t end = lf == std::string::npos ? text.size() : lf;
        if (end > start && text[start] != '#')
            out.append(text, start, end - start);
        if (lf == std::string::npos)
            break;
        out += "\r\n";
        start = lf + 1;
    }
    std::ofstream(to, std::ios::binary) << out;
}

// The posix_spawn variant ignores the folder argument and relies on the current folder, so the
// current_path calls before each tool are needed.
template <typename Run>
void byHand(benchmark::State &state, Run run)
{
    Fixture &f = fixture();
    std::string cpp = f.programFolder + "toolchain/zlkcpp2";
    std::string comp = f.programFolder + "toolchain/zlkcomp2";
    fs::path build = f.folder / "build";
    for (auto _ : state) {
        fs::current_path(f.folder);
        bool ok = run(cpp, {"-w", "-nostdinc", "-o" + (build / "main.zlkprep").string(), "main.zlc"}, f.folder);
        stripAndWrite(build / "main.zlkprep", build / "main.zlk");
        fs::current_path(build);
        // The compiler runs only if the preprocessor succeeded, but stripAndWrite always runs.
        ok = ok && run(comp, {"main.zlk"}, build);
        // main.hdr serves as evidence that the compiler really produced output.
        if (!ok || !fs::exists(build / "main.hdr")) {
            state.SkipWithError("the tools failed");
            break;
        }
    }
    // Restores the current folder, which the loop had left at the build folder.
    fs::current_path(f.programFolder);
}

void BM_ToolsByHandPosixSpawn(benchmark::State &state)
{
    byHand(state, [](const std::string &program, std::vector<std::string> args, const fs::path &) {
        return spawnAndWait(program, std::move(args));
    });
}

void BM_ToolsByHandQProcess(benchmark::State &state)
{
    byHand(state, [](const std::string &program, std::vector<std::string> args, const fs::path &dir) {
        // RunTool's result is ignored, so in this variant a failure shows only through the missing
        // main.hdr.
        RunTool(program, args, dir.string(), {});
        return true;
    });
}

// The machine is shared: with --benchmark_repetitions, the minimum is the
// figure least disturbed by other work.
double fastest(const std::vector<double> &v) { return *std::min_element(v.begin(), v.end()); }

// The min statistic appears only when --benchmark_repetitions is given.
BENCHMARK(BM_BuildProject)->Unit(benchmark::kMillisecond)->UseRealTime()->ComputeStatistics("min", fastest);
BENCHMARK(BM_ToolsByHandPosixSpawn)->Unit(benchmark::kMillisecond)->UseRealTime()->ComputeStatistics("min", fastest);
BENCHMARK(BM_ToolsByHandQProcess)->Unit(benchmark::kMillisecond)->UseRealTime()->ComputeStatistics("min", fastest);

}  // namespace

int main(int argc, char **argv)
{
    // Created before any benchmark runs, so the QProcess calls in the pipeline and in RunTool have
    // an application object.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
