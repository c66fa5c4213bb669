// The serial built-ins, called from scripts through a real interpreter over
// a scripted link whose bytes arrive at chosen times of a fake clock: open
// and close, single bytes, writes, frames sent and awaited, line waits and
// their time-outs. Expected values are worked out by hand.
#include "ScriptBuiltins.h"
#include "esc/EscTestHarness.h"

#include "SimTestDoubles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace esc = zelkor::esc;
using esc::Value;
using namespace zelkor::esc::test;
using namespace zelkor::sim;

// Every reading of the process clock moves it on by `step` milliseconds.
class FakeClock : public ScriptClock {
public:
    int64_t tickMs() override { return now += step; }
    int64_t calendarSeconds() override { return 0; }
    int64_t now = 0;
    int64_t step = 1;
};

class FakeSerial : public ScriptSerial {
public:
    explicit FakeSerial(FakeClock &clock) : clock_(clock) {}

    struct OpenCall {
        std::string port;
        int baudRate, parity, byteSize;
        bool cts;
        bool operator==(const OpenCall &) const = default;
    };

    int open(const std::string &port, int baudRate, int parity, int byteSize, bool cts) override
    {
        opens.push_back({port, baudRate, parity, byteSize, cts});
        if (openResult == 0)
            isConnected = true;
        return openResult;
    }
    void close() override
    {
        ++closes;
        isConnected = false;
    }
    bool connected() override { return isConnected; }
    bool send(const std::string &bytes) override
    {
        if (!sendAccepted)
            return false;
        sent.push_back(bytes);
        pendingPolls = writePolls;
        return true;
    }
    bool txPending() override
    {
        ++txPolls;
        if (onTxPoll)
            onTxPoll();
        if (pendingPolls == 0)
            return false;
        --pendingPolls;
        return true;
    }
    bool rxAvailable() override
    {
        clock_.now += pollStep;
        return !incoming.empty() && incoming.front().at <= clock_.now;
    }
    uint8_t readByte() override
    {
        if (incoming.empty() || incoming.front().at > clock_.now)
            return 0;
        uint8_t b = incoming.front().byte;
        incoming.pop_front();
        return b;
    }
    // Sleeping moves the clock on to the next byte or by the whole time.
    bool waitRx(int timeoutMs) override
    {
        ++sleeps;
        if (onSleep)
            onSleep();
        if (!isConnected)
            return rxAvailable();
        int64_t until = clock_.now + timeoutMs;
        if (!incoming.empty() && incoming.front().at <= until) {
            clock_.now = std::max(clock_.now, incoming.front().at);
            return true;
        }
        clock_.now = until;
        return false;
    }
    bool waitAbandoned() override { return abandoned; }

    // Bytes that arrive at `at` ms of the clock.
    void arrive(std::string_view bytes, int64_t at = 0)
    {
        for (char ch : bytes)
            incoming.push_back({at, uint8_t(ch)});
    }
    std::string unread() const
    {
        std::string out;
        for (const Incoming &in : incoming)
            out += char(in.byte);
        return out;
    }

    struct Incoming {
        int64_t at;
        uint8_t byte;
    };
    std::deque<Incoming> incoming;
    std::vector<OpenCall> opens;
    int closes = 0;
    int openResult = 0;
    bool isConnected = true;
    bool sendAccepted = true;
    std::vector<std::string> sent;
    int pendingPolls = 0;
    int writePolls = 3;  // the worker writes a text by this many looks
    int txPolls = 0;
    std::function<void()> onTxPoll;
    bool abandoned = false;
    int64_t pollStep = 0;  // ms each look at the ring takes
    int sleeps = 0;
    std::function<void()> onSleep;

private:
    FakeClock &clock_;
};

Value bytesValue(std::string_view bytes) { return Value::string(bytes); }

// 0, 1, .. n-1, each as its low 8 bits.
std::string counting(size_t n)
{
    std::string out;
    for (size_t i = 0; i < n; ++i)
        out += char(uint8_t(i & 0xFF));
    return out;
}

struct WaitCase {
    std::string call;
    std::string incoming;  // all there from the start
    Value want;
    std::string left;  // still unread afterwards
    bool timesOut;     // ends by a 0.5 s time-out
    bool atOnce = false;  // ends without waiting
};

class SerialBuiltins : public ::testing::Test {
protected:
    Value run(std::string_view body, BuiltinEnv &in)
    {
        esc::Context cx;
        registerBuiltins(cx, in);
        esc::registerStdLib(cx);
        cx.scan("main() {\n" + std::string(body) + "\n}\n");
        return cx.call(*cx.global("main"), {}, 10'000'000);
    }
    Value eval(std::string_view expr, BuiltinEnv &in) { return run("return " + std::string(expr) + ";", in); }

    // Evaluates with `stop` as the host's stop flag. The native's own result,
    // unless the interpreter ends the call first.
    void evalStoppable(std::string_view expr, const std::atomic<bool> &stop, const Value &want)
    {
        esc::Context cx;
        registerBuiltins(cx, env);
        esc::registerStdLib(cx);
        cx.scan("main() { return " + std::string(expr) + "; }");
        cx.setStopFlag(&stop);
        try {
            Value got = cx.call(*cx.global("main"), {}, 10'000'000);
            EXPECT_TRUE(got == want) << "got " << show(got);
        } catch (const esc::ScriptError &e) {
            EXPECT_EQ(e.message, "out of operations limit - considered frozen");
        }
    }
    Value eval(std::string_view expr) { return eval(expr, env); }

    void expectErrors(std::initializer_list<std::pair<std::string, std::string>> cases)
    {
        for (const auto &[expr, message] : cases) {
            SCOPED_TRACE(expr);
            try {
                Value got = run(expr + ";", env);
                ADD_FAILURE() << "no error, got " << show(got);
            } catch (const esc::ScriptError &e) {
                EXPECT_EQ(e.message, message);
            }
        }
    }

    // Each wait starts at clock 0 with its bytes in the ring.
    template <size_t N>
    void expectWaits(const WaitCase (&cases)[N])
    {
        for (const WaitCase &c : cases) {
            SCOPED_TRACE(c.call);
            clock.now = 0;
            serial.incoming.clear();
            serial.arrive(c.incoming);
            try {
                Value got = eval(c.call);
                EXPECT_TRUE(got == c.want) << "got " << show(got) << ", want " << show(c.want);
            } catch (const esc::ScriptError &e) {
                ADD_FAILURE() << "script error: " << e.message;
            }
            EXPECT_EQ(serial.unread(), c.left);
            if (c.timesOut) {  // the bytes take a few ms, then 0.5 s of silence
                EXPECT_GE(clock.now, 500);
                EXPECT_LT(clock.now, 600);
            }
            if (c.atOnce) {
                EXPECT_LT(clock.now, 50);
            }
        }
    }

    zelkor::test::QuietHost host;
    ClosedDialogs dialogs;
    FakeClock clock;
    FakeSerial serial{clock};
    BuiltinState state;
    BuiltinEnv env{host, dialogs, serial, clock, state};
    ClosedSerial closed;
    BuiltinEnv closedEnv{host, dialogs, closed, clock, state};
};

TEST_F(SerialBuiltins, OpenAndClose)
{
    serial.isConnected = false;
    EXPECT_TRUE(eval("IsSerialOpen()") == Value(0));
    EXPECT_TRUE(eval("SerialOpen(\"com3\", 9600, 0, 8, 1)") == Value(1));
    EXPECT_TRUE(eval("IsSerialOpen()") == Value(1));
    serial.openResult = 1;  // already open, or no such port
    EXPECT_TRUE(eval("SerialOpen(\"COM10\", 115200.7, 2, 7, 0)") == Value(0));
    EXPECT_TRUE(eval("SerialOpen([321, 66], 1200, 1, 8, 0.5)") == Value(0));
    EXPECT_TRUE(eval("SerialOpen(\"\", -1, 4, 5, -1)") == Value(0));
    std::vector<FakeSerial::OpenCall> want = {
        {"com3", 9600, 0, 8, true},
        {"COM10", 115200, 2, 7, false},
        {"AB", 1200, 1, 8, false},  // 0.5 has the integer value 0
        {"", -1, 4, 5, true},
    };
    EXPECT_EQ(serial.opens, want);
    EXPECT_TRUE(eval("SerialClose()").isVoid());
    EXPECT_EQ(serial.closes, 1);
    EXPECT_TRUE(eval("IsSerialOpen()") == Value(0));

    expectErrors({
        {"SerialOpen(3, 9600, 0, 8, 0)", "invalid argument 1 to 'SerialOpen': expected a string (com port)"},
        {"SerialOpen(3, \"x\", 0, 8, 0)", "invalid argument 1 to 'SerialOpen': expected a string (com port)"},
        {"SerialOpen(\"COM1\", \"9600\", 0, 8, 0)", "invalid argument 2 to 'SerialOpen': expected an int (baudrate)"},
        {"SerialOpen(\"COM1\", 9600, void, 8, 0)", "invalid argument 3 to 'SerialOpen': expected an int (parity)"},
        {"SerialOpen(\"COM1\", 9600, 0, 2147483648, 0)",
         "invalid argument 4 to 'SerialOpen': expected an int (byte size)"},
        {"SerialOpen(\"COM1\", 9600, 0, 8, [1])",
         "invalid argument 5 to 'SerialOpen': expected an int (cts enable flag)"},
    });
    EXPECT_EQ(serial.opens.size(), 4u);
}

TEST_F(SerialBuiltins, ReceivedBytesAndTxState)
{
    serial.arrive("\xC8\x7F\x80");
    EXPECT_TRUE(eval("IsSerialRx()") == Value(1));
    EXPECT_TRUE(eval("[SerialRead(), SerialRead(), SerialRead()]") == arr({-56, 127, -128}));
    EXPECT_TRUE(eval("IsSerialRx()") == Value(0));
    EXPECT_TRUE(eval("SerialRead()") == Value(0));

    EXPECT_TRUE(eval("IsSerialTx()") == Value(0));
    serial.pendingPolls = 1;
    EXPECT_TRUE(eval("IsSerialTx()") == Value(1));
    EXPECT_TRUE(eval("IsSerialTx()") == Value(0));
}

TEST_F(SerialBuiltins, WriteWaitsUntilSent)
{
    EXPECT_TRUE(eval("SerialWrite(\"AB\")") == Value(1));
    EXPECT_EQ(serial.pendingPolls, 0);  // waited until the transmission was gone
    EXPECT_EQ(serial.txPolls, 4);
    EXPECT_TRUE(eval("SerialWrite([321, 10])") == Value(1));
    EXPECT_TRUE(eval("SerialWrite([65, {}])") == Value(1));  // the whole text converts to empty
    std::vector<std::string> want = {"AB", "A\n", ""};
    EXPECT_EQ(serial.sent, want);

    serial.sendAccepted = false;  // an earlier transmission never went
    EXPECT_TRUE(eval("SerialWrite(\"C\")") == Value(0));
    serial.sendAccepted = true;
    serial.isConnected = false;
    serial.txPolls = 0;
    EXPECT_TRUE(eval("SerialWrite(\"C\")") == Value(0));
    EXPECT_EQ(serial.sent.size(), 3u);
    EXPECT_EQ(serial.txPolls, 0);

    expectErrors({
        {"SerialWrite(65)", "invalid argument 1 to 'SerialWrite': expected a string"},
        {"SerialWrite(void)", "invalid argument 1 to 'SerialWrite': expected a string"},
    });
}

TEST_F(SerialBuiltins, FramesSent)
{
    struct Case {
        std::string body;
        std::string sent;
    };
    const Case cases[] = {
        {"return SerialSendFrame16([0xAA, 0x55], \"ABC\");", std::string("\xAA\x55\x03\x00" "ABC", 7)},
        {"return SerialSendFrame16BE([0xAA, 0x55], \"ABC\");", std::string("\xAA\x55\x00\x03" "ABC", 7)},
        {"return SerialSendFrame8([0xAA, 0x55], \"ABC\");", "\xAA\x55\x03" "ABC"},
        {"return SerialSendFrame8BE([0xAA, 0x55], \"ABC\");", "\xAA\x55\x03" "ABC"},
        {"return SerialSendFrame8(\"\", \"\");", std::string(1, '\0')},
        {"return SerialSendFrame16BE(\"##\", \"\");", std::string("##\0\0", 4)},
        {"d = []; for (i = 0; i < 300; i++) d[] = i; return SerialSendFrame8([0xAA], d);",
         "\xAA\x2C" + counting(300)},
        {"d = []; for (i = 0; i < 300; i++) d[] = i; return SerialSendFrame16([0xAA], d);",
         "\xAA\x2C\x01" + counting(300)},
        {"d = []; for (i = 0; i < 300; i++) d[] = i; return SerialSendFrame16BE([0xAA], d);",
         "\xAA\x01\x2C" + counting(300)},
        // 70000 = 0x11170: the length field keeps its low 16 bits.
        {"d = []; for (i = 0; i < 70000; i++) d[] = i; return SerialSendFrame16([], d);",
         "\x70\x11" + counting(70000)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body.substr(0, 80));
        serial.sent.clear();
        EXPECT_TRUE(run(c.body, env) == Value(1));
        ASSERT_EQ(serial.sent.size(), 1u);
        EXPECT_EQ(serial.sent[0], c.sent);
        EXPECT_EQ(serial.pendingPolls, 0);
    }

    serial.sent.clear();
    serial.sendAccepted = false;
    EXPECT_TRUE(eval("SerialSendFrame8(\"A\", \"B\")") == Value(0));
    serial.sendAccepted = true;
    serial.isConnected = false;
    for (const char *name : {"SerialSendFrame8", "SerialSendFrame16", "SerialSendFrame8BE", "SerialSendFrame16BE"})
        EXPECT_TRUE(eval(std::string(name) + "(\"A\", \"B\")") == Value(0)) << name;
    EXPECT_TRUE(serial.sent.empty());

    for (const char *name : {"SerialSendFrame8", "SerialSendFrame16", "SerialSendFrame8BE", "SerialSendFrame16BE"}) {
        std::string n(name);
        expectErrors({
            {n + "(1, \"B\")", "invalid argument 1 to 'SerialSendFrameX': expected a string"},
            {n + "(1, 2)", "invalid argument 1 to 'SerialSendFrameX': expected a string"},
            {n + "(\"A\", {})", "invalid argument 2 to 'SerialSendFrameX': expected a string"},
        });
    }
}

TEST_F(SerialBuiltins, FramesAwaited)
{
    // Untimed waits are given up as soon as the ring is empty, so a frame
    // that is not complete by then gives the empty string instead of hanging.
    serial.abandoned = true;
    const std::string data300 = counting(300);
    const WaitCase cases[] = {
        {"SerialWaitFrame16BE([0xAA, 0x55], 0.5)", std::string("\x00\xAA\x55\x00\x02" "12", 7), str("12"), "", false},
        // The second AA breaks the match and is dropped; 55 alone starts no marker.
        {"SerialWaitFrame16BE([0xAA, 0x55], 0.5)", std::string("\x00\xAA\xAA\x55\x00\x02" "12", 8), str(""), "", true},
        {"SerialWaitFrame16([0xAA, 0x55], 0.5)", std::string("\xAA\x55\x02\x00" "12", 6), str("12"), "", false},
        {"SerialWaitFrame8([0xAA, 0x55], 0.5)", "\xAA\x55\x03" "ABCZ", str("ABC"), "Z", false},
        {"SerialWaitFrame8BE([0xAA, 0x55], 0.5)", "\xAA\x55\x03" "ABCZ", str("ABC"), "Z", false},
        {"SerialWaitFrame8([0xAA, 0x55], 0)", "\x01\x02\xAA\x55\x01\x07", arr({7}), "", false},
        {"SerialWaitFrame8([0xAA, 0x55], 0.5)", std::string("\xAA\x00\xAA\x55\x01\x07", 6), arr({7}), "", false},
        {"SerialWaitFrame8([0x1AA, 0x55], 0.5)", "\xAA\x55\x01\x07", arr({7}), "", false},
        {"SerialWaitFrame8(\"ABC\", 0.5)", "ABABC\x01Z", str(""), "", true},
        {"SerialWaitFrame8(\"ABC\", 0.5)", "xABC\x01Z", str("Z"), "", false},
        {"SerialWaitFrame8(\"\", 0.5)", "\x01\x41", str(""), "", true},
        // A zero length completes the frame at once; the next byte stays.
        {"SerialWaitFrame16([0xAA, 0x55], 0)", std::string("\xAA\x55\x00\x00\x99", 5), str(""), "\x99", false},
        {"SerialWaitFrame8BE([0xAA], -1)", std::string("\xAA\x00\x99", 3), str(""), "\x99", false},
        {"SerialWaitFrame16([0xAA, 0x55], 0.5)", "\xAA\x55\x2C\x01" + data300, bytesValue(data300), "", false},
        {"SerialWaitFrame16BE([0xAA, 0x55], 0.5)", "\xAA\x55\x01\x2C" + data300 + "+", bytesValue(data300), "+",
         false},
        // A frame cut short ends by its time-out, its bytes gone.
        {"SerialWaitFrame8([0xAA, 0x55], 0.5)", "\xAA\x55\x03\x41", str(""), "", true},
        // Without a time limit the wait ends only when given up.
        {"SerialWaitFrame8([0xAA, 0x55], 0)", "\xAA\x55\x03\x41", str(""), "", false},
    };
    expectWaits(cases);

    for (const char *name :
         {"SerialWaitFrame8", "SerialWaitFrame16", "SerialWaitFrame8BE", "SerialWaitFrame16BE"}) {
        std::string n(name);
        expectErrors({
            {n + "(1, 1)", "invalid argument 1 to 'SerialWaitFrameX': expected a string"},
            {n + "(void, \"1\")", "invalid argument 1 to 'SerialWaitFrameX': expected a string"},
            {n + "(\"A\", \"1\")", "invalid argument 2 to 'SerialWaitFrameX': expected a number"},
            {n + "(\"A\", [])", "invalid argument 2 to 'SerialWaitFrameX': expected a number"},
        });
    }
}

TEST_F(SerialBuiltins, LinesAwaited)
{
    serial.abandoned = true;
    const WaitCase cases[] = {
        {"SerialWaitLine(0.5)", "OK\r\n", str("OK\r\n"), "", false},
        {"SerialWaitLine(0)", "OK\nX", str("OK\n"), "X", false},
        {"SerialWaitLine(0.5)", "\n\n", str("\n"), "\n", false},
        // Three bytes and then silence: the time-out drops them.
        {"SerialWaitLine(0.5)", "abc", str(""), "", true},
        {"SerialWaitLine(0)", "abc", str(""), "", false},
        {"SerialWaitLine(-1)", "", str(""), "", false},
        {"SerialWaitLine(sqrt(-1))", "", str(""), "", false},  // NaN sets no limit either
    };
    expectWaits(cases);
    expectErrors({
        {"SerialWaitLine(\"1\")", "invalid argument 1 to 'SerialWaitLine': expected a number"},
        {"SerialWaitLine(void)", "invalid argument 1 to 'SerialWaitLine': expected a number"},
    });
}

// The time-out counts from the last byte, not from the start of the wait.
TEST_F(SerialBuiltins, TimeOutRestartsAtEveryByte)
{
    serial.arrive("A", 300);
    serial.arrive("B", 600);
    serial.arrive("C", 900);
    serial.arrive("\n", 1200);
    EXPECT_TRUE(eval("SerialWaitLine(0.5)") == str("ABC\n"));
    EXPECT_GE(clock.now, 1200);

    clock.now = 0;
    serial.arrive("\xAA", 100);
    serial.arrive("\x55", 400);
    serial.arrive("\x01", 700);
    serial.arrive("\x07", 1000);
    EXPECT_TRUE(eval("SerialWaitFrame8([0xAA, 0x55], 0.5)") == arr({7}));
    EXPECT_GE(clock.now, 1000);

    // A gap longer than the time-out ends the wait; the late byte stays.
    clock.now = 0;
    serial.arrive("A", 300);
    serial.arrive("\n", 900);
    EXPECT_TRUE(eval("SerialWaitLine(0.5)") == str(""));
    EXPECT_GE(clock.now, 800);
    EXPECT_LT(clock.now, 900);
    EXPECT_EQ(serial.unread(), "\n");
    serial.incoming.clear();

    clock.now = 0;
    serial.arrive("\xAA\x55", 100);
    serial.arrive("\x01\x07", 700);
    EXPECT_TRUE(eval("SerialWaitFrame8([0xAA, 0x55], 0.5)") == str(""));
    EXPECT_LT(clock.now, 700);
}

// Without a time limit no stretch of silence ends the wait.
TEST_F(SerialBuiltins, UntimedWaitsOutlastSilence)
{
    serial.pollStep = 10;  // the clock runs while the wait looks at the ring
    serial.arrive("ok", 2000);
    serial.arrive("\n", 9000);
    EXPECT_TRUE(eval("SerialWaitLine(0)") == str("ok\n"));
    EXPECT_GE(clock.now, 9000);

    serial.arrive("\xAA\x01", 12000);
    serial.arrive("\x05", 20000);
    EXPECT_TRUE(eval("SerialWaitFrame8([0xAA], -2)") == arr({5}));
    EXPECT_GE(clock.now, 20000);
}

// A link that is never open: nothing goes out, nothing comes in.
TEST_F(SerialBuiltins, ClosedLink)
{
    EXPECT_TRUE(eval("SerialOpen(\"COM1\", 9600, 0, 8, 0)", closedEnv) == Value(0));
    EXPECT_TRUE(eval("IsSerialOpen()", closedEnv) == Value(0));
    EXPECT_TRUE(eval("SerialClose()", closedEnv).isVoid());
    EXPECT_TRUE(eval("SerialWrite(\"A\")", closedEnv) == Value(0));
    EXPECT_TRUE(eval("SerialSendFrame16(\"A\", \"B\")", closedEnv) == Value(0));
    EXPECT_TRUE(eval("IsSerialRx()", closedEnv) == Value(0));
    EXPECT_TRUE(eval("IsSerialTx()", closedEnv) == Value(0));
    EXPECT_TRUE(eval("SerialRead()", closedEnv) == Value(0));
}

// Nothing can arrive on a link that is not open, so a wait ends as soon as
// the bytes already in the ring are used up, whatever its time limit.
TEST_F(SerialBuiltins, WaitsOnALinkNotOpenEndAtOnce)
{
    serial.isConnected = false;
    serial.abandoned = true;  // not what ends them
    const WaitCase cases[] = {
        {"SerialWaitLine(3600)", "", str(""), "", false, true},
        {"SerialWaitLine(0.5)", "ab", str(""), "", false, true},
        {"SerialWaitLine(3600)", "OK\nX", str("OK\n"), "X", false, true},  // received before the close
        {"SerialWaitLine(0)", "", str(""), "", false, true},
        {"SerialWaitFrame8([0xAA], 3600)", "\xAA\x02" "A", str(""), "", false, true},
        {"SerialWaitFrame16(\"A\", 3600)", "", str(""), "", false, true},
        {"SerialWaitFrame8BE(\"A\", 0)", "", str(""), "", false, true},
        {"SerialWaitFrame16BE([0xAA], 3600)", std::string("\xAA\x00\x01" "BZ", 5), str("B"), "Z", false, true},
    };
    expectWaits(cases);
    for (const char *call : {"SerialWaitLine(3600)", "SerialWaitFrame8(\"A\", 3600)",
                             "SerialWaitFrame16BE(\"A\", 60)", "SerialWaitLine(0)"}) {
        clock.now = 0;
        EXPECT_TRUE(eval(call, closedEnv) == str("")) << call;
        EXPECT_LT(clock.now, 50) << call;
    }
}

// A host that stops the script (a wall-clock limit) ends a wait after the
// sleep it is in, whatever its time limit.
TEST_F(SerialBuiltins, StopRequestEndsWaits)
{
    const char *calls[] = {"SerialWaitLine(60)", "SerialWaitLine(0)", "SerialWaitFrame8([0xAA], 60)",
                           "SerialWaitFrame16BE(\"A\", -1)"};
    for (const char *call : calls) {
        SCOPED_TRACE(call);
        std::atomic<bool> stop{false};
        clock.now = 0;
        serial.sleeps = 0;
        serial.arrive("\xAA\x05" "ab");  // a frame begun, never finished
        serial.onSleep = [&] {
            if (serial.sleeps == 3)
                stop = true;
            serial.abandoned = serial.sleeps >= 100;  // a wait that missed the request still ends
        };
        evalStoppable(call, stop, str(""));
        EXPECT_EQ(serial.sleeps, 3) << "the wait went on after the request";
        EXPECT_LT(clock.now, 1000);
        serial.incoming.clear();
        serial.abandoned = false;
    }
    serial.onSleep = nullptr;
}

// A text the device never takes (its flow control holds it back) keeps a
// write waiting until the host stops the script; it was queued all the same.
TEST_F(SerialBuiltins, StopRequestEndsTheWaitForAWrite)
{
    serial.writePolls = 1'000'000;
    for (const char *call : {"SerialWrite(\"A\")", "SerialSendFrame16(\"A\", \"B\")"}) {
        SCOPED_TRACE(call);
        std::atomic<bool> stop{false};
        serial.txPolls = 0;
        serial.onTxPoll = [&] {
            if (serial.txPolls == 3)
                stop = true;
        };
        evalStoppable(call, stop, Value(1));
        EXPECT_EQ(serial.txPolls, 3) << "the write went on waiting after the request";
    }
    serial.onTxPoll = nullptr;
}

}  // namespace
