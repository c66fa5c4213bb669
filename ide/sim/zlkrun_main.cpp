// zlkrun: the simulator on the console. Runs a program with the same
// controller, bridge and built-ins as the IDE's simulation window, at full
// speed in batches (or one instruction per tick, the window's slowest pace,
// with the same result), and writes exactly the simulation log to standard
// output.
#include "FileRead.h"
#include "MessageText.h"
#include "OpcodeTable.h"
#include "ProgramLoader.h"
#include "SerialUpp.h"
#include "SimController.h"
#include "StdinRead.h"
#include "StdoutCheck.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

#ifndef ZLK_VERSION
#error "ZLK_VERSION must give the project's version"
#endif

namespace {

using namespace zelkor;
using namespace zelkor::sim;

constexpr const char *kUsage =
    "usage: zlkrun [--script FILE.esc] [--pgm-size N] [--ram-size N] [--iterations N] [--max-steps N] "
    "[--timeout SECONDS] [--single-tick] PROGRAM(.hdr|.zlasm|.bin)\n"
    "  --single-tick  run one instruction per tick (slow; for comparison)";
constexpr const char *kHelp =
    "Usage: zlkrun [OPTION]... PROGRAM\n"
    "Run a Zelkor VM program in the simulator, its user functions answered by a\n"
    "test script, and write the simulation log to standard output.\n"
    "\n"
    "PROGRAM is a header written by zlkcomp2 or zlkasm (.hdr), assembly text (.zlasm)\n"
    "or a raw image (.bin) with its symbol list (.sym) beside it. The run starts at\n"
    "the symbol main; each call of user function N is answered by the script's\n"
    "functionN. Message boxes of the script print to standard error, input dialogs\n"
    "read a line of standard input.\n"
    "\n"
    "  --script FILE.esc    the test script (none: every user function returns 0\n"
    "                       and the log says so)\n"
    "  --pgm-size N         program space in bytes, 1 .. 65535 (default 1024)\n"
    "  --ram-size N         RAM in bytes, 2 .. 65535 (default 256)\n"
    "  --iterations N       run N times, restarting as Auto-restart does (default 1)\n"
    "  --max-steps N        stop a run after N instructions (default 100000000;\n"
    "                       0: no limit)\n"
    "  --timeout SECONDS    stop the whole simulation after this wall-clock time\n"
    "  --single-tick        run one instruction per tick (slow; for comparison)\n"
    "  -h, --help           display this help and exit\n"
    "      --version        output version information and exit\n"
    "\n"
    "Numbers are decimal or 0x-prefixed hexadecimal.\n"
    "\n"
    "Exit status:\n"
    "  0  every run ended without a simulator error\n"
    "  1  a run ended with a simulator error, or standard output failed\n"
    "  2  usage, load or assembly error, or out of memory\n"
    "  3  the step limit or the time limit stopped a run\n";

// Decimal or 0x-prefixed hexadecimal, within [lo, hi].
std::optional<uint64_t> parseNumber(const char *text, uint64_t lo, uint64_t hi)
{
    if (!text || !*text || *text == '-' || *text == '+')
        return std::nullopt;
    int base = 10;
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text += 2;
        if (!*text)
            return std::nullopt;
    }
    errno = 0;
    char *end = nullptr;
    unsigned long long v = std::strtoull(text, &end, base);
    if (errno || *end || v < lo || v > hi)
        return std::nullopt;
    return v;
}

// Seconds, with a fraction: more than 0, at most about 30 years.
std::optional<double> parseSeconds(const char *text)
{
    if (!text || !((*text >= '0' && *text <= '9') || *text == '.'))
        return std::nullopt;
    errno = 0;
    char *end = nullptr;
    double v = std::strtod(text, &end);
    if (errno || *end || !std::isfinite(v) || v <= 0 || v > 1e9)
        return std::nullopt;
    return v;
}

int usageError(const std::string &message)
{
    std::fprintf(stderr, "zlkrun: %s\n%s\n", files::printable(message).c_str(), kUsage);
    return 2;
}

// The wall-clock limit: a watcher thread raises the flag when the time is up.
// The flag stops script calls and waits (through the controller) and the run
// loop; nothing else is shared with the thread.
class WallClockLimit {
public:
    explicit WallClockLimit(double seconds) : thread_([this, seconds] { watch(seconds); }) {}
    ~WallClockLimit()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }
    const std::atomic<bool> &reached() const { return reached_; }

private:
    void watch(double seconds)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!wake_.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return done_; }))
            reached_.store(true, std::memory_order_relaxed);
    }

    static_assert(std::atomic<bool>::is_always_lock_free);
    std::atomic<bool> reached_{false};
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    std::thread thread_;  // last: it starts once the members above exist
};

// Lines of standard input for the dialogs. With a time limit the wait for a
// line ends when the limit is reached, as the end of the input would.
class InputLines {
public:
    explicit InputLines(const std::atomic<bool> *stop) : stop_(stop) {}

    std::optional<std::string> next()
    {
        for (;;) {
            size_t end = buffer_.find('\n', scanned_);
            if (end != std::string::npos) {
                std::string line = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                scanned_ = 0;
                return line;
            }
            scanned_ = buffer_.size();
            if (ended_) {
                scanned_ = 0;
                if (buffer_.empty())
                    return std::nullopt;
                return std::exchange(buffer_, std::string());
            }
            if (!waitReadable())
                return std::nullopt;
            char chunk[4096];
            long n = files::readStdin(chunk, sizeof chunk);
            if (n == -2)
                continue;
            if (n <= 0)
                ended_ = true;  // the end of the input, or input that cannot be read
            else
                buffer_.append(chunk, size_t(n));
        }
    }

private:
    // False when the time limit came first.
    bool waitReadable()
    {
        for (;;) {
            if (stop_ && stop_->load(std::memory_order_relaxed))
                return false;
            if (files::waitStdinReadable(stop_ ? 50 : -1))
                return true;  // readable, at its end, or an error that the read will show
        }
    }

    const std::atomic<bool> *stop_;
    std::string buffer_;
    size_t scanned_ = 0;  // the buffer before this holds no line feed
    bool ended_ = false;
};

// Ticks come from the loop in main while the timer "runs".
class LoopTimer : public RunTimer {
public:
    void start() override { running_ = true; }
    void stop() override { running_ = false; }
    bool running() const override { return running_; }

private:
    bool running_ = false;
};

// Message boxes go to standard error; input dialogs read one line of
// standard input, and the end of the input answers as closing an empty
// dialog would; file selectors are cancelled.
class ConsoleDialogs : public ScriptDialogs {
public:
    explicit ConsoleDialogs(InputLines &input) : input_(input) {}
    void exclamation(const std::string &text) override { show("Warning", text); }
    void promptOK(const std::string &text) override { show("Information", text); }
    int promptYesNo(const std::string &text) override
    {
        show("Question (yes/no)", text);
        auto line = readLine();
        return line && isYes(*line) ? 1 : 0;
    }
    int promptYesNoCancel(const std::string &text) override
    {
        show("Question (yes/no/cancel)", text);
        auto line = readLine();
        if (!line || line->empty() || (*line)[0] == 'c' || (*line)[0] == 'C')
            return -1;
        return isYes(*line) ? 1 : 0;
    }
    std::string inputString(const std::string &title, const std::string &prompt) override
    {
        show(title, prompt);
        return readLine().value_or("");
    }
    std::optional<int64_t> inputInt(const std::string &title, const std::string &prompt) override
    {
        show(title, prompt);
        auto line = readLine();
        char *end = nullptr;
        if (!line || line->empty())
            return std::nullopt;
        long long v = std::strtoll(line->c_str(), &end, 10);
        if (*end)
            return std::nullopt;
        return v;
    }
    std::optional<double> inputDouble(const std::string &title, const std::string &prompt) override
    {
        show(title, prompt);
        auto line = readLine();
        char *end = nullptr;
        if (!line || line->empty())
            return std::nullopt;
        double v = std::strtod(line->c_str(), &end);
        if (*end)
            return std::nullopt;
        return v;
    }
    std::string inputText(const std::string &title, const std::string &prompt) override
    {
        return inputString(title, prompt);
    }
    int inputDropList(const std::string &title, const std::string &prompt,
                      const std::vector<std::string> &choices) override
    {
        show(title, prompt);
        for (size_t i = 0; i < choices.size(); ++i)
            std::fprintf(stderr, "  %zu: %s\n", i, choices[i].c_str());
        auto line = readLine();
        if (!line)
            return -1;
        for (size_t i = 0; i < choices.size(); ++i)
            if (*line == choices[i] || *line == std::to_string(i))
                return int(i);
        return -1;
    }
    std::optional<std::string> selectFile(bool, const std::string &title, const std::string &, std::string &) override
    {
        std::fprintf(stderr, "%s (cancelled: no file selector on the console)\n", title.c_str());
        return std::nullopt;
    }

private:
    static void show(const std::string &title, const std::string &text)
    {
        std::fflush(stdout);
        std::fprintf(stderr, "[%s] %s\n", title.c_str(), text.c_str());
    }
    std::optional<std::string> readLine()
    {
        std::optional<std::string> line = input_.next();
        if (line && !line->empty() && line->back() == '\r')
            line->pop_back();
        return line;
    }

    static bool isYes(const std::string &s) { return !s.empty() && (s[0] == 'y' || s[0] == 'Y' || s[0] == '1'); }

    InputLines &input_;
};

// Each piece of the log reaches standard output at once, so a run that is
// killed loses nothing; the log is written on script and run events only,
// never per instruction. A failed write ends the run (see main).
class StdoutLog : public SimEvents {
public:
    void logAppended(std::string_view text) override
    {
        if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0)
            failed_ = true;
    }
    bool failed() const { return failed_; }

private:
    bool failed_ = false;
};


int run(int argc, char **argv)
{
    std::string script, program;
    uint32_t pgmSize = 1024, ramSize = 256;
    uint64_t iterations = 1, maxSteps = 100'000'000;
    std::optional<double> timeout;
    bool singleTick = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&](uint64_t lo, uint64_t hi) -> std::optional<uint64_t> {
            if (i + 1 >= argc)
                return std::nullopt;
            return parseNumber(argv[++i], lo, hi);
        };
        if (arg == "--script") {
            if (i + 1 >= argc)
                return usageError("--script takes a file");
            script = argv[++i];
        } else if (arg == "--pgm-size") {
            auto v = value(1, 65535);
            if (!v)
                return usageError("--pgm-size takes a size 1 .. 65535");
            pgmSize = uint32_t(*v);
        } else if (arg == "--ram-size" || arg == "--ram") {
            auto v = value(2, 65535);
            if (!v)
                return usageError(arg + " takes a size 2 .. 65535");
            ramSize = uint32_t(*v);
        } else if (arg == "--iterations") {
            auto v = value(1, UINT32_MAX);
            if (!v)
                return usageError("--iterations takes a count of at least 1");
            iterations = *v;
        } else if (arg == "--max-steps") {
            auto v = value(0, UINT64_MAX);
            if (!v)
                return usageError("--max-steps takes a number (0: no limit)");
            maxSteps = *v;
        } else if (arg == "--timeout") {
            timeout = i + 1 < argc ? parseSeconds(argv[++i]) : std::nullopt;
            if (!timeout)
                return usageError("--timeout takes a number of seconds greater than 0");
        } else if (arg == "--single-tick") {
            singleTick = true;
        } else if (arg == "-h" || arg == "--help") {
            std::fputs(kHelp, stdout);
            return 0;
        } else if (arg == "--version") {
            std::printf("zlkrun %s\n", ZLK_VERSION);
            return 0;
        } else if (!arg.empty() && arg[0] == '-') {
            return usageError("unknown option " + arg);
        } else if (program.empty()) {
            program = arg;
        } else {
            return usageError("only one program may be given");
        }
    }
    if (program.empty())
        return usageError("no program given");

    OpcodeTable opcodes;
    AsmState asmState;
    asmState.target.pgmSize = uint16_t(pgmSize);
    asmState.target.ramSize = uint16_t(ramSize);
    LoadResult loaded = loadProgram(program, opcodes, asmState);
    for (const std::string &m : loaded.messages)
        std::fprintf(stderr, "%s\n", files::printable(m).c_str());
    if (!loaded.ok) {
        std::fprintf(stderr, "%s%s\n", loaded.fileError ? "zlkrun: " : "", files::printable(loaded.error).c_str());
        return 2;
    }
    // The simulator reads the script again at every call and takes a file it
    // cannot read as empty; on the console a script that cannot be read is
    // an error before anything runs.
    if (!script.empty()) {
        std::string error;
        if (!files::readRegularFile(script, error)) {
            std::fprintf(stderr, "zlkrun: cannot read %s: %s\n", files::printable(script).c_str(), error.c_str());
            return 2;
        }
    }

    std::optional<WallClockLimit> limit;
    if (timeout)
        limit.emplace(*timeout);
    const std::atomic<bool> *timeUp = limit ? &limit->reached() : nullptr;

    LoopTimer timer;
    InputLines input(timeUp);
    ConsoleDialogs dialogs(input);
    SerialUpp serialPort;  // closed again when the program ends
    SimController *simulator = nullptr;
    // A wait without a time limit ends when the run's time limit is reached.
    SerialLink serial(serialPort, [&simulator] { return simulator && simulator->scriptWaitAbandoned(); });
    SystemScriptClock clock;
    static BuiltinState builtins;
    StdoutLog log;
    SimController sim(asmState, timer, dialogs, serial, clock, builtins);
    simulator = &sim;
    sim.keepLog = false;  // standard output has it
    sim.setEvents(&log);
    sim.setStopFlag(timeUp);
    sim.bridge().SetScriptPath(script);

    int status = 0;
    auto stopped = [&]() -> std::optional<int> {
        if (log.failed())
            return status;  // standard output is gone: finishStdout reports it
        if (sim.outOfMemory())
            throw std::bad_alloc();
        if (timeUp && timeUp->load(std::memory_order_relaxed)) {
            std::fflush(stdout);
            std::fprintf(stderr, "zlkrun: time limit of %g s reached at ip 0x%04X\n", *timeout, sim.simVm.ip);
            return 3;
        }
        return std::nullopt;
    };
    sim.autoRestart = iterations > 1;
    sim.SimClearIter();
    uint64_t steps = 0;
    for (;;) {
        if (auto end = stopped())
            return *end;
        if (sim.finished()) {
            // This tick ends the run; the last run ends without a restart.
            if (sim.simError() != 0)
                status = 1;
            sim.autoRestart = uint64_t(sim.iterCounter) + 1 < iterations;
            sim.SimTick();
            steps = 0;
            if (!sim.autoRestart)
                break;
            continue;
        }
        if (maxSteps && steps == maxSteps) {
            std::fflush(stdout);
            std::fprintf(stderr, "zlkrun: step limit of %" PRIu64 " reached at ip 0x%04X\n", maxSteps, sim.simVm.ip);
            return 3;
        }
        if (singleTick) {
            sim.SimTick();
            ++steps;
        } else {
            // Batches small enough that the time limit is noticed soon.
            constexpr uint64_t kBatch = 1u << 20;
            steps += sim.SimRunBatch(maxSteps ? std::min(maxSteps - steps, kBatch) : kBatch);
        }
    }
    return status;
}

}  // namespace

int main(int argc, char **argv) { return files::runConsoleProgram("zlkrun", 2, run, argc, argv); }
