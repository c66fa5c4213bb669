// zlkrun as a whole process, side by side with lua5.4 running the same
// algorithms as whole processes: a recursive fib(27) (196418, handed to
// user function 0 as 196418 mod 65536 = 0xFF42) and a counting loop of
// 1000 x 10000 (10 000 000 mod 65536 = 0x9680), both compiled with zlkcomp2.
// Prints the best of several runs, wall-clock and processor time (user +
// system, steadier on a busy machine), and the ratios; also zlkrun's
// start-up (a program of one instruction) and the per-tick mode.
// In-process, the same programs run through the simulator's batch call and
// on the bare core (direct memory, with and without the stop-before map),
// which shows what the simulator adds to the core's own time.
// Exits 1 when a program computes a wrong result or a tool fails.
#include "OpcodeTable.h"
#include "ProgramLoader.h"
#include "SimController.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <ctime>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

namespace fs = std::filesystem;

const char *const kFib = "// fib(27) by plain recursion, handed to user function 0.\n"
                         "function fib(n);\n"
                         "\n"
                         "function fib(n) {\n"
                         "    if (n < 2)\n"
                         "        return n;\n"
                         "    return fib(n - 1) + fib(n - 2);\n"
                         "}\n"
                         "\n"
                         "function main() {\n"
                         "    $uf0(fib(27));\n"
                         "}\n";

const char *const kLoop = "// 1000 x 10000 increments, the count handed to user function 0.\n"
                          "function main() {\n"
                          "    local i, j, n;\n"
                          "    for (i = 0; i < 1000; i++)\n"
                          "        for (j = 0; j < 10000; j++)\n"
                          "            n++;\n"
                          "    $uf0(n);\n"
                          "}\n";

const char *const kLuaFib = "local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end\n"
                            "print(fib(27) % 65536)\n";
// The VM program's for loops are tests and increments: while loops in Lua.
const char *const kLuaLoop = "local i, n = 0, 0\n"
                             "while i < 1000 do\n"
                             "  local j = 0\n"
                             "  while j < 10000 do n = n + 1; j = j + 1 end\n"
                             "  i = i + 1\n"
                             "end\n"
                             "print(n % 65536)\n";
const char *const kLuaLoopFor = "local n = 0\n"
                                "for i = 0, 999 do for j = 0, 9999 do n = n + 1 end end\n"
                                "print(n % 65536)\n";

fs::path workDir;

void writeFile(const std::string &name, const std::string &text)
{
    std::ofstream(workDir / name, std::ios::binary) << text;
}

std::string readFile(const fs::path &p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Times {
    double wall = 0, cpu = 0;  // milliseconds
};

// Runs argv in the work folder with standard output to out.txt; answers the
// wall-clock time from the spawn to the end of the wait and the child's
// processor time, or a wall time of -1 when it could not run or failed.
Times runMs(const std::vector<std::string> &args)
{
    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    std::string out = (workDir / "out.txt").string();
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    auto t0 = std::chrono::steady_clock::now();
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return {-1, 0};
    int status = 0;
    rusage usage{};
    if (::wait4(pid, &status, 0, &usage) != pid)
        return {-1, 0};
    auto t1 = std::chrono::steady_clock::now();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return {-1, 0};
    auto ms = [](const timeval &t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
    return {std::chrono::duration<double, std::milli>(t1 - t0).count(), ms(usage.ru_utime) + ms(usage.ru_stime)};
}

bool failed = false;

// The best of `runs` runs, each time on its own; every run's output must hold `expect`.
Times best(const char *what, int runs, const std::vector<std::string> &args, const std::string &expect)
{
    Times b{1e300, 1e300};
    for (int i = 0; i < runs; ++i) {
        Times t = runMs(args);
        std::string out = readFile(workDir / "out.txt");
        if (t.wall < 0 || out.find(expect) == std::string::npos) {
            std::fprintf(stderr, "%s: failed or wrong result (want \"%s\"), output:\n%s\n", what, expect.c_str(),
                         out.c_str());
            failed = true;
            return {1, 1};
        }
        b.wall = std::min(b.wall, t.wall);
        b.cpu = std::min(b.cpu, t.cpu);
    }
    return b;
}

bool luaAvailable()
{
    return runMs({"lua5.4", "-e", "print(1)"}).wall >= 0;
}

void row(const char *what, Times t) { std::printf("%-28s wall %8.2f ms  cpu %8.2f ms\n", what, t.wall, t.cpu); }

void ratio(const char *what, Times zlk, Times lua, double target)
{
    std::printf("%-28s wall %8.2f ms  cpu %8.2f ms  ratio to lua5.4: wall %.2f, cpu %.2f (target <= %.1f)\n", what,
                lua.wall, lua.cpu, zlk.wall / lua.wall, zlk.cpu / lua.cpu, target);
}

double cpuNowMs()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

class IdleTimer : public zelkor::sim::RunTimer {
public:
    void start() override { on_ = true; }
    void stop() override { on_ = false; }
    bool running() const override { return on_; }

private:
    bool on_ = false;
};

uint16_t answerZero(uint8_t, uint8_t, uint16_t *, void *) { return 0; }

// The best processor time of `runs` runs of the program `hdr`, three ways.
void inProcess(const char *what, const char *hdr, int runs)
{
    using namespace zelkor;
    using namespace zelkor::sim;
    OpcodeTable opcodes;
    AsmState state;  // zlkrun's default target: 1024 bytes of code, 256 of RAM
    LoadResult loaded = loadProgram((workDir / hdr).string(), opcodes, state);
    if (!loaded.ok) {
        std::fprintf(stderr, "%s: %s\n", hdr, loaded.error.c_str());
        failed = true;
        return;
    }
    IdleTimer timer;
    ClosedDialogs dialogs;
    ClosedSerial serial;
    SystemScriptClock clock;
    BuiltinState builtins;
    auto sim = std::make_unique<SimController>(state, timer, dialogs, serial, clock, builtins);
    sim->keepLog = false;

    double batch = 1e300, bare = 1e300, mapped = 1e300;
    uint16_t batchCount = 0, bareCount = 0;
    for (int i = 0; i < runs; ++i) {
        sim->SimClearIter();
        double t0 = cpuNowMs();
        while (!sim->finished())
            sim->SimRunBatch(1u << 20);
        batch = std::min(batch, cpuNowMs() - t0);
        batchCount = sim->opCounter;
        if (sim->simError() != 0) {
            std::fprintf(stderr, "%s: simulator error %u\n", hdr, unsigned(sim->simError()));
            failed = true;
            return;
        }

        // The same start as SimRestart, then nothing but the core.
        std::vector<uint8_t> stopMap;
        for (int row : sim->addrRowMap)
            stopMap.push_back(row < 0 ? 1 : 0);
        for (bool withMap : {false, true}) {
            auto mem = std::make_unique<SimMemory>();
            mem->pgmSize = state.target.pgmSize;
            mem->ramSize = state.target.ramSize;
            mem->load(state.image);
            zlk_vm_s vm{};
            mem->attach(vm);
            vm.call_user = &answerZero;
            vm.ip = 0xFFFF;
            vm.sp = vm.sfp = uint16_t(mem->ramSize);
            zlk_host_call(&vm, sim->mainEntry);
            vm.code_direct = mem->codeMem.data();
            vm.code_direct_size = mem->pgmSize;
            vm.data_direct = mem->dataMem.data();
            vm.data_direct_size = mem->ramSize;
            if (withMap) {
                vm.stop_map = stopMap.data();
                vm.stop_map_size = uint32_t(stopMap.size());
            }
            uint64_t done = 0;
            t0 = cpuNowMs();
            while (vm.ip != 0xFFFF && mem->simError == 0 && vm.fault == 0)
                done += zlk_run(&vm, 1u << 20);
            double ms = cpuNowMs() - t0;
            (withMap ? mapped : bare) = std::min(withMap ? mapped : bare, ms);
            bareCount = uint16_t(done);
        }
    }
    if (batchCount != bareCount) {
        std::fprintf(stderr, "%s: %u instructions (mod 65536) in the simulator, %u on the bare core\n", hdr,
                     unsigned(batchCount), unsigned(bareCount));
        failed = true;
    }
    std::printf("%-28s cpu %8.2f ms; bare core %8.2f ms, with the stop map %8.2f ms; the simulator adds %.1f %%\n",
                what, batch, bare, mapped, (batch / bare - 1) * 100);
}

}  // namespace

int main()
{
    workDir = fs::temp_directory_path() / ("zlk_zlkrun_bench_" + std::to_string(::getpid()));
    fs::create_directories(workDir);
    fs::current_path(workDir);
    writeFile("fib.zlk", kFib);
    writeFile("loop.zlk", kLoop);
    writeFile("one.zlasm", "$symbol main\nret\n");
    writeFile("fib.lua", kLuaFib);
    writeFile("loop.lua", kLuaLoop);
    writeFile("loopfor.lua", kLuaLoopFor);
    for (const char *src : {"fib.zlk", "loop.zlk"}) {
        if (runMs({ZLKCOMP_PATH, src}).wall < 0) {
            std::fprintf(stderr, "zlkcomp2 %s failed\n", src);
            return 1;
        }
    }

    const int runs = 7;
    const std::string run = ZLKRUN_PATH;
    row("zlkrun start-up", best("zlkrun one.zlasm", runs, {run, "one.zlasm"}, "(Program stopped.)"));
    row("zlkrun fib(27), tick each", best("zlkrun --single-tick fib.hdr", 1,
                                           {run, "--single-tick", "--max-steps", "0", "fib.hdr"}, "1 args: 0xFF42)"));
    Times fib = best("zlkrun fib.hdr", runs, {run, "--max-steps", "0", "fib.hdr"}, "1 args: 0xFF42)");
    Times loop = best("zlkrun loop.hdr", runs, {run, "--max-steps", "0", "loop.hdr"}, "1 args: 0x9680)");
    row("zlkrun fib(27)", fib);
    row("zlkrun loop 1000 x 10000", loop);
    if (!luaAvailable()) {
        std::printf("lua5.4 not found: no comparison\n");
    } else {
        if (!failed)
            row("lua5.4 start-up", best("lua5.4 -e", runs, {"lua5.4", "-e", "print(1)"}, "1"));
        ratio("lua5.4 fib(27)", fib, best("lua5.4 fib.lua", runs, {"lua5.4", "fib.lua"}, "65346"), 1.2);
        ratio("lua5.4 loop (while)", loop, best("lua5.4 loop.lua", runs, {"lua5.4", "loop.lua"}, "38528"), 2);
        ratio("lua5.4 loop (numeric for)", loop, best("lua5.4 loopfor.lua", runs, {"lua5.4", "loopfor.lua"}, "38528"),
              2);
    }
    if (!failed) {
        inProcess("in-process fib(27)", "fib.hdr", runs);
        inProcess("in-process loop", "loop.hdr", runs);
    }
    std::error_code ec;
    fs::current_path(fs::temp_directory_path(), ec);
    fs::remove_all(workDir, ec);
    return failed ? 1 : 0;
}
