// The general built-ins: log and progress, menus, timers, persistent slots,
// simulator access, and the string and byte conversions. The dialog, file and
// serial built-ins live in their own files; registerBuiltins walks the one
// signature table and lets each group take its own entries, so the order of
// registration is the table's.
#include "ScriptBuiltins.h"

#include "BuiltinParts.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cmath>
#include <utility>

namespace zelkor::sim {

// The name before '(' picks the implementation; the whole text is given to registerNative.
const char *const kBuiltinSignatures[65] = {
    "Cls()",
    "Print(x)",
    "ProgressBar(actual,total)",
    "TimerStop(timerID)",
    "TimerRestart(timerID)",
    "TimerGet(timerID)",
    "GetGlobal(x)",
    "SetGlobal(x, y)",
    "Exclamation(x)",
    "PromptOK(x)",
    "PromptYesNo(x)",
    "PromptYesNoCancel(x)",
    "GetOpcodeCounter()",
    "GetIter()",
    "GetIP()",
    "GetSP()",
    "GetSFP()",
    "InputString(x)",
    "InputInt(x)",
    "InputDouble(x)",
    "InputIntArray(x)",
    "to_string_hex(x, y)",
    "Chr(x)",
    "AscStr(x)",
    "AscStrS(x)",
    "Asc(x)",
    "AscS(x)",
    "Asc16(x)",
    "Asc16S(x)",
    "Asc16BE(x)",
    "Asc16SBE(x)",
    "ConvInt16ToArray(x)",
    "ConvInt16ToArrayBE(x)",
    "ToUpper(x)",
    "ToLower(x)",
    "StringLeft(x, y)",
    "StringRight(x, y)",
    "StringMid(x, y, z)",
    "StringMidShort(x, y)",
    "InputDropList(x, y)",
    "AddMenuItem(x, y)",
    "AddMenuSeparator()",
    "Refresh()",
    "SerialOpen(comport, baudrate, parity, bytesize, ctsenable)",
    "SerialClose()",
    "SerialWrite(x)",
    "IsSerialOpen()",
    "IsSerialRx()",
    "SerialRead()",
    "IsSerialTx()",
    "SerialWaitLine(timeout)",
    "SerialWaitFrame8(frameStartStr, timeout)",
    "SerialWaitFrame16(frameStartStr, timeout)",
    "SerialWaitFrame8BE(frameStartStr, timeout)",
    "SerialWaitFrame16BE(frameStartStr, timeout)",
    "SerialSendFrame8(frameStartStr, dataStr)",
    "SerialSendFrame16(frameStartStr, dataStr)",
    "SerialSendFrame8BE(frameStartStr, dataStr)",
    "SerialSendFrame16BE(frameStartStr, dataStr)",
    "SaveFile(fp, data)",
    "SaveFileAsk(extList, data)",
    "LoadFile(fp)",
    "LoadFileAsk(extList)",
    "ZLKGetBinStr()",
    "ZLKGetMainEntryPt()",
};

namespace builtins {

// Any number in this range truncates to a value that fits int32_t: 2147483647.4 fails,
// -2147483648.0 passes.
bool isInteger(const esc::Value &v)
{
    // Written so that NaN fails both comparisons.
    return v.isNumber() && v.number() >= -2147483648.0 && v.number() <= 2147483647.0;
}

// Truncation goes toward zero (-3.9 gives -3); a value that is not an integer gives 0.
int32_t integerValue(const esc::Value &v) { return isInteger(v) ? int32_t(std::trunc(v.number())) : 0; }

esc::Value flag(bool b) { return b ? 1 : 0; }

// Codes 0..0xFF become one raw byte each, so 0xE9 stays the single byte E9. Higher codes up to
// 0xFFFF become two- or three-byte UTF-8: 0x20AC gives E2 82 AC. Elements that are not integers,
// or that are out of range, are skipped.
std::string scriptText(const esc::Value &v)
{
    std::string out;
    for (const esc::Value &item : v.items()) {
        if (!isInteger(item))
            continue;
        int32_t code = integerValue(item);
        if (code < 0 || code > 0xFFFF)
            continue;
        if (code <= 0xFF) {
            out += char(uint8_t(code));
        } else if (code <= 0x7FF) {
            out += char(uint8_t(0xC0 | (code >> 6)));
            out += char(uint8_t(0x80 | (code & 0x3F)));
        } else {
            out += char(uint8_t(0xE0 | (code >> 12)));
            out += char(uint8_t(0x80 | ((code >> 6) & 0x3F)));
            out += char(uint8_t(0x80 | (code & 0x3F)));
        }
    }
    return out;
}

// A size above memoryLimit() divided by sizeof(esc::Value) is refused as "out of memory" before
// anything is allocated.
void checkScriptSize(size_t bytes)
{
    if (bytes > esc::memoryLimit() / sizeof(esc::Value))
        esc::raise("out of memory");
}

// "Print(x)" gives "Print"; a text without '(' is returned whole.
std::string_view builtinName(std::string_view signature) { return signature.substr(0, signature.find('(')); }

}  // namespace builtins

// Only the low byte of each element is kept, so 256 gives 0 and -1 gives 0xFF. A single element
// that is not an integer makes the whole result empty.
std::string ScriptBytes(const esc::Value &v)
{
    std::string out;
    for (const esc::Value &item : v.items()) {
        if (!builtins::isInteger(item))
            return {};
        out += char(uint8_t(uint32_t(builtins::integerValue(item)) & 0xFF));
    }
    return out;
}

esc::Value BytesScript(std::string_view bytes) { return esc::Value::string(bytes); }

namespace {

using builtins::flag;
using builtins::integerValue;
using builtins::isInteger;
using esc::NativeCall;
using esc::Value;

std::string quoted(std::string_view name) { return "'" + std::string(name) + "'"; }

// Elapsed seconds of a timer: milliseconds of the process clock within the
// first hour, whole calendar seconds beyond it.
double elapsed(const ScriptTimer &t, ScriptClock &clock)
{
    // A timer restarted 10 s ago answers millisecond precision, such as 10.234; one restarted two
    // hours ago answers 7200.
    int64_t d = clock.calendarSeconds() - t.startTime;
    if (d < 3600)
        return double(clock.tickMs() - t.startTick) / 1000.0;
    return double(d);
}

ScriptTimer &timerArg(BuiltinEnv &env, const Value &id, std::string_view name)
{
    if (!isInteger(id))
        esc::raise("invalid argument 1 in " + quoted(name) + ": expected an integer");
    uint32_t index = uint32_t(integerValue(id));  // negative identifiers wrap far out of range
    // There are four timers, with identifiers 0 to 3.
    if (index > 3)
        esc::raise("invalid argument 1 in " + quoted(name) + ": out of range");
    return env.state.scriptTimers[index];
}

Value &globalSlot(BuiltinEnv &env, const Value &x, std::string_view name)
{
    if (!x.isNumber())
        esc::raise("invalid argument type to " + quoted(name));
    // 255.9 truncates to slot 255, and -0.5 to slot 0. NaN fails the negated range check and
    // raises.
    double index = std::trunc(x.number());
    if (!(index >= 0 && index <= 255))
        esc::raise("invalid argument to " + quoted(name) + ": first argument out of range");
    return env.state.scriptGlobals[size_t(index)];
}

// Lowercase digits of the 32-bit two's complement value: -1 gives "ffffffff". Digits are produced
// least significant first, so the zeros appended before the reverse become leading zeros: 255 with
// width 4 gives "00ff". A width below the digit count does not cut digits.
std::string hexText(int32_t x, int32_t width)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    uint32_t u = uint32_t(x);
    do {
        out += digits[u & 0xF];
        u >>= 4;
    } while (u != 0);
    if (width > 0 && size_t(width) > out.size()) {
        // Guards against a huge width being allocated.
        builtins::checkScriptSize(size_t(width));
        out.append(size_t(width) - out.size(), '0');
    }
    std::reverse(out.begin(), out.end());
    return out;
}

// Mid(p, c): p clamped to 0 .. n, then c to 0 .. n - p.
Value mid(const std::string &bytes, int64_t p, int64_t c)
{
    // For "HELLO", p=3 and c=10 clamp to p=3, c=2, giving "LO"; a negative p starts at 0.
    int64_t n = int64_t(bytes.size());
    p = std::clamp<int64_t>(p, 0, n);
    c = std::clamp<int64_t>(c, 0, n - p);
    return BytesScript(std::string_view(bytes).substr(size_t(p), size_t(c)));
}

// Script strings are arrays, so only the array kind is checked here.
const Value &stringArg(const NativeCall &c, size_t i, std::string_view name)
{
    if (!c.arg(i).isArray())
        esc::raise("invalid argument " + std::to_string(i + 1) + " to " + quoted(name) + ": expected a string");
    return c.arg(i);
}

int64_t intArg(const NativeCall &c, size_t i, std::string_view name)
{
    if (!isInteger(c.arg(i)))
        esc::raise("invalid argument " + std::to_string(i + 1) + " to " + quoted(name) + ": expected an int");
    return integerValue(c.arg(i));
}

// AscStr, AscStrS, Asc, AscS.
Value bytesOfString(const NativeCall &c, std::string_view name, bool isSigned, bool firstOnly)
{
    // A string holding a non-integer element converts to empty bytes, so Asc and AscS then raise
    // the length error.
    std::string bytes = ScriptBytes(stringArg(c, 0, name));
    // The byte 0xC8 gives 200 unsigned and -56 signed.
    auto code = [&](char ch) { return isSigned ? double(int8_t(ch)) : double(uint8_t(ch)); };
    if (firstOnly) {
        if (bytes.empty())
            esc::raise("invalid argument 1 to " + quoted(name) + ": expected string with length >= 1");
        return code(bytes[0]);
    }
    esc::ValueVector out;
    out.reserve(bytes.size());
    for (char ch : bytes)
        out.emplace_back(code(ch));
    return Value::array(std::move(out));
}

// Asc16, Asc16S, Asc16BE, Asc16SBE.
Value twoBytesToNumber(const NativeCall &c, std::string_view name, bool bigEndian, bool isSigned)
{
    std::string bytes = ScriptBytes(stringArg(c, 0, name));
    if (bytes.size() < 2)
        esc::raise("invalid argument 1 to " + quoted(name) + ": string must have at least 2 chars");
    uint8_t b0 = uint8_t(bytes[0]), b1 = uint8_t(bytes[1]);
    // The bytes 34 12 give 0x1234 little-endian and 0x3412 big-endian; 0xFFFE read signed gives
    // -2.
    uint16_t v = bigEndian ? uint16_t(b0 << 8 | b1) : uint16_t(b1 << 8 | b0);
    return isSigned ? double(int16_t(v)) : double(v);
}

// ConvInt16ToArray, ConvInt16ToArrayBE.
Value numberToTwoBytes(const NativeCall &c, std::string_view name, bool bigEndian)
{
    if (!isInteger(c.arg(0)))
        esc::raise("invalid argument 1 to " + quoted(name) + ": expected an integer");
    // Only the low 16 bits are used: 0x1234 gives [0x34, 0x12], or [0x12, 0x34] big-endian, and -1
    // gives [255, 255].
    uint32_t v = uint32_t(integerValue(c.arg(0)));
    double lo = double(v & 0xFF), hi = double((v >> 8) & 0xFF);
    return Value::array(bigEndian ? esc::ValueVector{hi, lo} : esc::ValueVector{lo, hi});
}

Value mapCase(const NativeCall &c, std::string_view name, bool upper)
{
    if (!c.arg(0).isArray())
        esc::raise("invalid argument to " + quoted(name) + ": expected a string");
    // Only ASCII letters change; bytes from 0x80 upward stay as they are.
    std::string bytes = ScriptBytes(c.arg(0));
    for (char &ch : bytes) {
        if (upper && ch >= 'a' && ch <= 'z')
            ch = char(ch - 'a' + 'A');
        else if (!upper && ch >= 'A' && ch <= 'Z')
            ch = char(ch - 'A' + 'a');
    }
    return BytesScript(bytes);
}

ScriptMenu &menuArg(BuiltinEnv &env)
{
    // Non-null only while BuildScriptsMenu runs the script's menu function.
    ScriptMenu *menu = env.host.menuUnderConstruction();
    if (!menu)
        esc::raise("call error to 'AddMenuItem': menu bar not accessible from here!");
    return *menu;
}

// Returns false for names outside this group, so that registerBuiltins offers them to the dialog
// and serial groups.
bool registerGeneralBuiltin(esc::Context &cx, BuiltinEnv &env, std::string_view signature)
{
    const std::string_view name = builtins::builtinName(signature);
    auto add = [&](esc::NativeFunction fn) {
        cx.registerNative(signature, std::move(fn));
        return true;
    };

    // Log, progress and menus.
    if (name == "Cls")
        return add([&env](NativeCall &) -> Value {
            env.host.simCls();
            return {};
        });
    if (name == "Print")
        return add([&env](NativeCall &c) -> Value {
            const Value &x = c.arg(0);
            // Arrays print as bytes and numbers in the interpreter's number format; a void
            // argument prints nothing.
            if (x.isArray())
                env.host.simLog(ScriptBytes(x));
            else if (x.isNumber())
                env.host.simLog(esc::formatNumber(x.number()));
            else if (!x.isVoid())
                esc::raise("invalid argument to 'Print'");
            return {};
        });
    if (name == "ProgressBar")
        return add([&env](NativeCall &c) -> Value {
            if (!isInteger(c.arg(0)))
                esc::raise("invalid argument 1 to 'ProgressBar': expected an integer");
            if (!isInteger(c.arg(1)))
                esc::raise("invalid argument 2 to 'ProgressBar': expected an integer");
            env.host.simProgress(integerValue(c.arg(0)), integerValue(c.arg(1)));
            return {};
        });
    if (name == "Refresh")
        return add([&env](NativeCall &) -> Value {
            env.host.refresh();
            return {};
        });
    if (name == "AddMenuItem")
        return add([&env](NativeCall &c) -> Value {
            // The menu is checked before the arguments, so a call outside menu building reports
            // the access error even when its arguments are also wrong.
            ScriptMenu &menu = menuArg(env);
            if (!c.arg(0).isArray())
                esc::raise("invalid argument 1 to 'AddMenuItem': expected a string (array)");
            if (!c.arg(1).isArray())
                esc::raise("invalid argument 2 to 'AddMenuItem': expected a string (array)");
            menu.addItem(builtins::scriptText(c.arg(0)), builtins::scriptText(c.arg(1)));
            return {};
        });
    if (name == "AddMenuSeparator")
        return add([&env](NativeCall &) -> Value {
            menuArg(env).addSeparator();
            return {};
        });

    // Timers. TimerGet measures from the last restart whether the timer runs
    // or not; this keeps a never-restarted timer answering the calendar time,
    // as measuring from the start values 0 does.
    if (name == "TimerRestart")
        return add([&env](NativeCall &c) -> Value {
            ScriptTimer &t = timerArg(env, c.arg(0), "TimerRestart");
            // A restart clears the accumulated total and starts the timer running from the current
            // tick and calendar second.
            t.total = 0;
            t.running = true;
            t.startTick = env.clock.tickMs();
            t.startTime = env.clock.calendarSeconds();
            return {};
        });
    if (name == "TimerStop")
        return add([&env](NativeCall &c) -> Value {
            ScriptTimer &t = timerArg(env, c.arg(0), "TimerStop");
            // Only a running timer adds its elapsed time, so stopping it twice does not count the
            // interval twice.
            if (t.running)
                t.total += elapsed(t, env.clock);
            t.running = false;
            return {};
        });
    if (name == "TimerGet")
        return add([&env](NativeCall &c) -> Value { return elapsed(timerArg(env, c.arg(0), "TimerGet"), env.clock); });

    // Persistent slots.
    if (name == "GetGlobal")
        return add([&env](NativeCall &c) -> Value { return globalSlot(env, c.arg(0), "GetGlobal"); });
    if (name == "SetGlobal")
        return add([&env](NativeCall &c) -> Value {
            // A slot can hold any value; the slots live in BuiltinState and so keep their values
            // across loads and runs.
            globalSlot(env, c.arg(0), "SetGlobal") = c.arg(1);
            return {};
        });

    // Simulator access.
    if (name == "GetOpcodeCounter")
        return add([&env](NativeCall &) -> Value { return double(env.host.opCounter()); });
    if (name == "GetIter")
        return add([&env](NativeCall &) -> Value { return double(env.host.iterCounter()); });
    if (name == "GetIP")
        return add([&env](NativeCall &) -> Value { return double(env.host.ip()); });
    if (name == "GetSP")
        return add([&env](NativeCall &) -> Value { return double(env.host.sp()); });
    if (name == "GetSFP")
        return add([&env](NativeCall &) -> Value { return double(env.host.sfp()); });
    if (name == "ZLKGetMainEntryPt")
        return add([&env](NativeCall &) -> Value { return double(env.host.mainEntry()); });
    if (name == "ZLKGetBinStr")
        return add([&env](NativeCall &) -> Value {
            std::vector<uint8_t> image = env.host.image();
            return BytesScript(std::string(image.begin(), image.end()));
        });

    // Strings and bytes.
    if (name == "to_string_hex")
        return add([](NativeCall &c) -> Value {
            if (!isInteger(c.arg(0)))
                esc::raise("invalid argument 1 to 'to_string_hex': expected an integer");
            if (!isInteger(c.arg(1)))
                esc::raise("invalid argument 2 to 'to_string_hex': expected an integer (format width)");
            return BytesScript(hexText(integerValue(c.arg(0)), integerValue(c.arg(1))));
        });
    if (name == "Chr")
        return add([](NativeCall &c) -> Value {
            if (!isInteger(c.arg(0)))
                esc::raise("invalid argument 1 to 'Chr': expected an integer");
            return BytesScript(std::string(1, char(uint8_t(uint32_t(integerValue(c.arg(0))) & 0xFF))));
        });

    struct ByteFamily {
        std::string_view name;
        bool isSigned, firstOnly;
    };
    static constexpr ByteFamily kBytes[] = {
        {"AscStr", false, false}, {"AscStrS", true, false}, {"Asc", false, true}, {"AscS", true, true}};
    // Each family member is captured by value; its name refers to a string literal.
    for (const ByteFamily &f : kBytes)
        if (name == f.name)
            return add([f](NativeCall &c) -> Value { return bytesOfString(c, f.name, f.isSigned, f.firstOnly); });

    struct WordFamily {
        std::string_view name;
        bool bigEndian, isSigned;
    };
    static constexpr WordFamily kWords[] = {
        {"Asc16", false, false}, {"Asc16S", false, true}, {"Asc16BE", true, false}, {"Asc16SBE", true, true}};
    for (const WordFamily &f : kWords)
        if (name == f.name)
            return add([f](NativeCall &c) -> Value { return twoBytesToNumber(c, f.name, f.bigEndian, f.isSigned); });

    if (name == "ConvInt16ToArray" || name == "ConvInt16ToArrayBE") {
        bool bigEndian = name == "ConvInt16ToArrayBE";
        return add([n = std::string(name), bigEndian](NativeCall &c) -> Value {
            return numberToTwoBytes(c, n, bigEndian);
        });
    }
    if (name == "ToUpper" || name == "ToLower") {
        bool upper = name == "ToUpper";
        return add([n = std::string(name), upper](NativeCall &c) -> Value { return mapCase(c, n, upper); });
    }

    if (name == "StringLeft")
        return add([](NativeCall &c) -> Value {
            std::string bytes = ScriptBytes(stringArg(c, 0, "StringLeft"));
            return mid(bytes, 0, intArg(c, 1, "StringLeft"));
        });
    if (name == "StringRight")
        return add([](NativeCall &c) -> Value {
            std::string bytes = ScriptBytes(stringArg(c, 0, "StringRight"));
            // For "HELLO" with 2, p=3 and the count is 2, giving "LO". A count above the length
            // makes p negative, which clamps to 0 and gives the whole string; a negative count
            // gives the empty string.
            int64_t n = int64_t(bytes.size()), p = n - intArg(c, 1, "StringRight");
            return mid(bytes, p, n - p);
        });
    if (name == "StringMid")
        return add([](NativeCall &c) -> Value {
            std::string bytes = ScriptBytes(stringArg(c, 0, "StringMid"));
            int64_t p = intArg(c, 1, "StringMid");
            return mid(bytes, p, intArg(c, 2, "StringMid"));
        });
    if (name == "StringMidShort")  // its error texts name StringMid
        return add([](NativeCall &c) -> Value {
            std::string bytes = ScriptBytes(stringArg(c, 0, "StringMid"));
            int64_t p = intArg(c, 1, "StringMid");
            // The rest of the string from p: a negative p clamps to 0, and its count then clamps
            // to the length, giving the whole string.
            return mid(bytes, p, int64_t(bytes.size()) - p);
        });
    return false;
}

}  // namespace

void registerBuiltins(esc::Context &context, BuiltinEnv &env)
{
    // Each signature is tried against the general group, then the dialog group, then the serial
    // group; the serial group's answer is not checked.
    for (const char *signature : kBuiltinSignatures) {
        if (!registerGeneralBuiltin(context, env, signature) && !builtins::registerDialogBuiltin(context, env, signature))
            builtins::registerSerialBuiltin(context, env, signature);
    }
}

int64_t SystemScriptClock::tickMs()
{
    using namespace std::chrono;
    // Milliseconds of the steady clock; its epoch is unspecified, so only differences between
    // readings mean anything.
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

int64_t SystemScriptClock::calendarSeconds()
{
    return int64_t(std::time(nullptr));
}

}  // namespace zelkor::sim
