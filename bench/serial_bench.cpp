// Serial link throughput through a pseudo-terminal: a megabyte each way at
// once, the script side reading all the while (as SerialRead does).
#include "SerialUpp.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <thread>

namespace {

using zelkor::sim::SerialUpp;

void BM_SerialMegabyteEachWay(benchmark::State &state)
{
    constexpr size_t kSize = 1 << 20;
    int master = -1, slave = -1;
    char name[256];
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    termios t{};
    tcgetattr(master, &t);
    cfmakeraw(&t);
    tcsetattr(master, TCSANOW, &t);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    SerialUpp link;
    if (link.Open(name, 115200, 0, 8, false) != 0) {
        state.SkipWithError("open failed");
        return;
    }
    std::string payload(kSize, 'x');
    size_t lost = 0;
    for (auto _ : state) {
        size_t deviceGot = 0;
        std::thread device([&] {
            size_t sent = 0;
            char buf[4096];
            while (sent < kSize || deviceGot < kSize) {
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
            if (queued < kSize && !link.IsTxPending()) {
                size_t n = std::min<size_t>(256, kSize - queued);
                link.Send(payload.substr(queued, n));
                queued += n;
            }
            std::this_thread::yield();
        }
        device.join();
        lost += (kSize - deviceGot);
    }
    link.Close();
    close(master);
    close(slave);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(2 * kSize));
    state.counters["lost_bytes"] = double(lost);
}
BENCHMARK(BM_SerialMegabyteEachWay)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
