// zlkrun: the simulator on the console. Runs a program with the same
// controller, bridge and built-ins as the IDE's simulation window, at full
// speed, and writes exactly the simulation log to standard output.
#include "OpcodeTable.h"
#include "ProgramLoader.h"
#include "SerialUpp.h"
#include "SimController.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <optional>
#include <string>

namespace {

using namespace zelkor;
using namespace zelkor::sim;

constexpr const char *kUsage =
    "usage: zlkrun [--script FILE.esc] [--pgm-size N] [--ram-size N] [--iterations N] [--max-steps N] "
    "PROGRAM(.hdr|.zlasm|.bin)";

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

int usageError(const std::string &message)
{
    std::fprintf(stderr, "zlkrun: %s\n%s\n", message.c_str(), kUsage);
    return 2;
}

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
    static std::optional<std::string> readLine()
    {
        std::string line;
        if (!std::getline(std::cin, line))
            return std::nullopt;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        return line;
    }
    static bool isYes(const std::string &s) { return !s.empty() && (s[0] == 'y' || s[0] == 'Y' || s[0] == '1'); }
};

class StdoutLog : public SimEvents {
public:
    void logAppended(std::string_view text) override { std::fwrite(text.data(), 1, text.size(), stdout); }
};

}  // namespace

int main(int argc, char **argv)
{
    std::string script, program;
    uint32_t pgmSize = 1024, ramSize = 256;
    uint64_t iterations = 1, maxSteps = 100'000'000;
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
        } else if (arg == "-h" || arg == "--help") {
            std::printf("%s\n", kUsage);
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
        std::fprintf(stderr, "%s\n", m.c_str());
    if (!loaded.ok) {
        std::fprintf(stderr, "%s\n", loaded.error.c_str());
        return 2;
    }

    LoopTimer timer;
    ConsoleDialogs dialogs;
    SerialUpp serialPort;  // closed again when the program ends
    SerialLink serial(serialPort);
    SystemScriptClock clock;
    static BuiltinState builtins;
    StdoutLog log;
    SimController sim(asmState, timer, dialogs, serial, clock, builtins);
    sim.setEvents(&log);
    sim.bridge().SetScriptPath(script);

    int status = 0;
    sim.autoRestart = iterations > 1;
    sim.SimClearIter();
    uint64_t steps = 0;
    for (;;) {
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
        sim.SimTick();
        ++steps;
    }
    std::fflush(stdout);
    return status;
}
