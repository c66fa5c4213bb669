// The serial built-ins: opening and closing the link, single bytes, raw
// writes, line waits and the framed protocol (start marker, length field of
// one or two bytes in either order, data).
#include "BuiltinParts.h"

#include <algorithm>
#include <cmath>
#include <chrono>
#include <thread>
#include <utility>

namespace zelkor::sim::builtins {

namespace {

using esc::NativeCall;
using esc::Value;

// How long a wait sleeps between its looks at the user's Stop or Reset and
// at the host's stop request, so it reacts to either within a few ms.
constexpr int kWaitSliceMs = 5;

// Time-outs apply between bytes, so the stopwatch restarts at every byte.
class Stopwatch {
public:
    explicit Stopwatch(ScriptClock &clock) : clock_(clock), start_(clock.tickMs()) {}
    void restart() { start_ = clock_.tickMs(); }
    double elapsedMs() { return double(clock_.tickMs() - start_); }

private:
    ScriptClock &clock_;
    int64_t start_;
};

// Sends and waits until the link has written the text. A closed link has no
// worker to write it, so it answers 0 at once instead of waiting for ever.
Value sendAndWait(const esc::Context &cx, ScriptSerial &serial, const std::string &bytes)
{
    if (!serial.connected() || !serial.send(bytes))
        return 0;
    // Sleeps between looks and keeps the window live; Stop or Reset ends the
    // wait (the text stays queued, so the answer is still 1).
    while (serial.txPending() && !cx.stopRequested() && !serial.waitAbandoned())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return 1;
}

// The common loop of the waits: `take` gets every received byte and answers
// true with `result` set when the wait is over. A positive time-out ends the
// wait after that many seconds without a byte (NaN is no limit, like 0); a
// wait without limit ends when the user abandons it. Once the bytes already
// received are used up, a link that is not open ends any wait (nothing more
// can come), and so does the host's request to stop the script. In between
// the wait sleeps until a byte arrives.
template <class Take>
Value waitFor(const esc::Context &cx, BuiltinEnv &env, double timeout, Take take)
{
    const bool limited = timeout > 0;
    Stopwatch watch(env.clock);
    Value result;
    for (;;) {
        if (cx.stopRequested())  // also while a device floods the link
            return BytesScript({});
        if (env.serial.rxAvailable()) {
            uint8_t byte = env.serial.readByte();
            watch.restart();
            if (take(byte, result))
                return result;
            continue;
        }
        // Asked in timed waits too: it lets the window process its events, so
        // a long time-out does not freeze it; only an untimed wait ends on it.
        const bool abandoned = env.serial.waitAbandoned();
        if (!env.serial.connected() || (!limited && abandoned))
            return BytesScript({});
        int sliceMs = kWaitSliceMs;
        if (limited) {
            double leftMs = timeout * 1000.0 - watch.elapsedMs();
            if (leftMs <= 0)
                return BytesScript({});
            sliceMs = int(std::min(double(kWaitSliceMs), std::ceil(leftMs)));
        }
        env.serial.waitRx(sliceMs);
    }
}

Value waitLine(const esc::Context &cx, BuiltinEnv &env, double timeout)
{
    std::string line;
    return waitFor(cx, env, timeout, [&](uint8_t byte, Value &result) {
        line += char(byte);
        if (byte != 10)
            return false;
        result = BytesScript(line);
        return true;
    });
}

Value waitFrame(const esc::Context &cx, BuiltinEnv &env, const std::string &marker, double timeout, int lengthSize,
                bool bigEndian)
{
    enum class Phase { Marker, Length, Data } phase = Phase::Marker;
    std::string collected;
    uint32_t length = 0;
    int lengthSeen = 0;
    return waitFor(cx, env, timeout, [&](uint8_t byte, Value &result) {
        switch (phase) {
        case Phase::Marker:
            collected += char(byte);
            // The byte that breaks the match is dropped, not tried as the
            // start of a new marker.
            if (collected.size() > marker.size() || marker.compare(0, collected.size(), collected) != 0) {
                collected.clear();
            } else if (collected.size() == marker.size()) {
                collected.clear();
                phase = Phase::Length;
            }
            return false;
        case Phase::Length:
            length = bigEndian ? (length << 8) | byte : length | (uint32_t(byte) << (8 * lengthSeen));
            if (++lengthSeen < lengthSize)
                return false;
            if (length == 0) {  // an empty frame is complete with its length field
                result = BytesScript({});
                return true;
            }
            phase = Phase::Data;
            return false;
        case Phase::Data:
            collected += char(byte);
            if (collected.size() < length)
                return false;
            result = BytesScript(collected);
            return true;
        }
        return false;
    });
}

std::string frame(const std::string &marker, const std::string &data, int lengthSize, bool bigEndian)
{
    std::string out = marker;
    size_t length = data.size();
    if (lengthSize == 1) {
        out += char(uint8_t(length & 0xFF));
    } else {
        char lo = char(uint8_t(length & 0xFF)), hi = char(uint8_t((length >> 8) & 0xFF));
        out += bigEndian ? hi : lo;
        out += bigEndian ? lo : hi;
    }
    return out + data;
}

struct FrameVariant {
    std::string_view suffix;
    int lengthSize;
    bool bigEndian;
};
constexpr FrameVariant kFrameVariants[] = {{"8", 1, false}, {"16", 2, false}, {"8BE", 1, true}, {"16BE", 2, true}};

int32_t openIntArg(const NativeCall &c, size_t i, const char *what)
{
    if (!isInteger(c.arg(i)))
        esc::raise("invalid argument " + std::to_string(i + 1) + " to 'SerialOpen': expected an int (" + what + ")");
    return integerValue(c.arg(i));
}

}  // namespace

bool registerSerialBuiltin(esc::Context &cx, BuiltinEnv &env, std::string_view signature)
{
    const std::string_view name = builtinName(signature);
    auto add = [&](esc::NativeFunction fn) {
        cx.registerNative(signature, std::move(fn));
        return true;
    };

    if (name == "SerialOpen")
        return add([&env](NativeCall &c) -> Value {
            if (!c.arg(0).isArray())
                esc::raise("invalid argument 1 to 'SerialOpen': expected a string (com port)");
            int32_t baudRate = openIntArg(c, 1, "baudrate");
            int32_t parity = openIntArg(c, 2, "parity");
            int32_t byteSize = openIntArg(c, 3, "byte size");
            int32_t cts = openIntArg(c, 4, "cts enable flag");
            return flag(env.serial.open(ScriptBytes(c.arg(0)), baudRate, parity, byteSize, cts != 0) == 0);
        });
    if (name == "SerialClose")
        return add([&env](NativeCall &) -> Value {
            env.serial.close();
            return {};
        });
    if (name == "IsSerialOpen")
        return add([&env](NativeCall &) -> Value { return flag(env.serial.connected()); });
    if (name == "IsSerialRx")
        return add([&env](NativeCall &) -> Value { return flag(env.serial.rxAvailable()); });
    if (name == "IsSerialTx")
        return add([&env](NativeCall &) -> Value { return flag(env.serial.txPending()); });
    if (name == "SerialRead")
        return add([&env](NativeCall &) -> Value { return double(int8_t(env.serial.readByte())); });
    if (name == "SerialWrite")
        return add([&env](NativeCall &c) -> Value {
            if (!c.arg(0).isArray())
                esc::raise("invalid argument 1 to 'SerialWrite': expected a string");
            return sendAndWait(c.context, env.serial, ScriptBytes(c.arg(0)));
        });
    if (name == "SerialWaitLine")
        return add([&env](NativeCall &c) -> Value {
            if (!c.arg(0).isNumber())
                esc::raise("invalid argument 1 to 'SerialWaitLine': expected a number");
            return waitLine(c.context, env, c.arg(0).number());
        });

    // The four variants of each frame built-in share their error texts.
    for (const FrameVariant &v : kFrameVariants) {
        if (name.substr(0, 15) == "SerialWaitFrame" && name.substr(15) == v.suffix)
            return add([&env, v](NativeCall &c) -> Value {
                if (!c.arg(0).isArray())
                    esc::raise("invalid argument 1 to 'SerialWaitFrameX': expected a string");
                if (!c.arg(1).isNumber())
                    esc::raise("invalid argument 2 to 'SerialWaitFrameX': expected a number");
                return waitFrame(c.context, env, ScriptBytes(c.arg(0)), c.arg(1).number(), v.lengthSize,
                                 v.bigEndian);
            });
        if (name.substr(0, 15) == "SerialSendFrame" && name.substr(15) == v.suffix)
            return add([&env, v](NativeCall &c) -> Value {
                if (!c.arg(0).isArray())
                    esc::raise("invalid argument 1 to 'SerialSendFrameX': expected a string");
                if (!c.arg(1).isArray())
                    esc::raise("invalid argument 2 to 'SerialSendFrameX': expected a string");
                std::string bytes = frame(ScriptBytes(c.arg(0)), ScriptBytes(c.arg(1)), v.lengthSize, v.bigEndian);
                return sendAndWait(c.context, env.serial, bytes);
            });
    }
    return false;
}

}  // namespace zelkor::sim::builtins
