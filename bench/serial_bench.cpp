// The serial link through a pseudo-terminal: throughput with a megabyte each
// way at once, the script side reading all the while (as SerialRead does);
// what a script's wait on a silent link costs in CPU; and how soon a wait
// returns once its line arrives.
#include "EscContext.h"
#include "SerialUpp.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace {

using zelkor::sim::SerialUpp;
namespace esc = zelkor::esc;
namespace sim = zelkor::sim;

// The device end of a pseudo-terminal, raw and non-blocking.
struct Pty {
    // Both descriptors stay -1 and path stays empty if openpty fails; callers test path.empty()
    // for that case.
    int master = -1, slave = -1;
    std::string path;
    Pty()
    {
        char name[256];
        if (openpty(&master, &slave, name, nullptr, nullptr) != 0)
            return;
        path = name;
        termios t{};
        tcgetattr(master, &t);
        // Raw mode turns off line editing and character translation, so the bytes written on one
        // side arrive unchanged on the other.
        cfmakeraw(&t);
        tcsetattr(master, TCSANOW, &t);
        // Non-blocking mode lets the device thread's read and write return at once; poll decides
        // when each is attempted.
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    }
    // The slave descriptor stays open for the object's whole life, and both descriptors are closed
    // only here.
    ~Pty()
    {
        if (master >= 0)
            close(master);
        if (slave >= 0)
            close(slave);
    }
};

// Every query returns zero, empty or null, so the built-ins run with no simulator behind them.
class NoHost : public sim::ScriptHost {
public:
    void simLog(std::string_view) override {}
    void simCls() override {}
    void simProgress(int, int) override {}
    void refresh() override {}
    uint16_t opCounter() const override { return 0; }
    uint16_t iterCounter() const override { return 0; }
    uint16_t ip() const override { return 0; }
    uint16_t sp() const override { return 0; }
    uint16_t sfp() const override { return 0; }
    uint16_t mainEntry() const override { return 0; }
    std::vector<uint8_t> image() const override { return {}; }
    sim::ScriptMenu *menuUnderConstruction() override { return nullptr; }
};

// The built-ins over an open link to a pseudo-terminal.
struct ScriptRig {
    Pty dev;
    SerialUpp upp;
    sim::SerialLink link{upp};
    NoHost host;
    sim::ClosedDialogs dialogs;
    sim::SystemScriptClock clock;
    sim::BuiltinState state;
    // env holds references to host, dialogs, link, clock and state, and upp opens dev.path. The
    // declaration order makes sure each of these is constructed before it is used.
    sim::BuiltinEnv env{host, dialogs, link, clock, state};
    esc::Context cx;
    bool ok = false;

    explicit ScriptRig(const std::string &body)
    {
        // ok stays false if there is no pseudo-terminal or the port does not open, and both
        // benchmarks test ok before they run.
        if (dev.path.empty() || upp.Open(dev.path, 115200, 0, 8, false) != 0)
            return;
        sim::registerBuiltins(cx, env);
        esc::registerStdLib(cx);
        // The body is wrapped in main(), so a return in the body becomes the value run() produces.
        cx.scan("main() { " + body + " }");
        ok = true;
    }
    esc::Value run() { return cx.call(*cx.global("main"), {}, 100'000'000); }
};

// CPU time of the whole process (the link's worker included), in seconds:
// in user space and in the kernel.
struct CpuTime {
    double user = 0, kernel = 0;
    // RUSAGE_SELF covers every thread of the process, so the time of the link's worker thread is
    // counted as well.
    static CpuTime now()
    {
        rusage r{};
        getrusage(RUSAGE_SELF, &r);
        auto seconds = [](const timeval &t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; };
        return {seconds(r.ru_utime), seconds(r.ru_stime)};
    }
};

// SerialWaitLine(0.3) on a link that stays silent: the share of one core the
// process uses while the script waits (the link's worker included).
void BM_SerialSilentWaitCpu(benchmark::State &state)
{
    ScriptRig rig("return SerialWaitLine(0.3);");
    if (!rig.ok) {
        state.SkipWithError("no pseudo-terminal link");
        return;
    }
    // The totals are summed over all iterations and divided once at the end. Example: 5 waits take
    // 1.5 s of wall time; if they use 0.015 s of CPU in total, cpu_percent is 1.0.
    double user = 0, kernel = 0, wall = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        CpuTime before = CpuTime::now();
        benchmark::DoNotOptimize(rig.run());
        CpuTime after = CpuTime::now();
        user += after.user - before.user;
        kernel += after.kernel - before.kernel;
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["cpu_percent"] = wall > 0 ? 100.0 * (user + kernel) / wall : 0.0;
    state.counters["kernel_percent"] = wall > 0 ? 100.0 * kernel / wall : 0.0;
}
BENCHMARK(BM_SerialSilentWaitCpu)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// SerialWaitLine(2) while the device sends its line 20 ms into the wait:
// the time from the device's write to the wait's return.
void BM_SerialWaitWakeLatency(benchmark::State &state)
{
    ScriptRig rig("return SerialWaitLine(2);");
    if (!rig.ok) {
        state.SkipWithError("no pseudo-terminal link");
        return;
    }
    double latency = 0, worst = 0;
    for (auto _ : state) {
        // The device thread stores the steady_clock tick count here just before its write, so the
        // measured latency includes the write call.
        std::atomic<int64_t> sentAt{0};
        std::thread device([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            sentAt.store(std::chrono::steady_clock::now().time_since_epoch().count());
            [[maybe_unused]] ssize_t n = write(rig.dev.master, "ok\n", 3);
        });
        esc::Value line = rig.run();
        // The return time is taken before join, so waiting for the device thread to finish is not
        // counted.
        auto back = std::chrono::steady_clock::now().time_since_epoch().count();
        device.join();
        // The expected string includes the newline, so the wait has to return the whole line with
        // its terminator.
        if (!(line == esc::Value::string("ok\n"))) {
            state.SkipWithError("the line did not arrive");
            return;
        }
        double us = double(std::chrono::duration_cast<std::chrono::microseconds>(
                               std::chrono::steady_clock::duration(back - sentAt.load()))
                               .count());
        latency += us;
        worst = std::max(worst, us);
    }
    // The mean latency over the 20 fixed iterations.
    state.counters["latency_us"] = latency / double(state.iterations());
    state.counters["worst_latency_us"] = worst;
}
BENCHMARK(BM_SerialWaitWakeLatency)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

void BM_SerialMegabyteEachWay(benchmark::State &state)
{
    constexpr size_t kSize = 1 << 20;
    Pty dev;
    if (dev.path.empty()) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    // A plain copy of the descriptor for the device thread's lambda.
    const int master = dev.master;
    SerialUpp link;
    if (link.Open(dev.path, 115200, 0, 8, false) != 0) {
        state.SkipWithError("open failed");
        return;
    }
    std::string payload(kSize, 'x');
    size_t lost = 0;
    for (auto _ : state) {
        size_t deviceGot = 0;
        // The device thread sends the payload in chunks of up to 4096 bytes and counts what the
        // link sends back. It stops when both directions are done, or when poll sees no event for
        // 1000 ms, which leaves deviceGot short.
        std::thread device([&] {
            size_t sent = 0;
            char buf[4096];
            while (sent < kSize || deviceGot < kSize) {
                // POLLOUT is requested only while data is left to send; otherwise poll would keep
                // reporting a writable terminal and return at once.
                pollfd p{master, short((sent < kSize ? POLLOUT : 0) | POLLIN), 0};
                if (poll(&p, 1, 1000) <= 0)
                    break;
                if (p.revents & POLLIN) {
                    ssize_t n = read(master, buf, sizeof buf);
                    if (n > 0)
                        deviceGot += size_t(n);
                }
                if ((p.revents & POLLOUT) && sent < kSize) {
                    ssize_t n = write(master, payload.data() + sent, std::min<size_t>(4096, kSize - sent));
                    if (n > 0)
                        sent += size_t(n);
                }
            }
        });
        size_t got = 0, queued = 0;
        while (got < kSize || queued < kSize) {
            while (link.IsRxAvailable()) {
                link.ReadByte();
                ++got;
            }
            // A new 256-byte chunk is queued only once the link reports nothing pending.
            if (queued < kSize && !link.IsTxPending()) {
                size_t n = std::min<size_t>(256, kSize - queued);
                link.Send(payload.substr(queued, n));
                queued += n;
            }
            std::this_thread::yield();
        }
        device.join();
        // Accumulated over all iterations: whatever the device never received.
        lost += (kSize - deviceGot);
    }
    link.Close();
    // Each iteration counts two megabytes, one in each direction.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(2 * kSize));
    state.counters["lost_bytes"] = double(lost);
}
BENCHMARK(BM_SerialMegabyteEachWay)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
