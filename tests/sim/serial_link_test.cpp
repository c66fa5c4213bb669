// The serial link against a pseudo-terminal standing in for the device: the
// test holds the master side, the link opens the slave's path.
#include "EscContext.h"
#include "SerialUpp.h"
#include "SimTestDoubles.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <functional>
#include <string>
#include <thread>

namespace zelkor::test {
namespace {

using namespace std::chrono_literals;
using sim::SerialUpp;
namespace esc = zelkor::esc;

// The device end of a pseudo-terminal.
struct Device {
    // Both descriptors stay -1 when openpty fails; the destructor closes only the ones that were
    // opened.
    int master = -1, slave = -1;
    std::string path;
    Device()
    {
        // openpty writes the slave's path here; it becomes `path`, which stays empty on failure
        // and is what the link is told to open.
        char name[256];
        if (openpty(&master, &slave, name, nullptr, nullptr) == 0) {
            path = name;
            termios t{};
            tcgetattr(master, &t);
            // Raw mode makes bytes pass through the pseudo-terminal without line editing, echo or
            // newline translation, so tests can compare exact bytes.
            cfmakeraw(&t);
            tcsetattr(master, TCSANOW, &t);
            fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);  // the device never blocks
        }
    }
    ~Device()
    {
        if (master >= 0)
            close(master);
        if (slave >= 0)
            close(slave);
    }
    // Blocks the caller until every byte is taken: a short write advances `done`, and a refused
    // write (the non-blocking master is full) sleeps 1 ms and retries.
    void send(const std::string &bytes) const
    {
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = write(master, bytes.data() + done, bytes.size() - done);
            if (n > 0)
                done += size_t(n);
            else
                std::this_thread::sleep_for(1ms);
        }
    }
    // Reads until `count` bytes arrived or the time is up.
    std::string receive(size_t count, std::chrono::milliseconds limit = 3000ms) const
    {
        std::string out;
        auto end = std::chrono::steady_clock::now() + limit;
        // The 20 ms poll lets the deadline be checked even while nothing arrives; each read asks
        // for at most `count - out.size()` bytes, so bytes beyond `count` stay in the
        // pseudo-terminal for the next receive.
        while (out.size() < count && std::chrono::steady_clock::now() < end) {
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, 20) > 0) {
                char buf[4096];
                ssize_t n = read(master, buf, std::min(sizeof buf, count - out.size()));
                if (n > 0)
                    out.append(buf, size_t(n));
            }
        }
        // May hold fewer than `count` bytes when the limit runs out; callers compare it with the
        // expected bytes, so a short result shows up as a mismatch.
        return out;
    }
};

// Waits until the link has received something.
bool waitForRx(SerialUpp &link, std::chrono::milliseconds limit = 2000ms)
{
    // Checks every 1 ms and returns the state after the loop, so a byte that lands right at the
    // deadline still counts.
    auto end = std::chrono::steady_clock::now() + limit;
    while (!link.IsRxAvailable() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(1ms);
    return link.IsRxAvailable();
}

// COMn names map case-insensitively to /dev/ttyS(n-1), e.g. COM10 to /dev/ttyS9; COM0 has no such
// device and, like other bare names, just gets /dev/ prepended; full paths pass unchanged.
TEST(SerialDevicePath, Names)
{
    struct Case {
        const char *name, *path;
    } cases[] = {{"/dev/pts/3", "/dev/pts/3"}, {"COM1", "/dev/ttyS0"},     {"com3", "/dev/ttyS2"},
                 {"COM10", "/dev/ttyS9"},      {"ttyUSB0", "/dev/ttyUSB0"}, {"COM0", "/dev/COM0"}};
    for (const auto &c : cases)
        EXPECT_EQ(SerialUpp::devicePath(c.name), c.path) << c.name;
}

// The Windows name rule is a pure function, checked on every system.
TEST(SerialWindowsPortName, UpperCaseAndDeviceNamespaceAboveNine)
{
    struct Case {
        const char *name, *opened;
    } cases[] = {
        {"COM1", "COM1"},          {"com3", "COM3"},          {"COM9", "COM9"},
        {"COM10", "\\\\.\\COM10"}, {"com12", "\\\\.\\COM12"}, {"COM255", "\\\\.\\COM255"},
        {"COM010", "\\\\.\\COM010"},  // the value counts, not the digits
        {"COM09", "COM09"},        {"COM0", "COM0"},          {"COM00", "COM00"},
        {"COM", "COM"},            {"comx", "COMX"},          {"COM1A", "COM1A"},
        {"COM-12", "COM-12"},      {"lpt1", "LPT1"},          {"", ""},
        {"\\\\.\\COM12", "\\\\.\\COM12"},  // given with the prefix: not prefixed twice
        {"\\\\.\\com12", "\\\\.\\COM12"},
        {"COM99999999999999999999", "\\\\.\\COM99999999999999999999"},  // no overflow
    };
    for (const auto &c : cases)
        EXPECT_EQ(sim::windowsPortName(c.name), c.opened) << '"' << c.name << '"';
}

TEST(SerialLineSettings, ParityByteSizeAndCts)
{
    // Each case lists the c_cflag bits that must end up set and those that must end up cleared;
    // parity 3 (PARODD with CMSPAR) is mark parity and parity 4 (CMSPAR alone) is space parity.
    struct Case {
        int parity, byteSize;
        bool cts;
        tcflag_t set, clear;
    } cases[] = {
        {0, 8, false, CS8, PARENB | CRTSCTS},
        {1, 7, false, CS7 | PARENB | PARODD, CMSPAR},
        {2, 8, false, CS8 | PARENB, PARODD | CMSPAR},
        {3, 6, false, CS6 | PARENB | PARODD | CMSPAR, 0},
        {4, 5, true, CS5 | PARENB | CMSPAR | CRTSCTS, PARODD},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.parity);
        termios t{};
        t.c_cflag = CSTOPB | CRTSCTS | PARODD;  // leftovers a port may carry
        sim::applyLineSettings(t, {19200, c.parity, c.byteSize, c.cts});
        // The size is compared as a whole field, because CS5 is zero and masking with `set` alone
        // could not show it.
        EXPECT_EQ(t.c_cflag & CSIZE, c.set & CSIZE);
        // Every other bit in `set` must be on, one by one.
        EXPECT_EQ(t.c_cflag & (c.set & ~CSIZE), c.set & ~CSIZE);
        EXPECT_EQ(t.c_cflag & c.clear, 0u);
        EXPECT_EQ(t.c_cflag & CSTOPB, 0u) << "one stop bit";
        EXPECT_EQ(cfgetospeed(&t), B19200);
        // Software flow control and input parity checking must be off for every setting.
        EXPECT_EQ(t.c_iflag & (IXON | IXOFF | INPCK), 0u);
    }
}

TEST(SerialLink, OpenEachSettingAndCtsOnThenOff)
{
    Device dev;
    ASSERT_FALSE(dev.path.empty());
    SerialUpp link;
    // 5 parities times 4 byte sizes make 20 open and close cycles on the same link object.
    for (int parity = 0; parity <= 4; ++parity)
        for (int size = 5; size <= 8; ++size) {
            ASSERT_EQ(link.Open(dev.path, 9600, parity, size, false), 0);
            EXPECT_TRUE(link.connected());
            link.Close();
            EXPECT_FALSE(link.connected());
        }
    ASSERT_EQ(link.Open(dev.path, 115200, 0, 8, true), 0);
    termios t{};
    // Reads the slave's settings, where the link applied them, to see that CTS flow control really
    // took effect.
    tcgetattr(dev.slave, &t);
    EXPECT_NE(t.c_cflag & CRTSCTS, 0u);
    EXPECT_EQ(link.Open(dev.path, 9600, 0, 8, false), 1) << "a second open fails and keeps the link";
    EXPECT_TRUE(link.connected());
    link.Close();
    // Reopening without CTS must clear CRTSCTS, so the previous open's setting does not linger.
    ASSERT_EQ(link.Open(dev.path, 115200, 0, 8, false), 0);
    tcgetattr(dev.slave, &t);
    EXPECT_EQ(t.c_cflag & CRTSCTS, 0u);
    link.Close();
    // A path that cannot be opened returns 1 and leaves the link closed.
    EXPECT_EQ(link.Open("/nonexistent/port", 9600, 0, 8, false), 1);
    EXPECT_FALSE(link.connected());
}

TEST(SerialLink, ReceiveRingAndSignedRead)
{
    Device dev;
    SerialUpp link;
    ASSERT_EQ(link.Open(dev.path, 9600, 0, 8, false), 0);
    dev.send("\xC8z");
    ASSERT_TRUE(waitForRx(link));
    // waitForRx returns after the first byte; this pause lets the second one reach the ring too.
    std::this_thread::sleep_for(50ms);
    // The link itself returns 0xC8 as an unsigned value; only the script built-in turns it into
    // -56.
    EXPECT_EQ(link.ReadByte(), 0xC8);
    EXPECT_EQ(link.ReadByte(), 'z');
    EXPECT_FALSE(link.IsRxAvailable());
    EXPECT_EQ(link.ReadByte(), 0) << "an empty ring reads 0";
    link.Close();

    // The ring holds 1024 bytes; a push on a full ring drops the byte.
    for (int i = 0; i < 1100; ++i)
        link.RxPush(uint8_t(i));
    // The pushes after Close go straight into the ring: of 1100, the first 1024 stay in order and
    // the last 76 are dropped; uint8_t(count) follows the same wrap at 256.
    int count = 0;
    while (link.IsRxAvailable()) {
        EXPECT_EQ(link.ReadByte(), uint8_t(count));
        ++count;
    }
    EXPECT_EQ(count, 1024);
}

TEST(SerialLink, FullRingLeavesBytesWithThePort)
{
    Device dev;
    SerialUpp link;
    ASSERT_EQ(link.Open(dev.path, 9600, 0, 8, false), 0);
    std::string sent;
    for (int i = 0; i < 1500; ++i)
        sent += char('a' + i % 26);
    dev.send(sent);
    std::this_thread::sleep_for(300ms);  // the ring fills up; the rest waits in the port
    std::string got;
    auto end = std::chrono::steady_clock::now() + 3s;
    // Reads one byte at a time, as a script would, for up to 3 s; the 1500 bytes outnumber the
    // ring, so the last ones must come from the port later.
    while (got.size() < sent.size() && std::chrono::steady_clock::now() < end) {
        if (link.IsRxAvailable())
            got += char(link.ReadByte());
        else
            std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(got, sent) << "nothing lost once the script reads again";
}

TEST(SerialLink, LongTransmissionArrivesWholeAndInOrder)
{
    Device dev;
    SerialUpp link;
    ASSERT_EQ(link.Open(dev.path, 9600, 0, 8, false), 0);
    std::string text;
    for (int i = 0; i < 300; ++i)
        text += char(i);
    // The reader starts before Send so the device drains the pseudo-terminal while the link
    // writes; it expects all 303 bytes, the two sends in order.
    std::thread reader([&] { EXPECT_EQ(dev.receive(text.size() + 3), text + "end"); });
    ASSERT_TRUE(link.Send(text));
    ASSERT_TRUE(link.Send("end"));
    // Waits until the link has nothing left to transmit before joining the reader.
    while (link.IsTxPending())
        std::this_thread::yield();
    reader.join();
}

TEST(SerialLink, CloseWhileTheWorkerWaitsInARead)
{
    Device dev;
    SerialUpp link;
    ASSERT_EQ(link.Open(dev.path, 9600, 0, 8, false), 0);
    std::this_thread::sleep_for(50ms);  // the worker sits in its read
    auto t0 = std::chrono::steady_clock::now();
    link.Close();
    // Close must get the worker out of its read promptly; 400 ms bounds that.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 400ms);
    EXPECT_FALSE(link.connected());
    // A second open after the close must work and receive again.
    ASSERT_EQ(link.Open(dev.path, 9600, 0, 8, false), 0) << "reopening after a close";
    dev.send("x");
    ASSERT_TRUE(waitForRx(link));
    EXPECT_EQ(link.ReadByte(), 'x');
}

TEST(SerialLink, OnlyOneLinkPerProcess)
{
    SerialUpp first;
    // A second link built while the first one lives throws.
    EXPECT_THROW(SerialUpp second, std::logic_error);
}

// A megabyte each way at once, the script side reading all the while.
TEST(SerialLink, MegabyteEachWayWithoutLoss)
{
    // Different byte patterns each way, 7i+3 and 13i+5, so bytes from one stream showing up in the
    // other would not compare equal.
    constexpr size_t kSize = 1 << 20;
    Device dev;
    SerialUpp link;
    ASSERT_EQ(link.Open(dev.path, 115200, 0, 8, false), 0);
    std::string toDevice(kSize, '\0'), fromDevice(kSize, '\0');
    for (size_t i = 0; i < kSize; ++i) {
        toDevice[i] = char((i * 7 + 3) & 0xFF);
        fromDevice[i] = char((i * 13 + 5) & 0xFF);
    }
    std::string receivedByDevice;
    std::thread device([&] {
        size_t sent = 0;
        auto stop = std::chrono::steady_clock::now() + 60s;
        while ((sent < kSize || receivedByDevice.size() < kSize) && std::chrono::steady_clock::now() < stop) {
            // POLLOUT is asked for only while bytes remain to send; the 100 ms poll lets the 60 s
            // deadline be checked.
            pollfd p{dev.master, short((sent < kSize ? POLLOUT : 0) | POLLIN), 0};
            if (poll(&p, 1, 100) <= 0)
                continue;
            // Reading stops once the whole megabyte has come in.
            if ((p.revents & POLLIN) && receivedByDevice.size() < kSize) {
                char buf[4096];
                ssize_t n = read(dev.master, buf, sizeof buf);
                if (n > 0)
                    receivedByDevice.append(buf, size_t(n));
            }
            if ((p.revents & POLLOUT) && sent < kSize) {
                ssize_t n = write(dev.master, fromDevice.data() + sent, std::min<size_t>(4096, kSize - sent));
                if (n > 0)
                    sent += size_t(n);
            }
        }
    });
    std::string receivedByScript;
    receivedByScript.reserve(kSize);
    // `queued` counts bytes handed to Send; a new 256-byte piece is queued only when nothing is
    // pending, so at most one piece is outstanding.
    size_t queued = 0;
    auto end = std::chrono::steady_clock::now() + 60s;
    while ((receivedByScript.size() < kSize || queued < kSize) && std::chrono::steady_clock::now() < end) {
        // Drains the ring on every turn so the worker always has room for incoming bytes.
        while (link.IsRxAvailable())
            receivedByScript += char(link.ReadByte());
        if (queued < kSize && !link.IsTxPending()) {
            size_t n = std::min<size_t>(256, kSize - queued);
            ASSERT_TRUE(link.Send(toDevice.substr(queued, n)));
            queued += n;
        }
        std::this_thread::yield();
    }
    // Joined before comparing, since the device thread writes `receivedByDevice`.
    device.join();
    // A plain true/false check keeps a failure from printing a megabyte; the message gives only
    // the sizes.
    EXPECT_TRUE(receivedByScript == fromDevice) << "received " << receivedByScript.size() << " bytes";
    EXPECT_TRUE(receivedByDevice == toDevice) << "the device received " << receivedByDevice.size() << " bytes";
}

// The built-ins over a real link.
class SerialScript : public ::testing::Test {
protected:
    Device dev;
    SerialUpp upp;
    std::function<bool()> abandoned;  // the user's Stop or Reset; none when empty
    // The link consults `abandoned` on each check; with it empty the check is false, so each test
    // sets it only where it needs it.
    sim::SerialLink link{upp, [this] { return abandoned && abandoned(); }};
    QuietHost host;
    sim::ClosedDialogs dialogs;
    sim::SystemScriptClock clock;
    sim::BuiltinState state;
    sim::BuiltinEnv env{host, dialogs, link, clock, state};
    // One context per test; each run scans its body as main into it and calls it with a
    // 100,000,000 operation limit.
    esc::Context cx;

    void SetUp() override
    {
        sim::registerBuiltins(cx, env);
        esc::registerStdLib(cx);
    }
    esc::Value run(const std::string &body)
    {
        cx.scan("main() { " + body + " }");
        return cx.call(*cx.global("main"), {}, 100'000'000);
    }
    // A script statement opening the pseudo-terminal at 115200 baud, no parity, 8 bits, CTS off;
    // callers put "return" in front.
    std::string open() { return "SerialOpen(\"" + dev.path + "\", 115200, 0, 8, 0);"; }
};

// The markers are written with \\x escapes, so the script's string literal, not C++, produces the
// marker bytes.
TEST_F(SerialScript, FramesLeaveByteExact)
{
    struct Case {
        const char *call;
        std::string bytes;
    } cases[] = {
        {"SerialSendFrame16(\"\\xAA\\x55\", \"ABC\")", std::string("\xAA\x55\x03\x00" "ABC", 7)},
        {"SerialSendFrame16BE(\"\\xAA\\x55\", \"ABC\")", std::string("\xAA\x55\x00\x03" "ABC", 7)},
        {"SerialSendFrame8(\"\\xAA\\x55\", \"ABC\")", "\xAA\x55\x03" "ABC"},
        {"SerialSendFrame8BE(\"\\xAA\\x55\", \"ABC\")", "\xAA\x55\x03" "ABC"},
    };
    ASSERT_TRUE(run("return " + open()) == esc::Value(1));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.call);
        EXPECT_TRUE(run(std::string("return ") + c.call + ";") == esc::Value(1));
        // Receives exactly the frame's size, so each case starts reading at a frame boundary.
        EXPECT_EQ(dev.receive(c.bytes.size()), c.bytes);
    }
    // 300 data bytes: length byte 300 mod 256 = 44, then all of them
    EXPECT_TRUE(run("d = []; for (i = 0; i < 300; i++) d[] = i % 256; return SerialSendFrame8(\"M\", d);") ==
                esc::Value(1));
    // 302 bytes: one marker byte, one length byte, 300 data bytes.
    std::string frame = dev.receive(302);
    ASSERT_EQ(frame.size(), 302u);
    EXPECT_EQ(frame[0], 'M');
    EXPECT_EQ(uint8_t(frame[1]), 44);
    for (int i = 0; i < 300; ++i)
        ASSERT_EQ(uint8_t(frame[size_t(2 + i)]), i % 256);
}

TEST_F(SerialScript, WaitsAndReads)
{
    ASSERT_TRUE(run("return " + open()) == esc::Value(1));
    // The leading zero comes before the marker and must be skipped.
    dev.send(std::string("\x00\xAA\x55\x00\x02" "12", 7));
    EXPECT_TRUE(run("return SerialWaitFrame16BE(\"\\xAA\\x55\", 2);") == esc::Value::string("12"));
    dev.send(std::string("\x00\xAA\xAA\x55\x00\x02" "12", 8));
    EXPECT_TRUE(run("return SerialWaitFrame16BE(\"\\xAA\\x55\", 0.3);") == esc::Value::string(""))
        << "the second AA breaks the marker and 55 alone does not begin it";
    // "abc" stays unread after the first line; the next wait finds no line feed within 0.3 s and
    // returns the empty string.
    dev.send("line one\nabc");
    EXPECT_TRUE(run("return SerialWaitLine(0);") == esc::Value::string("line one\n")) << "no time limit";
    EXPECT_TRUE(run("return SerialWaitLine(0.3);") == esc::Value::string("")) << "no line feed in time";
    dev.send("\xC8");
    // Spins in the script until the byte is in the ring; SerialRead gives 0xC8 as the signed -56.
    EXPECT_TRUE(run("while (!IsSerialRx()) ; return SerialRead();") == esc::Value(-56));
    // With the ring empty the read gives 0 and IsSerialRx 0, while the link stays open.
    EXPECT_TRUE(run("return [SerialRead(), IsSerialRx(), IsSerialOpen()];") ==
                esc::Value::array({esc::Value(0), esc::Value(0), esc::Value(1)}));
    run("SerialClose();");
    EXPECT_TRUE(run("return [IsSerialOpen(), SerialWrite(\"x\")];") ==
                esc::Value::array({esc::Value(0), esc::Value(0)})) << "a closed link writes nothing, at once";
}

// CPU time of the whole process (the link's worker included), in seconds.
double processCpuSeconds()
{
    timespec ts{};
    // CLOCK_PROCESS_CPUTIME_ID sums all threads of the process, so a spinning worker would count
    // too.
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// A wait on a silent link sleeps instead of spinning: over 300 ms, ended by
// the time limit or by the user, the process uses a small part of a core.
TEST_F(SerialScript, WaitsOnASilentLinkSleep)
{
    ASSERT_TRUE(run("return " + open()) == esc::Value(1));
    const char *calls[] = {"SerialWaitLine(0.3)", "SerialWaitFrame16(\"AB\", 0.3)", "SerialWaitLine(0)",
                           "SerialWaitFrame8BE(\"A\", -1)"};
    for (const char *call : calls) {
        SCOPED_TRACE(call);
        auto start = std::chrono::steady_clock::now();
        // Gives up every wait after 300 ms, which also ends the two calls without a time limit.
        abandoned = [start] { return std::chrono::steady_clock::now() - start >= 300ms; };
        double cpu0 = processCpuSeconds();
        EXPECT_TRUE(run(std::string("return ") + call + ";") == esc::Value::string(""));
        double cpu = processCpuSeconds() - cpu0;
        double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Less than 5% of one core over the wait's wall time, e.g. under 15 ms of CPU for 300 ms.
        EXPECT_LT(cpu, 0.05 * wall) << cpu << " s of CPU in " << wall << " s";
    }
}

// Closing the link while a script waits on it (the window that owns it
// closes while the wait lets the GUI process events) ends the wait.
TEST_F(SerialScript, CloseDuringAWaitEndsIt)
{
    for (const char *call : {"SerialWaitLine(0)", "SerialWaitFrame16BE(\"A\", 0)"}) {
        SCOPED_TRACE(call);
        // Opened again for each call, since the previous case closed the link.
        ASSERT_TRUE(run("return " + open()) == esc::Value(1));
        dev.send("AB");  // a line and a frame begun, never finished
        int checks = 0;
        abandoned = [&] {
            // The third check closes the link from inside the wait, as the owning window would.
            if (++checks == 3)
                upp.Close();
            return checks >= 1000;  // a wait that missed the close still ends
        };
        EXPECT_TRUE(run(std::string("return ") + call + ";") == esc::Value::string(""));
        // Exactly three checks show the wait ended at the first check after the close.
        EXPECT_EQ(checks, 3) << "the wait went on after the close";
        EXPECT_FALSE(upp.connected());
    }
}

}  // namespace
}  // namespace zelkor::test
