// The general built-ins of the test-script library, called from scripts
// through a real interpreter: the registration table, log and progress,
// menus, timers, persistent slots, simulator access, and the string and byte
// conversions. Expected values are worked out by hand.
#include "ScriptBuiltins.h"
#include "esc/EscTestHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

namespace esc = zelkor::esc;
using esc::Value;
using namespace zelkor::esc::test;
using namespace zelkor::sim;

// Records each menu call as one line of text, so a test can compare the whole menu a script built
// against a vector of strings: an item becomes "label -> function" and a separator becomes "---".
class RecordingMenu : public ScriptMenu {
public:
    // Stores the label and function exactly as the built-in passed them, so the recorded bytes
    // show the code-to-text conversion AddMenuItem did; for example, code 321 arrives as the two
    // UTF-8 bytes C5 81.
    void addItem(const std::string &label, const std::string &function) override
    {
        entries.push_back(label + " -> " + function);
    }
    void addSeparator() override { entries.push_back("---"); }
    std::vector<std::string> entries;
};

// Stands in for the simulator. Output calls are recorded or counted, and each getter returns
// whatever a test stored in the public fields below.
class FakeHost : public ScriptHost {
public:
    // Appends without any separator, which is why two Print calls log "abc" and Print(void) leaves
    // the log empty.
    void simLog(std::string_view text) override { log += text; }
    void simCls() override { ++clsCount; }
    // Keeps every (actual, total) pair in call order, so a rejected ProgressBar call can be
    // detected by an unchanged size.
    void simProgress(int actual, int total) override { progress.emplace_back(actual, total); }
    void refresh() override { ++refreshCount; }
    uint16_t opCounter() const override { return ops; }
    uint16_t iterCounter() const override { return iters; }
    uint16_t ip() const override { return ipValue; }
    uint16_t sp() const override { return spValue; }
    uint16_t sfp() const override { return sfpValue; }
    uint16_t mainEntry() const override { return entry; }
    // Returns the stored bytes; an empty vector makes ZLKGetBinStr yield an empty array.
    std::vector<uint8_t> image() const override { return bin; }
    // While this returns null, AddMenuItem and AddMenuSeparator both fail with "menu bar not
    // accessible from here!".
    ScriptMenu *menuUnderConstruction() override { return menu; }

    std::string log;
    int clsCount = 0;
    int refreshCount = 0;
    std::vector<std::pair<int, int>> progress;
    // All start at zero; SimulatorAccess sets them to values such as 65535 and 0x8000 to show the
    // getters report them as unsigned 16-bit numbers.
    uint16_t ops = 0, iters = 0, ipValue = 0, spValue = 0, sfpValue = 0, entry = 0;
    std::vector<uint8_t> bin;
    // Null until a test points it at a RecordingMenu, so menu calls fail by default.
    ScriptMenu *menu = nullptr;
};

// The general built-ins never open a dialog.
class FakeClock : public ScriptClock {
public:
    // The millisecond tick that TimerRestart records and TimerGet subtracts while less than an
    // hour has passed.
    int64_t tickMs() override { return ms; }
    // Calendar seconds, also recorded at restart; once they differ by 3600 or more, TimerGet
    // reports whole seconds instead.
    int64_t calendarSeconds() override { return seconds; }
    // Both values are set directly by tests; nothing advances them between calls.
    int64_t ms = 0;
    int64_t seconds = 0;
};

// One expression and the Value it must evaluate to, compared with Value's ==.
struct Case {
    const char *expr;
    Value want;
};

// One expression run as a statement and the exact ScriptError message it must raise.
struct ErrorCase {
    const char *expr;
    const char *message;
};

// Each run builds a new esc::Context, but the host, clock and BuiltinState are fixture members, so
// global slots and timers outlive the context that set them; GlobalSlotsPersist relies on this.
class Builtins : public ::testing::Test {
protected:
    // Runs `body` as the statements of "main" in a fresh context; the
    // built-ins' state (slots, timers) lives on in the fixture.
    Value run(std::string_view body)
    {
        // A new context per run, so script variables never carry over from one run to the next.
        esc::Context cx;
        // The built-ins are bound to env, and through it to the fixture members that tests inspect
        // afterwards.
        registerBuiltins(cx, env);
        esc::registerStdLib(cx);
        // The body is wrapped as the statements of a function named main, which the next line
        // looks up and calls with no arguments.
        cx.scan("main() {\n" + std::string(body) + "\n}\n");
        // Returns main's result, which is a void Value when the body has no return; a ScriptError
        // propagates to the caller.
        return cx.call(*cx.global("main"), {}, 10'000'000);
    }
    // Turns an expression into "return <expr>;", so eval("Chr(65.7)") runs main() { return
    // Chr(65.7); }.
    Value eval(std::string_view expr) { return run("return " + std::string(expr) + ";"); }

    // A ScriptError becomes a test failure carrying its message instead of escaping, so the
    // remaining cases still run.
    void expectValues(std::initializer_list<Case> cases)
    {
        for (const Case &c : cases) {
            SCOPED_TRACE(c.expr);
            try {
                Value got = eval(c.expr);
                EXPECT_TRUE(got == c.want) << "got " << show(got) << ", want " << show(c.want);
            } catch (const esc::ScriptError &e) {
                ADD_FAILURE() << "script error: " << e.message;
            }
        }
    }

    // Appends ";" so each expression is run as a statement; reaching ADD_FAILURE means the call
    // raised nothing.
    void expectErrors(std::initializer_list<ErrorCase> cases)
    {
        for (const ErrorCase &c : cases) {
            SCOPED_TRACE(c.expr);
            try {
                Value got = run(std::string(c.expr) + ";");
                ADD_FAILURE() << "no error, got " << show(got);
            } catch (const esc::ScriptError &e) {
                // The whole message must match, including the argument number and the quoted
                // function name.
                EXPECT_EQ(e.message, c.message);
            }
        }
    }

    FakeHost host;
    ClosedDialogs dialogs;
    ClosedSerial serial;
    FakeClock clock;
    // Tests read scriptTimers directly to check running flags, start ticks and totals.
    BuiltinState state;
    // Built from the five members above; members are initialized in declaration order, so env must
    // stay declared after them.
    BuiltinEnv env{host, dialogs, serial, clock, state};
};

// Builds an array of integer Values, the form the byte and string built-ins return; bytes({65,
// 255}) is the two-element array [65, 255].
Value bytes(std::initializer_list<int> codes)
{
    esc::ValueVector items;
    for (int c : codes)
        items.emplace_back(c);
    return Value::array(std::move(items));
}

// The expected signature of every built-in, in registration order;
// EveryBuiltinRegisteredWithItsParameters also parses each name and parameter count from this
// text.
const char *const kTable[65] = {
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

// Compares kBuiltinSignatures with kTable entry by entry; the failure message numbers entries from
// 1.
TEST_F(Builtins, SignatureTableInOrder)
{
    for (size_t i = 0; i < 65; ++i)
        EXPECT_STREQ(kBuiltinSignatures[i], kTable[i]) << "entry " << i + 1;
}

// Every entry of the table is registered under its name with its parameters,
// and a call with that many arguments reaches the built-in (void arguments
// are rejected by the built-in itself, never by the interpreter's count).
TEST_F(Builtins, EveryBuiltinRegisteredWithItsParameters)
{
    // Only the built-ins are registered here, so each name looked up below resolves to a built-in.
    esc::Context cx;
    registerBuiltins(cx, env);
    for (const char *signature : kTable) {
        std::string_view sig(signature);
        // The name is the text before '(', for example "TimerGet" from "TimerGet(timerID)".
        std::string name(sig.substr(0, sig.find('(')));
        std::string params(sig.substr(sig.find('(') + 1, sig.find(')') - sig.find('(') - 1));
        // Counts commas plus one unless the list is empty: "SerialOpen(comport, baudrate, parity,
        // bytesize, ctsenable)" has 4 commas, giving 5, while "Cls()" gives 0.
        size_t count = params.empty() ? 0 : size_t(std::count(params.begin(), params.end(), ',')) + 1;
        SCOPED_TRACE(name);
        const Value *fn = cx.global(name);
        ASSERT_TRUE(fn && fn->isLambda());
        // The lambda must be backed by native code rather than by script text.
        EXPECT_TRUE(bool(fn->lambdaNode().native));
        EXPECT_EQ(fn->lambdaNode().params.size(), count);
        try {
            // Passes that many void arguments; any error is accepted except an argument-count
            // error, because the built-ins reject void values themselves.
            cx.call(*fn, std::vector<Value>(count), 1000);
        } catch (const esc::ScriptError &e) {
            EXPECT_EQ(e.message.find("wrong number of arguments"), std::string::npos) << e.message;
        }
        try {
            // One extra argument must be refused by the interpreter's count check, with this exact
            // wording.
            cx.call(*fn, std::vector<Value>(count + 1), 1000);
            ADD_FAILURE() << "one argument too many accepted";
        } catch (const esc::ScriptError &e) {
            EXPECT_EQ(e.message, "wrong number of arguments in call to '" + name + "'");
        }
    }
}

TEST_F(Builtins, PrintLogsWithoutLineBreak)
{
    struct LogCase {
        const char *body;
        const char *log;
    };
    // Arrays print as character codes taking the low 8 bits: 321 & 0xFF is 65, giving 'A', and
    // 66.9 truncates to 66, giving 'B'; 1/3 prints with ten decimals.
    const LogCase cases[] = {
        {"Print(3);", "3"},
        {"Print(0.25);", "0.25"},
        {"Print(-1.5);", "-1.5"},
        {"Print(1 / 3);", "0.3333333333"},
        {"Print(1e20);", "1e+20"},
        {"Print(\"ab\"); Print(\"c\");", "abc"},
        {"Print([13, 10]);", "\r\n"},
        {"Print([321, 66.9]);", "AB"},  // low 8 bits of the integer value
        {"Print(void);", ""},
        {"Print([]);", ""},
        {"Print([{}]);", ""},              // one bad element empties the whole text
        {"Print([65, 4294967296]);", ""},  // beyond the 32-bit range
        {"Print([65, [66]]);", ""},
    };
    for (const LogCase &c : cases) {
        SCOPED_TRACE(c.body);
        // Cleared for each case, so each expected string covers only that case's output.
        host.log.clear();
        EXPECT_TRUE(run(c.body).isVoid());
        EXPECT_EQ(host.log, c.log);
    }
    expectErrors({
        {"Print({})", "invalid argument to 'Print'"},
        {"Print({1: 2})", "invalid argument to 'Print'"},
        {"Print(@() { return 1; })", "invalid argument to 'Print'"},
    });
}

TEST_F(Builtins, ClsProgressRefresh)
{
    EXPECT_TRUE(run("Cls(); Cls();").isVoid());
    EXPECT_EQ(host.clsCount, 2);
    EXPECT_TRUE(run("Refresh();").isVoid());
    EXPECT_EQ(host.refreshCount, 1);
    EXPECT_TRUE(run("ProgressBar(3, 10); ProgressBar(2.9, -1); ProgressBar(-2147483648, 2147483647);").isVoid());
    // Written as -2147483647 - 1 because -2147483648 in C++ negates a literal too large for int;
    // this form keeps the int type.
    std::vector<std::pair<int, int>> want = {{3, 10}, {2, -1}, {-2147483647 - 1, 2147483647}};
    EXPECT_EQ(host.progress, want);
    // The first bad argument is the one reported; 2147483648 exceeds the 32-bit range, and
    // sqrt(-1) gives NaN, which is not an integer.
    expectErrors({
        {"ProgressBar(\"a\", 1)", "invalid argument 1 to 'ProgressBar': expected an integer"},
        {"ProgressBar(\"a\", \"b\")", "invalid argument 1 to 'ProgressBar': expected an integer"},
        {"ProgressBar(2147483648, 1)", "invalid argument 1 to 'ProgressBar': expected an integer"},
        {"ProgressBar(sqrt(-1), 1)", "invalid argument 1 to 'ProgressBar': expected an integer"},
        {"ProgressBar(1, void)", "invalid argument 2 to 'ProgressBar': expected an integer"},
        {"ProgressBar(1, -2147483649)", "invalid argument 2 to 'ProgressBar': expected an integer"},
    });
    // Still three entries, so none of the rejected calls reached the host.
    EXPECT_EQ(host.progress.size(), 3u);
}

TEST_F(Builtins, MenuOnlyWhileBuilt)
{
    // Without a menu, even AddMenuSeparator reports 'AddMenuItem', and AddMenuItem(1, 2) fails on
    // access before its argument types are checked.
    expectErrors({
        {"AddMenuItem(\"Run\", \"run\")", "call error to 'AddMenuItem': menu bar not accessible from here!"},
        {"AddMenuItem(1, 2)", "call error to 'AddMenuItem': menu bar not accessible from here!"},
        {"AddMenuSeparator()", "call error to 'AddMenuItem': menu bar not accessible from here!"},
    });

    RecordingMenu menu;
    host.menu = &menu;
    // Traced: 72 'H', 105 'i', -1 and 65536 skipped, 321 gives C5 81, {} skipped, 8364 gives E2 82
    // AC, 33.9 gives '!', "x" skipped; 102 'f', 256 gives C4 80, and 233 stays the single byte E9.
    EXPECT_TRUE(run("AddMenuItem(\"Run test\", \"test1\"); AddMenuSeparator();"
                    "AddMenuItem([72, 105, -1, 65536, 321, {}, 8364, 33.9, \"x\"], [102, 256, 233]);")
                    .isVoid());
    // Codes above 255 become UTF-8; codes outside 0 .. 65535 and non-numbers are skipped.
    std::vector<std::string> want = {"Run test -> test1", "---", "Hi\xC5\x81\xE2\x82\xAC! -> f\xC4\x80\xE9"};
    EXPECT_EQ(menu.entries, want);
    // Once a menu exists, argument types are checked, and a non-string on either side is refused.
    expectErrors({
        {"AddMenuItem(1, \"f\")", "invalid argument 1 to 'AddMenuItem': expected a string (array)"},
        {"AddMenuItem({}, 2)", "invalid argument 1 to 'AddMenuItem': expected a string (array)"},
        {"AddMenuItem(\"a\", void)", "invalid argument 2 to 'AddMenuItem': expected a string (array)"},
    });
    // Still three entries: the refused calls added nothing.
    EXPECT_EQ(menu.entries.size(), 3u);
}

TEST_F(Builtins, TimersMeasureFromRestart)
{
    clock.ms = 1000;
    clock.seconds = 5000;
    // 3.9 truncates to timer 3; a restart records both the tick (1000) and the calendar seconds
    // (5000).
    run("TimerRestart(0); TimerRestart(3.9);");
    EXPECT_TRUE(state.scriptTimers[0].running);
    EXPECT_EQ(state.scriptTimers[3].startTick, 1000);
    EXPECT_EQ(state.scriptTimers[3].startTime, 5000);

    // Within the first hour: milliseconds of the process clock.
    clock.ms = 2500;
    clock.seconds = 5001;
    // 2500 - 1000 = 1500 ms, reported as 1.5 s, because only 5001 - 5000 = 1 calendar second has
    // passed.
    EXPECT_TRUE(eval("TimerGet(0)") == Value(1.5));
    clock.ms = 1001;
    clock.seconds = 8599;
    // 1001 - 1000 = 1 ms gives 0.001, since 8599 - 5000 = 3599 s is still under an hour.
    EXPECT_TRUE(eval("TimerGet(3)") == Value(0.001));
    // From 3600 s on: whole calendar seconds.
    clock.seconds = 8600;
    // 8600 - 5000 = 3600 s reaches the hour, so the result is whole calendar seconds and the tick
    // is ignored.
    EXPECT_TRUE(eval("TimerGet(0)") == Value(3600));

    // A timer never restarted measures from 0: the calendar time.
    clock.seconds = 1'700'000'000;
    // Timer 1's start is 0, so it reports the full calendar value, 1'700'000'000.
    EXPECT_TRUE(eval("TimerGet(1)") == Value(1'700'000'000));

    // Stop adds the run time to the total once; TimerGet still measures from the restart.
    clock.ms = 0;
    clock.seconds = 100;
    run("TimerRestart(2);");
    clock.ms = 750;
    // Run time 750 - 0 = 750 ms is added as 0.75; the second stop on an already stopped timer adds
    // nothing.
    run("TimerStop(2); TimerStop(2);");
    EXPECT_FALSE(state.scriptTimers[2].running);
    EXPECT_EQ(state.scriptTimers[2].total, 0.75);
    clock.ms = 2000;
    // At tick 2000 the reading is 2000 - 0 ms, even though the timer was stopped at 750.
    EXPECT_TRUE(eval("TimerGet(2)") == Value(2.0));
    run("TimerRestart(2);");
    // A restart sets the total back to zero and marks the timer running again.
    EXPECT_EQ(state.scriptTimers[2].total, 0.0);
    EXPECT_TRUE(state.scriptTimers[2].running);
}

// Timer ids run from 0 to 3: 4 and -1 are out of range, while strings, void, NaN and values beyond
// 32 bits are rejected as non-integers; these messages use "in", not "to".
TEST_F(Builtins, TimerArgumentErrors)
{
    for (const char *name : {"TimerRestart", "TimerStop", "TimerGet"}) {
        std::string n(name);
        std::string notInt = "invalid argument 1 in '" + n + "': expected an integer";
        std::string range = "invalid argument 1 in '" + n + "': out of range";
        for (auto [arg, message] : std::initializer_list<std::pair<const char *, std::string>>{
                 {"\"0\"", notInt},
                 {"void", notInt},
                 {"2147483648", notInt},
                 {"sqrt(-1)", notInt},
                 {"4", range},
                 {"-1", range},
                 {"-2147483648", range},
             }) {
            std::string call = n + "(" + arg + ")";
            SCOPED_TRACE(call);
            try {
                run(call + ";");
                ADD_FAILURE() << "no error";
            } catch (const esc::ScriptError &e) {
                EXPECT_EQ(e.message, message);
            }
        }
    }
    // Every call above failed before it could start a timer, so none is running.
    for (const ScriptTimer &t : state.scriptTimers)
        EXPECT_FALSE(t.running);
}

TEST_F(Builtins, GlobalSlotsPersist)
{
    // Indices truncate toward zero, so -0.5 writes slot 0; slot 255 is accepted, and 256 fails
    // below, which gives slots 0 to 255.
    run("SetGlobal(5, [1, 2]); SetGlobal(1, 42); SetGlobal(255, {\"k\": \"v\"}); SetGlobal(-0.5, 7);");
    // A fresh context sees the slots of the earlier one.
    expectValues({
        {"GetGlobal(5)", arr({1, 2})},
        {"GetGlobal(1.9)", 42},
        {"GetGlobal(255)", mapOf({{str("k"), str("v")}})},
        {"GetGlobal(0)", 7},
        {"is_void(GetGlobal(7))", 1},
        {"SetGlobal(3, 1)", Value()},
        // The slot keeps a copy, not the variable.
        {"a = [1]; SetGlobal(9, a); a[0] = 2; return GetGlobal(9)", arr({1})},
    });
    // A non-number is a type error, while any number outside 0 to 255, including 1e300 and NaN, is
    // a range error.
    expectErrors({
        {"GetGlobal(\"1\")", "invalid argument type to 'GetGlobal'"},
        {"GetGlobal(void)", "invalid argument type to 'GetGlobal'"},
        {"GetGlobal(256)", "invalid argument to 'GetGlobal': first argument out of range"},
        {"GetGlobal(-1)", "invalid argument to 'GetGlobal': first argument out of range"},
        {"GetGlobal(1e300)", "invalid argument to 'GetGlobal': first argument out of range"},
        {"GetGlobal(sqrt(-1))", "invalid argument to 'GetGlobal': first argument out of range"},
        {"SetGlobal([1], 1)", "invalid argument type to 'SetGlobal'"},
        {"SetGlobal(256, 1)", "invalid argument to 'SetGlobal': first argument out of range"},
        {"SetGlobal(-1, 1)", "invalid argument to 'SetGlobal': first argument out of range"},
    });
}

TEST_F(Builtins, SimulatorAccess)
{
    host.ops = 65535;
    host.iters = 12;
    host.ipValue = 0x1234;
    host.spValue = 0x8000;
    host.sfpValue = 0x7FFE;
    host.entry = 0x0100;
    // ZLKGetBinStr returns each byte as an integer from 0 to 255, so 0xFF stays 255.
    host.bin = {0x12, 0xFF, 0x00};
    expectValues({
        {"GetOpcodeCounter()", 65535},
        {"GetIter()", 12},
        {"GetIP()", 0x1234},
        {"GetSP()", 0x8000},
        {"GetSFP()", 0x7FFE},
        {"ZLKGetMainEntryPt()", 0x0100},
        {"ZLKGetBinStr()", bytes({0x12, 0xFF, 0x00})},
    });
    host.bin.clear();
    expectValues({{"ZLKGetBinStr()", Value::array()}});
}

TEST_F(Builtins, HexAndChr)
{
    // Width is a minimum digit count padded with zeros: 4096 at width 2 still gives "1000".
    // Negative numbers print as 32-bit two's complement, so -1 gives "ffffffff". A negative width
    // pads nothing, and 26.9 and 1.5 truncate to 26 and 1, giving "1a". Chr keeps the low 8 bits,
    // so -1 becomes 255.
    expectValues({
        {"to_string_hex(255, 4)", str("00ff")},
        {"to_string_hex(4096, 2)", str("1000")},
        {"to_string_hex(-1, 0)", str("ffffffff")},
        {"to_string_hex(0, 0)", str("0")},
        {"to_string_hex(0, 3)", str("000")},
        {"to_string_hex(255, 3)", str("0ff")},
        {"to_string_hex(255, 2)", str("ff")},
        {"to_string_hex(255, -5)", str("ff")},
        {"to_string_hex(-2147483648, 0)", str("80000000")},
        {"to_string_hex(2147483647, 10)", str("007fffffff")},
        {"to_string_hex(26.9, 1.5)", str("1a")},
        {"Chr(321)", bytes({65})},
        {"Chr(65.7)", bytes({65})},
        {"Chr(-1)", bytes({255})},
        {"Chr(0)", bytes({0})},
    });
    expectErrors({
        {"to_string_hex(\"1\", 1)", "invalid argument 1 to 'to_string_hex': expected an integer"},
        {"to_string_hex(2147483648, 0)", "invalid argument 1 to 'to_string_hex': expected an integer"},
        {"to_string_hex(1, \"a\")", "invalid argument 2 to 'to_string_hex': expected an integer (format width)"},
        {"to_string_hex(1, -2147483649)",
         "invalid argument 2 to 'to_string_hex': expected an integer (format width)"},
        // A width no script string could hold is refused before it is built.
        {"to_string_hex(1, 2147483647)", "out of memory"},
        {"Chr(\"A\")", "invalid argument 1 to 'Chr': expected an integer"},
        {"Chr(4294967296)", "invalid argument 1 to 'Chr': expected an integer"},
    });
}

TEST_F(Builtins, BytesOfStrings)
{
    // The S variants give signed bytes: 200 becomes 200 - 256 = -56. One element that is not a
    // byte empties the whole result, and Asc reads only the first code.
    expectValues({
        {"AscStr(\"A\\xff\")", bytes({65, 255})},
        {"AscStrS(\"A\\xff\")", bytes({65, -1})},
        {"AscStr([321, 200])", bytes({65, 200})},
        {"AscStrS([200, 127, 128])", bytes({-56, 127, -128})},
        {"AscStr(\"\")", Value::array()},
        {"AscStr([1, {}])", Value::array()},
        {"Asc(\"AB\")", 65},
        {"Asc([200])", 200},
        {"AscS([200, 1])", -56},
        {"AscS([65])", 65},
    });
    expectErrors({
        {"AscStr(5)", "invalid argument 1 to 'AscStr': expected a string"},
        {"AscStrS({})", "invalid argument 1 to 'AscStrS': expected a string"},
        {"Asc(void)", "invalid argument 1 to 'Asc': expected a string"},
        {"AscS(65)", "invalid argument 1 to 'AscS': expected a string"},
        {"Asc(\"\")", "invalid argument 1 to 'Asc': expected string with length >= 1"},
        {"AscS([])", "invalid argument 1 to 'AscS': expected string with length >= 1"},
        {"Asc([{}])", "invalid argument 1 to 'Asc': expected string with length >= 1"},
    });
}

TEST_F(Builtins, SixteenBitValues)
{
    // Little-endian [0x34, 0x12] is 0x1234 = 4660; big-endian is 0x3412 = 13330. Extra bytes are
    // ignored ([1, 2, 3] gives 2*256 + 1 = 513), and each byte keeps its low 8 bits (-254 gives
    // 0x02). ConvInt16ToArray keeps the low 16 bits, so 0x12345 gives [0x45, 0x23].
    expectValues({
        {"Asc16([0x34, 0x12])", 4660},
        {"Asc16BE([0x34, 0x12])", 13330},
        {"Asc16S([0xFF, 0xFF])", -1},
        {"Asc16SBE([0xFF, 0xFF])", -1},
        {"Asc16([0xFF, 0xFF])", 65535},
        {"Asc16S([0x00, 0x80])", -32768},
        {"Asc16SBE([0x80, 0x00])", -32768},
        {"Asc16SBE([0x7F, 0xFF])", 32767},
        {"Asc16BE([0xFF, 0xFE, 0x99])", 65534},
        {"Asc16([1, 2, 3])", 513},
        {"Asc16([0x134, -254])", 0x0234},
        {"ConvInt16ToArray(4660)", bytes({0x34, 0x12})},
        {"ConvInt16ToArrayBE(4660)", bytes({18, 52})},
        {"ConvInt16ToArray(-1)", bytes({255, 255})},
        {"ConvInt16ToArrayBE(-32768)", bytes({0x80, 0})},
        {"ConvInt16ToArray(0x12345)", bytes({0x45, 0x23})},
        {"ConvInt16ToArrayBE(65536.5)", bytes({0, 0})},
    });
    // [1, void] counts as shorter than two characters, because a bad element makes the whole
    // string read as empty.
    expectErrors({
        {"Asc16(1)", "invalid argument 1 to 'Asc16': expected a string"},
        {"Asc16S(void)", "invalid argument 1 to 'Asc16S': expected a string"},
        {"Asc16BE({})", "invalid argument 1 to 'Asc16BE': expected a string"},
        {"Asc16SBE(0)", "invalid argument 1 to 'Asc16SBE': expected a string"},
        {"Asc16([1])", "invalid argument 1 to 'Asc16': string must have at least 2 chars"},
        {"Asc16S(\"\")", "invalid argument 1 to 'Asc16S': string must have at least 2 chars"},
        {"Asc16BE([1, void])", "invalid argument 1 to 'Asc16BE': string must have at least 2 chars"},
        {"Asc16SBE(\"x\")", "invalid argument 1 to 'Asc16SBE': string must have at least 2 chars"},
        {"ConvInt16ToArray(\"1\")", "invalid argument 1 to 'ConvInt16ToArray': expected an integer"},
        {"ConvInt16ToArrayBE(3e9)", "invalid argument 1 to 'ConvInt16ToArrayBE': expected an integer"},
    });
}

TEST_F(Builtins, LetterCase)
{
    // Only A–Z and a–z change; neighbours such as '{', '`', '@' and '[' and codes above 127 stay
    // as they are. [321] reads as 65, so ToLower gives "a".
    expectValues({
        {"ToUpper(\"aBz{1`\")", str("ABZ{1`")},
        {"ToLower(\"AbZ@[a\")", str("abz@[a")},
        {"ToUpper([0xE9, 0xC9])", bytes({0xE9, 0xC9})},  // only ASCII letters change
        {"ToLower([321])", str("a")},
        {"ToUpper([97, {}])", Value::array()},
    });
    expectErrors({
        {"ToUpper(1)", "invalid argument to 'ToUpper': expected a string"},
        {"ToLower({})", "invalid argument to 'ToLower': expected a string"},
    });
}

TEST_F(Builtins, Slices)
{
    // Counts clamp to the string: StringMid takes a 0-based start and a length, and a negative
    // start moves to 0 while keeping the length, so ("abcde", -2, 3) gives "abc". StringMidShort
    // returns everything from the start onward.
    expectValues({
        {"StringLeft(\"hello\", 2)", str("he")},
        {"StringLeft(\"hello\", 0)", str("")},
        {"StringLeft(\"hello\", -1)", str("")},
        {"StringLeft(\"hello\", 10)", str("hello")},
        {"StringLeft(\"hello\", 2.9)", str("he")},
        {"StringRight(\"hello\", 2)", str("lo")},
        {"StringRight(\"hello\", 10)", str("hello")},
        {"StringRight(\"hello\", -1)", str("")},
        {"StringRight(\"hello\", -2147483648)", str("")},
        {"StringMid(\"abcde\", 2, 10)", str("cde")},
        {"StringMid(\"abcde\", 1, 2)", str("bc")},
        {"StringMid(\"abcde\", 7, 1)", str("")},
        {"StringMid(\"abcde\", -2, 3)", str("abc")},
        {"StringMid(\"abcde\", 1, -1)", str("")},
        {"StringMid(\"abc\", -2147483648, 2147483647)", str("abc")},
        {"StringMidShort(\"abcde\", 3)", str("de")},
        {"StringMidShort(\"abcde\", -3)", str("abcde")},
        {"StringMidShort(\"abcde\", 9)", str("")},
        {"StringLeft([321, 66], 1)", str("A")},
    });
    // StringMidShort reports its errors under the name 'StringMid'.
    expectErrors({
        {"StringLeft(1, 1)", "invalid argument 1 to 'StringLeft': expected a string"},
        {"StringLeft(1, \"x\")", "invalid argument 1 to 'StringLeft': expected a string"},
        {"StringLeft(\"a\", \"1\")", "invalid argument 2 to 'StringLeft': expected an int"},
        {"StringRight(void, 1)", "invalid argument 1 to 'StringRight': expected a string"},
        {"StringRight(\"a\", 2147483648)", "invalid argument 2 to 'StringRight': expected an int"},
        {"StringMid({}, 1, 1)", "invalid argument 1 to 'StringMid': expected a string"},
        {"StringMid(\"a\", void, 1)", "invalid argument 2 to 'StringMid': expected an int"},
        {"StringMid(\"a\", 1, \"1\")", "invalid argument 3 to 'StringMid': expected an int"},
        {"StringMidShort(1, 1)", "invalid argument 1 to 'StringMid': expected a string"},
        {"StringMidShort(\"a\", [])", "invalid argument 2 to 'StringMid': expected an int"},
    });
}

}  // namespace
