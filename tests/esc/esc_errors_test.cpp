// Script errors and limits, and the embedding side: natives, replacement of
// definitions, calls from the host. A fault must come back as a ScriptError;
// nothing a script does may crash or hang the process.
#include "EscTestHarness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <initializer_list>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace {

namespace esc = zelkor::esc;
using esc::Value;
using namespace zelkor::esc::test;


// Default per-call operation budget, large enough that only scripts meant to loop forever run out.
constexpr int64_t kOps = 10'000'000;

// Scans and runs "main"; a fault from either step reaches the caller.
Value runScript(esc::Context &cx, std::string_view script, int64_t opLimit = kOps)
{
    // When no global main exists, the void Value is called, which Context::call rejects with a
    // ScriptError (see HostCalls).
    cx.scan(script);
    const Value *main = cx.global("main");
    return cx.call(main ? *main : Value(), {}, opLimit);
}

Value runScript(std::string_view script, int64_t opLimit = kOps)
{
    // A fresh context with the standard library for each run, so no globals carry over from one
    // script to the next.
    esc::Context cx;
    esc::registerStdLib(cx);
    return runScript(cx, script, opLimit);
}

std::string body(std::string_view statements) { return "main() {\n" + std::string(statements) + "\n}\n"; }

// The message of the error the script raises, or a failure when it raises none.
std::string errorOf(std::string_view script, int64_t opLimit = kOps)
{
    // Returns the message on a ScriptError. A normal result or any other exception records a
    // failure and yields an empty string, which callers that compare the text then also reject.
    try {
        Value got = runScript(script, opLimit);
        ADD_FAILURE() << "no error; result " << show(got);
    } catch (const esc::ScriptError &e) {
        // Every script error must carry some text.
        EXPECT_FALSE(e.message.empty());
        return e.message;
    } catch (const std::exception &e) {
        ADD_FAILURE() << "not a script error: " << e.what();
    }
    return {};
}

void expectRaises(std::initializer_list<const char *> bodies)
{
    for (const char *b : bodies) {
        SCOPED_TRACE(b);
        // The message is ignored here; any ScriptError counts.
        errorOf(body(b));
    }
}

TEST(EscParseErrors, NameTheLine)
{
    const std::pair<const char *, int> cases[] = {
        {"main() {\n  x = 1;\n  x = ;\n}\n", 3},
        {"main() {\n  return 1;\n}\n\nf() {\n\n  y = (1 + ;\n}\n", 7},
        {"main() { }\n\n\n42;\nother() { }\n", 4},
        {"// a comment\n/* and\n another */\nmain() { }\nx = 1;\n", 5},
        {"a() {}\nb() {}\nc() {}\nd() {}\ne() {}\nf() {}\ng() {}\nh() {}\ni() {}\nj() {}\nk() {}\nl() {}\n"
         "m() {}\nn() {}\no() {}\np() {}\nq(  {}\n",
         17},
    };
    for (const auto &[script, line] : cases) {
        SCOPED_TRACE(script);
        esc::Context cx;
        try {
            // Scanning alone must fail; nothing is run.
            cx.scan(script);
            ADD_FAILURE() << "scanned without error";
        } catch (const esc::ScriptError &e) {
            // Only checks that the line number appears somewhere in the message.
            EXPECT_NE(e.message.find(std::to_string(line)), std::string::npos) << e.message;
        }
    }
}

TEST(EscParseErrors, RejectedText)
{
    // Each must fail either to scan or to run main. errorOf accepts both, since it scans and calls
    // in one step.
    const char *scripts[] = {
        "x = 1;",
        "42",
        "main() { return 1; } junk",
        "main() { }}",
        "main() {",
        "main( { }",
        "main() { return 1 }",
        "main() { x = ; }",
        "main() { x = (1 + 2; }",
        "main() { x = [1, 2; }",
        "main() { s = \"unterminated; }",
        "main() { /* unterminated",
        "main() { c = 'AB'; }",
        "main() { c = ''; }",
        "main() { if 1 return 2; }",
        "main() { 1 = 2; }",
        "main() { 1[0] = 2; }",
        "main() { \"ab\"[0].x = 2; }",
        "main() { for (1 in [2]) ; }",
        "main() { ++5; }",
        "main() { x = @(a { }; }",
        "main() { for (i in) { } }",
        "main() { #(x) { } }",
        "main() { x = 1 +; }",
        "main() { x = .; }",
        "main() { x = 0x; }",
        "main() { x = 1 ? 2; }",
        "main() { x = @; }",
        "main() \x01 { }",
    };
    for (const char *script : scripts) {
        SCOPED_TRACE(script);
        errorOf(script);
    }
}

TEST(EscParseErrors, BreakAndContinueOutsideALoop)
{
    // Bodies of lambdas (@) and nested functions (#) do not count as inside the surrounding loop.
    // A switch allows break but not continue.
    const std::pair<const char *, const char *> cases[] = {
        {"main() {\n  x = 1;\n  break;\n}\n", "line 3: "},
        {"main() {\n\n  continue;\n}\n", "line 3: "},
        {"main() { if (1) { break; } }", "line 1: "},
        {"main() {\n switch (1) { case 1: continue; } }", "line 2: "},
        {"main() { while (1) { f = @() { break; }; } }", "line 1: "},
        {"main() { for (;;) { #g() { continue; } } }", "line 1: "},
    };
    for (const auto &[script, line] : cases) {
        SCOPED_TRACE(script);
        esc::Context cx;
        try {
            cx.scan(script);
            ADD_FAILURE() << "scanned without error";
        } catch (const esc::ScriptError &e) {
            // rfind at position 0 is a prefix test: the message must start with "line N: ".
            EXPECT_EQ(e.message.rfind(line, 0), 0u) << e.message;
            // The message must also name the keyword that the script misuses.
            EXPECT_NE(e.message.find(std::strstr(script, "break") ? "break" : "continue"), std::string::npos)
                << e.message;
        }
    }
    // inside loops, and break inside a switch, stay legal
    esc::Context cx;
    // continue inside a switch is legal when a loop encloses the switch, as with the do loop here.
    EXPECT_NO_THROW(cx.scan("f(v) { switch (v) { case 1: break; } while (1) { if (v) break; else continue; }"
                            " do { switch (v) { default: continue; } } while (0); for (i in [1]) break; }"));
}

TEST(EscParseErrors, CommentsAndSpaceAreAccepted)
{
    // Comments may stand between any tokens, even inside the parameter list.
    Value got = runScript("// leading\n  /* block */ main( /* in */ ) // trailing\n { return 1; } /* end */\n\t\n");
    EXPECT_TRUE(got == Value(1));
    esc::Context cx;
    // A script with no definitions at all scans without error.
    EXPECT_NO_THROW(cx.scan(""));
    EXPECT_NO_THROW(cx.scan("  // only\n /* comments */ \n"));
}

TEST(EscRuntimeErrors, TypeErrors)
{
    // Arithmetic, bitwise and shift operators need numbers on both sides; + also joins two
    // strings, as HostCalls shows. Indexing, member access and slicing need a value of a fitting
    // kind. Literal and variable operands are both covered.
    expectRaises({
        "return \"a\" - 1;",
        "return 1 + {};",
        "return 1 + [1];",
        "return [1] * [2];",
        "return {} * 2;",
        "return -[1];",
        "return ~\"a\";",
        "return {} % 2;",
        "return 5 & [1];",
        "return 1 << [1];",
        "x = void; x += 2;",
        "x = [2]; x += 1;",
        "x = 1; y = {}; return x + y;",
        "x = \"a\"; return -x;",
        "x = \"a\"; y = 1; return x - y;",
        "x = {}; y = 2; return x % y;",
        "a = \"x\"; a++;",
        "x = 5; return x[0];",
        "x = 5; x[0] = 1;",
        "x = 5; return x.f;",
        "x = 5; x.f = 1;",
        "x = [1]; return x.f;",
        "x = [1]; return x[\"a\"];",
        "x = 5; return x[0:1];",
        "m = {}; return m[0:1];",
    });
}

TEST(EscRuntimeErrors, IndexOutOfRange)
{
    // Negative positions count from the end, so [1, 2] accepts -1 and -2 but not -3. Both slice
    // forms, a[from:to] and a[from, n], are covered. 9.2e18 lies just under 2^63, so adding a
    // length to it as a 64-bit integer would overflow.
    const char *bodies[] = {
        "a = [1, 2]; return a[2];",
        "a = [1, 2]; return a[-3];",
        "return [][0];",
        "a = []; return a[-1];",
        "s = \"abc\"; return s[3];",
        "a = [1]; a[-2] = 5;",
        "a = [[1]]; return a[0][1];",
        // huge positions must not overflow the position arithmetic
        "a = [1, 2]; return a[1e300];",
        "a = [1, 2]; return a[-1e70:];",
        "a = [1, 2]; return a[1e70:];",
        "a = [1, 2]; return a[0:-1e70];",
        "a = [1, 2]; return a[0, 1e70];",
        "a = [1, 2]; return a[-9.2e18:2];",
        "a = [1, 2]; return a[1, 9.2e18];",
        "a = [1, 2]; a[-1e70:] = [3];",
        "a = [1, 2]; a[1, -9.2e18] = [3];",
    };
    for (const char *b : bodies) {
        SCOPED_TRACE(b);
        std::string msg = errorOf(body(b));
        // Either word in the message is enough.
        EXPECT_TRUE(msg.find("index") != std::string::npos || msg.find("range") != std::string::npos) << msg;
    }
}

TEST(EscRuntimeErrors, HugeSizes)
{
    // an error of some kind, not an attempt to allocate or a wrapped size
    expectRaises({
        "a = []; a[1e70] = 1;",
        "a = []; a[9.2e18] = 1;",
        "return [1] * 1e70;",
        "return 9.2e18 * \"ab\";",
    });
    // mid may clamp or raise; either way it must stay within the text
    for (const char *b : {"return mid(\"abc\", 1e70, 1e70);", "return mid(\"abc\", -9.2e18, 9.2e18);",
                          "return mid(\"abc\", 1, 9.2e18);"}) {
        SCOPED_TRACE(b);
        try {
            Value got = runScript(body(b));
            // A clamped result may hold at most the three characters of "abc"; mid's result is
            // checked as an array.
            EXPECT_TRUE(got.isArray() && got.items().size() <= 3) << show(got);
        } catch (const esc::ScriptError &) {
        }
    }
}

TEST(EscRuntimeErrors, CallsOfNonLambdas)
{
    // Covers numbers, arrays and maps called directly, an unknown name, a missing or non-lambda
    // map member, and an unset global read with the ':' prefix.
    expectRaises({
        "x = 5; return x();",
        "f = [1]; f(1);",
        "f = {}; f();",
        "return undefinedFunction();",
        "m = {\"f\": 1}; m.f();",
        "m = {}; m.nothing();",
        "return :nothing();",
    });
}

// A local that holds a value other than a lambda is not skipped over in
// favour of a global of the same name.
TEST(EscRuntimeErrors, CallOfALocalNonLambda)
{
    // count, len and sqrt are standard-library functions. A local or parameter of that name that
    // holds a non-lambda still wins the lookup.
    const char *bodies[] = {
        "count = 3; return count([1, 2]);",
        "len = [1]; return len([1, 2]);",
        "#f(sqrt) { return sqrt(4); } return f(2);",
        "sqrt = {\"a\": 1}; return sqrt(4);",
    };
    for (const char *b : bodies) {
        SCOPED_TRACE(b);
        std::string message = errorOf(body(b));
        EXPECT_NE(message.find("call of a non-lambda"), std::string::npos) << message;
    }
}

TEST(EscRuntimeErrors, WrongArgumentCount)
{
    // A parameter with a default may be left out, but the total still has an upper bound. ...
    // requires at least the named parameters. Standard-library natives are checked the same way.
    expectRaises({
        "#f(a, b) { } f(1);",
        "#f(a, b) { } f(1, 2, 3);",
        "#f() { } f(1);",
        "#g(a, b = 1) { } g();",
        "#g(a, b = 1) { } g(1, 2, 3);",
        "#h(a, ...) { } h();",
        "f = @(x) { return x; }; f();",
        "return sin();",
        "return pow(1);",
        "return count(1, 2);",
    });
    // Top-level functions called from main are checked as well as nested ones.
    EXPECT_FALSE(errorOf("f(a) { } main() { f(); }").empty());
    EXPECT_FALSE(errorOf("f(a) { } main() { f(1, 2); }").empty());
}

TEST(EscRuntimeErrors, DivideByZero)
{
    // The message is exactly "divide by zero", with no line prefix. This holds whether the zero is
    // a literal, a variable, an array element, or reached through ?: once its branch is taken.
    const char *bodies[] = {
        "return 1 / 0;", "return 1 % 0;", "return 0 / 0;", "x = 5; x /= 0;", "x = 5; x %= 0;",
        "return 5 % 0.5;",  // % works on truncated values: 0.5 is 0
        "z = [0]; return 3 / z[0];",
        "x = 1; y = 0; return x / y;", "x = 1; y = 0.5; return x % y;", "x = 1; y = 0; return 2 + (x < 2 ? x / y : 0);",
    };
    for (const char *b : bodies) {
        SCOPED_TRACE(b);
        EXPECT_EQ(errorOf(body(b)), "divide by zero");
    }
}

TEST(EscLimits, OperationLimit)
{
    const char *bodies[] = {
        "while (1) { }",
        "for (;;);",
        "do ; while (1);",
        "x = 0; while (1) x++;",
        "#f() { while (1) { } } f();",
        "a = []; for (i = 0; ; i++) a[] = i;",
    };
    for (const char *b : bodies) {
        SCOPED_TRACE(b);
        // With a budget of 10000, every endless loop ends with the same fixed message.
        EXPECT_EQ(errorOf(body(b), 10000), "out of operations limit - considered frozen");
    }
    // The budget covers nested calls, not only the outer function's own nodes.
    EXPECT_EQ(errorOf("spin() { while (1) { } } main() { spin(); }", 1000),
              "out of operations limit - considered frozen");

    // the budget belongs to one call: each call starts afresh
    esc::Context cx;
    esc::registerStdLib(cx);
    // The sum 0 + 1 + ... + 999 is 499500.
    cx.scan("main() { s = 0; for (i = 0; i < 1000; i++) s += i; return s; }");
    // Five calls succeed, each within 100000 operations, so counts do not add up across calls.
    for (int k = 0; k < 5; ++k)
        EXPECT_TRUE(cx.call(*cx.global("main"), {}, 100000) == Value(499500));
    // ...and a call that ran out leaves the next one unaffected
    cx.scan("spin() { while (1) { } }");
    // Running out throws but leaves the context fit for the next call.
    EXPECT_THROW(cx.call(*cx.global("spin"), {}, 1000), esc::ScriptError);
    EXPECT_TRUE(cx.call(*cx.global("main"), {}, 100000) == Value(499500));
}

// Every evaluated node counts one operation, an expression statement and a
// function's body one more each; a call stops as frozen once the count
// passes the limit. The counts below are worked out by hand; each script
// runs through with exactly its count as the limit and is frozen one below.
TEST(EscLimits, OperationCountPerNode)
{
    const std::string frozen = "out of operations limit - considered frozen";
    struct Case {
        const char *script;
        int64_t count;
        const char *error;  // what the script raises when not frozen, or null
    } cases[] = {
        // body 1, s = 0: 3, for: 1 + init 2 + 3 x (test 3 + s += i: 3 + i++ 1) + last test 3, return 2
        {"main() { s = 0; for (i = 0; i < 3; i++) s += i; return s; }", 33, nullptr},
        {"main() { x = 2; y = 3; return x * y + 1 - -x; }", 16, nullptr},
        // && and || count the right side only when they evaluate it
        {"main() { x = 0; y = 3; return (x && y) + (y || x) + (x ? y : 2) + !x + ~y; }", 23, nullptr},
        {"main() { x = 0; y = 3; return (y && x) + (x || y) + (y ? y : 2); }", 19, nullptr},
        {"main() { x = 1; y = 2; z = x << 3 | y >> 1 ^ x & y; return z % 5 <= 3 != 1 >= 0; }", 30, nullptr},
        {"main() { x = 5; x -= 2; x *= 3; x /= 2; x %= 4; x = x + 1; x++; --x; return x; }", 27, nullptr},
        {"main() { i = 0; while (i < 4) i++; do i--; while (i > 0); return i; }", 51, nullptr},
        {"main() { x = 3; if (x > 2) return x; return 0; }", 10, nullptr},
        {"main() { x = 3; if (x < 2) return x; else if (x == 3) return x * 2; return 0; }", 16, nullptr},
        {"main() { s = 0; for (i in [1, 2, 3]) { s += i; if (s > 100) break; else continue; } return s; }", 38,
         nullptr},
        // calls: the call node, its arguments, the callee's body
        {"g() { return 7; } main() { return g() + g(); }", 11, nullptr},
        {"main() { #h(q) { return q + 1; } return h(2) * h(3); }", 18, nullptr},
        // f(n) for n < 2 takes 7, above 15 and its calls: f(5) makes 7 of each kind and 8 of the first
        {"f(n) { if (n < 2) return n; return f(n - 1) + f(n - 2); } main() { return f(5); }", 165, nullptr},
        {"main() { a = [1, 2]; a[0] += 3; a[1]++; return a[0] + a[1]; }", 21, nullptr},
        // an error after all its operands were counted
        {"main() { x = 1; return x / 0; }", 8, "divide by zero"},
        {"main() { x = 5; x %= 0; }", 7, "divide by zero"},
        {"main() { x = \"a\"; x += 1; }", 7, "line 1: number expected for '+'"},
        {"main() { x = [1]; y = 2; return x + y; }", 12, "line 1: number expected for '+'"},
        {"f(a, b) { return a - b; } main() { x = 4; return f(x * 2, x) + f(\"a\", 1); }", 24,
         "line 1: number expected for '-'"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.script);
        // Empty text for a run that returns, otherwise the message raised.
        auto outcome = [&](int64_t limit) -> std::string {
            try {
                runScript(c.script, limit);
                return "";
            } catch (const esc::ScriptError &e) {
                return e.message;
            }
        };
        // Worked case: "x = 2; y = 3; return x * y + 1 - -x;" costs 16 in all. That is body 1,
        // each assignment statement 3, return 1, and 8 nodes for -, +, *, x, y, 1, unary - and x.
        EXPECT_EQ(outcome(c.count), c.error ? c.error : "");
        // One below the exact count must be frozen. For the erroring scripts this shows the error
        // comes only after every operand was counted.
        EXPECT_EQ(outcome(c.count - 1), frozen);
    }
}

TEST(EscLimits, StopFlagEndsTheRunningCall)
{
    const std::string frozen = "out of operations limit - considered frozen";
    esc::Context cx;
    std::atomic<bool> stop{false};
    // Stop sets the flag from inside the running script.
    cx.registerNative("Stop()", [&](esc::NativeCall &) {
        stop = true;
        return Value();
    });
    // Asked reports what the context sees through stopRequested, as 1 or 0.
    cx.registerNative("Asked()", [](esc::NativeCall &c) { return Value(c.context.stopRequested() ? 1 : 0); });
    cx.scan("spin() { for (i = 0; ; i++) { :n = i; if (i == 100) Stop(); } }"
            "asked() { a = Asked(); Stop(); return [a, Asked()]; }"
            "sum() { s = 0; for (i = 0; i < 5000; i++) s += i; return s; }");
    auto errorOfCall = [&](const char *name) -> std::string {
        try {
            // A limit of 2^40 operations is out of reach here, so only the stop flag can end these
            // calls as frozen.
            cx.call(*cx.global(name), {}, int64_t(1) << 40);
        } catch (const esc::ScriptError &e) {
            return e.message;
        }
        return "no error";
    };

    // without a flag attached, setting it changes nothing
    EXPECT_EQ(errorOfCall("sum"), "no error");
    // Attaching a false flag lets the call run to 0 + ... + 4999 = 12497500.
    cx.setStopFlag(&stop);
    EXPECT_TRUE(cx.call(*cx.global("sum"), {}, kOps) == Value(12497500));

    // the flag turning true mid-call stops the call soon after
    EXPECT_EQ(errorOfCall("spin"), frozen);
    // :n is written on each turn, so it tells how far the loop got after Stop() at i == 100.
    const Value *n = cx.global("n");
    ASSERT_TRUE(n && n->isNumber());
    // The stop took effect at 100 or later and within 1024 further turns.
    EXPECT_GE(n->number(), 100);
    EXPECT_LT(n->number(), 100 + 1024);

    // a flag already true stops the next call at once; natives can see it
    EXPECT_EQ(errorOfCall("sum"), frozen);
    // The flag is still true from spin, so sum failed at once and stopRequested reports it.
    EXPECT_TRUE(cx.stopRequested());
    stop = false;
    EXPECT_FALSE(cx.stopRequested());
    // asked() reads 0, sets the flag and reads 1 in the same call, and the call still returns its
    // array.
    Value seen = cx.call(*cx.global("asked"), {}, kOps);
    EXPECT_TRUE(seen == arr({Value(0), Value(1)})) << show(seen);

    // detached again: a true flag no longer matters
    cx.setStopFlag(nullptr);
    // With no flag attached, stopRequested is false even though stop is still true.
    EXPECT_FALSE(cx.stopRequested());
    EXPECT_TRUE(cx.call(*cx.global("sum"), {}, kOps) == Value(12497500));

    // set from another thread while the script runs
    stop = false;
    cx.setStopFlag(&stop);
    std::atomic<bool> started{false};
    cx.registerNative("Started()", [&](esc::NativeCall &) {
        started = true;
        return Value();
    });
    cx.scan("forever() { Started(); while (1) { } }");
    // The host thread waits until the script has started, so the stop lands inside the endless
    // loop and not before the call.
    std::thread host([&] {
        while (!started)
            std::this_thread::yield();
        stop = true;
    });
    EXPECT_EQ(errorOfCall("forever"), frozen);
    host.join();
}

TEST(EscLimits, DeepRecursionIsAStackOverflow)
{
    // Each script recurses without end. The billion-operation budget makes call depth run out
    // before the operation count, with the bare message "stack overflow".
    const char *scripts[] = {
        "f(n) { return f(n + 1); } main() { return f(0); }",
        "f(n) { return 1 + f(n + 1); } main() { return f(0); }",
        "a(n) { return b(n); } b(n) { return a(n); } main() { return a(0); }",
        "main() { o = {\"m\": @() { return .m(); }}; return o.m(); }",
        "main() { #:g() { return g(); } return g(); }",
    };
    for (const char *script : scripts) {
        SCOPED_TRACE(script);
        EXPECT_EQ(errorOf(script, 1'000'000'000), "stack overflow");
    }

    // moderate recursion works, also after an overflow in the same context
    esc::Context cx;
    cx.scan("down(n) { if (n == 0) return 0; return 1 + down(n - 1); } loop(n) { return loop(n); }");
    // down(100) gives 100 both before and after an overflow in the same context.
    EXPECT_TRUE(cx.call(*cx.global("down"), {Value(100)}, kOps) == Value(100));
    EXPECT_THROW(cx.call(*cx.global("loop"), {Value(0)}, 1'000'000'000), esc::ScriptError);
    EXPECT_TRUE(cx.call(*cx.global("down"), {Value(100)}, kOps) == Value(100));
}

std::string repeat(std::string_view s, int n)
{
    std::string out;
    // Reserving the full size up front avoids repeated growth for the 100000-fold strings below.
    out.reserve(s.size() * size_t(n));
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

TEST(EscLimits, DeeplyNestedSourceIsAStackOverflow)
{
    // 100000 levels of each nesting form: parentheses, blocks, unary minus and !, array and map
    // literals, if, while, ?: and lambdas.
    const int n = 100000;
    const std::string scripts[] = {
        body("return " + repeat("(", n) + "1" + repeat(")", n) + ";"),
        body(repeat("{", n) + repeat("}", n)),
        body("return " + repeat("- ", n) + "1;"),
        body("return " + repeat("!", n) + "1;"),
        body("return " + repeat("[", n) + repeat("]", n) + ";"),
        body("x = " + repeat("{1: ", n) + "1" + repeat("}", n) + ";"),
        body(repeat("if (1) ", n) + "x = 1;"),
        body(repeat("while (0) ", n) + ";"),
        body("return " + repeat("1 ? ", n) + "1" + repeat(" : 0", n) + ";"),
        body("return " + repeat("@() { return ", n) + "1" + repeat("; }", n) + ";"),
    };
    for (const std::string &script : scripts) {
        SCOPED_TRACE(script.substr(0, 40));
        esc::Context cx;
        try {
            runScript(cx, script);
            ADD_FAILURE() << "no error";
        } catch (const esc::ScriptError &e) {
            // Found while parsing: a parse error, which names the line.
            EXPECT_TRUE(e.message.ends_with(": stack overflow")) << e.message;
        }
    }

    // modest nesting is fine
    EXPECT_TRUE(runScript(body("return " + repeat("(", 50) + "1" + repeat(")", 50) + ";")) == Value(1));
    // 50 levels of parentheses or of blocks still run normally.
    EXPECT_TRUE(runScript(body(repeat("{", 50) + "return 2;" + repeat("}", 50))) == Value(2));
}

TEST(EscLimits, LongButFlatSourceRuns)
{
    // many statements are not nesting
    EXPECT_TRUE(runScript(body("x = 0;" + repeat(" x += 1;", 100000) + " return x;")) == Value(100000));
    // An array literal of 50001 elements is flat as well, so count gives 50001.
    EXPECT_TRUE(runScript(body("a = [" + repeat("1, ", 50000) + "1]; return count(a);")) == Value(50001));
}

// Runs `script` in a child process; 0 when it gives `want` or raises
// "stack overflow", 3 for another outcome, a signal when it crashes.
void expectValueOrOverflow(const std::string &script, const Value &want)
{
    SCOPED_TRACE(script.substr(0, 60));
    // The block runs in a child process. Exit code 0 passes, and 3 marks a wrong value or another
    // error. A crash shows as a signal, which ExitedWithCode(0) rejects. The empty pattern accepts
    // any standard error text.
    EXPECT_EXIT(
        {
            int code = 3;
            try {
                code = runScript(script, 1'000'000'000) == want ? 0 : 3;
            } catch (const esc::ScriptError &e) {
                // Both overflow forms are accepted: the bare one from a call and the one with a
                // line prefix from parsing.
                code = e.message == "stack overflow" || e.message.ends_with(": stack overflow") ? 0 : 3;
            }
            std::exit(code);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(EscLimits, LongOperatorChainsDoNotCrash)
{
    // The threadsafe style starts the child by re-running the test binary up to this test instead
    // of forking the current process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // 100000 operators in one chain: 1 + 1 ... gives 100001 when the depth is handled, otherwise a
    // stack overflow error.
    expectValueOrOverflow(body("return 1" + repeat(" + 1", 100000) + ";"), Value(100001));
    expectValueOrOverflow(body("return 0" + repeat(" || 0", 100000) + ";"), Value(0));
    expectValueOrOverflow(body("return 1" + repeat(" * 1", 100000) + ";"), Value(1));
    // Chained assignment and repeated slicing build equally long chains; every slice [0:1] of [1]
    // is [1].
    expectValueOrOverflow(body("a = 0; return a" + repeat(" = a", 100000) + ";"), Value(0));
    expectValueOrOverflow(body("a = [1]; return a" + repeat("[0:1]", 100000) + ";"), Value::array({Value(1)}));
}

TEST(EscLimits, DeeplyNestedValuesDoNotCrash)
{
    // Values built to great depth at run time: dropping, comparing, hashing
    // and sorting them must not run the native stack out. Run in a child so a
    // crash is reported instead of ending the test program.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Each loop nests a million levels. The scripts then drop the result, compare it, use it as a
    // map key, or sort it.
    const char *bodies[] = {
        "a = []; for (i = 0; i < 1000000; i++) a = [a]; return 1;",
        "m = {}; for (i = 0; i < 1000000; i++) m = {\"k\": m}; return 1;",
        "a = []; b = []; for (i = 0; i < 1000000; i++) { a = [a]; b = [b]; } return a == b;",
        "a = []; for (i = 0; i < 1000000; i++) a = [a]; m = {}; m[a] = 1; return m[a];",
        "a = []; for (i = 0; i < 1000000; i++) a = [a]; return count(sort([a, a, []]));",
    };
    for (const char *b : bodies) {
        SCOPED_TRACE(b);
        EXPECT_EXIT(
            {
                try {
                    // Script errors are tolerated; only a crash or an abnormal exit fails.
                    runScript(body(b), 1'000'000'000);
                } catch (const esc::ScriptError &) {
                }
                std::exit(0);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

TEST(EscNatives, ArgumentCountIsCheckedBeforeTheNativeRuns)
{
    esc::Context cx;
    int calls = 0;
    std::vector<Value> seen;
    // Probe declares two parameters in its signature text, which the arity check goes by. It
    // records how often it runs and what it got.
    cx.registerNative("Probe(a, b)", [&](esc::NativeCall &c) {
        ++calls;
        seen = c.args;
        return Value(int64_t(c.args.size()));
    });
    // Many takes at least one argument and any number more.
    cx.registerNative("Many(first, ...)", [](esc::NativeCall &c) { return Value(int64_t(c.args.size())); });
    cx.scan("one() { return Probe(1); } three() { return Probe(1, 2, 3); } none() { return Probe(); }"
            "two() { return Probe(1, \"x\"); } manyNone() { return Many(); } manyThree() { return Many(1, 2, 3); }");
    for (const char *name : {"one", "three", "none", "manyNone"}) {
        SCOPED_TRACE(name);
        EXPECT_THROW(cx.call(*cx.global(name), {}, kOps), esc::ScriptError);
    }
    // None of the four bad calls reached the native body.
    EXPECT_EQ(calls, 0);

    Value got = cx.call(*cx.global("two"), {}, kOps);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(got == Value(2)) << show(got);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(seen[0] == Value(1));
    EXPECT_TRUE(seen[1] == str("x"));
    // The variadic native gets all three arguments.
    EXPECT_TRUE(cx.call(*cx.global("manyThree"), {}, kOps) == Value(3));

    // the host calling the native directly goes through the same check
    EXPECT_THROW(cx.call(*cx.global("Probe"), {Value(1)}, kOps), esc::ScriptError);
    EXPECT_EQ(calls, 1);
}

TEST(EscNatives, MethodCallPassesTheInstance)
{
    esc::Context cx;
    // self is set only for a call through a member; Tag then reads the instance's tag entry.
    cx.registerNative("Tag()", [](esc::NativeCall &c) {
        if (!c.self || !c.self->isMap())
            return Value();
        const Value *tag = c.self->get(str("tag"));
        return tag ? *tag : Value();
    });
    // :Tag stores the global native as a map entry, so o.f() calls Tag with o as self. The plain
    // Tag() has no self and returns void.
    cx.scan("main() { o = {\"tag\": 7, \"f\": :Tag}; return [o.f(), Tag()]; }");
    Value got = cx.call(*cx.global("main"), {}, kOps);
    ASSERT_TRUE(got.isArray()) << show(got);
    ASSERT_EQ(got.items().size(), 2u);
    EXPECT_TRUE(got.items()[0] == Value(7)) << show(got);
    EXPECT_TRUE(got.items()[1].isVoid()) << show(got);
}

TEST(EscNatives, RaisedErrorsReachTheHostUnchanged)
{
    esc::Context cx;
    // raise throws a ScriptError carrying the given text, so the lambda needs no return.
    cx.registerNative("Fail(message)", [](esc::NativeCall &c) -> Value { esc::raise(c.arg(0).text()); });
    cx.scan("main() { Fail(\"serial port closed (42)\"); return 1; }"
            "inner() { Fail(\"deep\"); } outer() { x = [inner()]; return x; }"
            "ok() { return 5; }");
    try {
        cx.call(*cx.global("main"), {}, kOps);
        ADD_FAILURE() << "no error";
    } catch (const esc::ScriptError &e) {
        // The text comes back exactly as the native raised it, with no line prefix added.
        EXPECT_EQ(e.message, "serial port closed (42)");
    }
    try {
        // The error also passes unchanged through a call nested inside an array literal.
        cx.call(*cx.global("outer"), {}, kOps);
        ADD_FAILURE() << "no error";
    } catch (const esc::ScriptError &e) {
        EXPECT_EQ(e.message, "deep");
    }
    // The context stays usable after a native's error.
    EXPECT_TRUE(cx.call(*cx.global("ok"), {}, kOps) == Value(5));
}

TEST(EscEmbedding, LaterDefinitionsReplaceEarlierOnes)
{
    esc::Context cx;
    int nativeCalls = 0;
    cx.registerNative("f()", [&](esc::NativeCall &) {
        ++nativeCalls;
        return Value(7);
    });
    // A script definition of f replaces the native f, and of two definitions in one scan the
    // second wins.
    cx.scan("f() { return 1; } f() { return 2; } main() { return f(); }");
    EXPECT_TRUE(cx.call(*cx.global("main"), {}, kOps) == Value(2));
    cx.scan("f() { return 3; }");
    // main looks f up when it runs, so the rescanned f is the one called.
    EXPECT_TRUE(cx.call(*cx.global("main"), {}, kOps) == Value(3));
    EXPECT_TRUE(cx.call(*cx.global("f"), {}, kOps) == Value(3));
    // The native was never reached.
    EXPECT_EQ(nativeCalls, 0);

    // a failed scan leaves a usable context behind
    EXPECT_THROW(cx.scan("g() { return ; ; } }"), esc::ScriptError);
    EXPECT_TRUE(cx.call(*cx.global("main"), {}, kOps) == Value(3));
}

// A function whose global is replaced while it runs (by the script or by a
// native through the host's interface) runs to its end; the next call finds
// the new one.
TEST(EscEmbedding, FunctionsReplacedWhileTheyRun)
{
    esc::Context cx;
    esc::registerStdLib(cx);
    cx.registerNative("Rescan()", [](esc::NativeCall &c) {
        c.context.scan("f() { return 9; }");
        return Value();
    });
    cx.registerNative("Clear()", [](esc::NativeCall &c) {
        c.context.setGlobal("f", Value());
        return Value();
    });
    // f is scanned on its own: nothing but its global keeps its syntax tree.
    struct Case {
        const char *f, *main;
        Value want;
    } cases[] = {
        {"f(n) { #:f(n) { return 100; } return n > 0 ? f(n - 1) + 1 : 0; }", "main() { return f(3); }", 101},
        {"f() { :f = 0; x = [1, 2]; return count(x) * 3; }", "main() { a = f(); return [a, :f]; }", arr({6, 0})},
        {"f() { Rescan(); y = 1; return y + 1; }", "main() { return [f(), f()]; }", arr({2, 9})},
        {"f() { Clear(); y = 2; return y * 2; }", "main() { return [f(), is_void(:f)]; }", arr({4, 1})},
    };
    // In the first case, f(3) calls the global f after the nested #:f replaced it, giving 100 + 1
    // = 101. In the third, the second f() finds the rescanned version returning 9. In the fourth,
    // Clear leaves :f void, so is_void gives 1.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.f);
        try {
            cx.scan(c.f);
            Value got = runScript(cx, c.main);
            EXPECT_TRUE(got == c.want) << "got " << show(got) << ", want " << show(c.want);
        } catch (const esc::ScriptError &e) {
            ADD_FAILURE() << "script error: " << e.message;
        }
    }

    // The set of globals itself cannot be replaced or shared while a call runs.
    cx.registerNative("Reset()", [](esc::NativeCall &c) {
        // resetGlobals and shareGlobals refuse to act from inside a running call.
        c.context.resetGlobals(nullptr);
        return Value();
    });
    cx.registerNative("Share()", [](esc::NativeCall &c) {
        c.context.shareGlobals();
        return Value();
    });
    for (auto [script, message] : {std::pair{"main() { Reset(); }", "globals cannot be replaced during a call"},
                                   std::pair{"main() { Share(); }", "globals cannot be shared during a call"}}) {
        try {
            runScript(cx, script);
            ADD_FAILURE() << "no error";
        } catch (const esc::ScriptError &e) {
            EXPECT_EQ(e.message, message);
        }
    }
}

TEST(EscEmbedding, HostCalls)
{
    esc::Context cx;
    esc::registerStdLib(cx);
    cx.scan("add(a, b) { return a + b; } get() { return :setting; } opt(a, b = 10) { return a * b; }");
    // 2 + 3.5 gives 5.5; + on two strings joins them.
    EXPECT_TRUE(cx.call(*cx.global("add"), {Value(2), Value(3.5)}, kOps) == Value(5.5));
    EXPECT_TRUE(cx.call(*cx.global("add"), {str("a"), str("b")}, kOps) == str("ab"));
    // b takes its default 10, so opt(4) is 40.
    EXPECT_TRUE(cx.call(*cx.global("opt"), {Value(4)}, kOps) == Value(40));
    EXPECT_THROW(cx.call(*cx.global("add"), {Value(1)}, kOps), esc::ScriptError);
    EXPECT_THROW(cx.call(*cx.global("add"), {}, kOps), esc::ScriptError);

    // global() returns null for a name never defined.
    EXPECT_EQ(cx.global("missing"), nullptr);
    // Reading an unset global with ':' yields void rather than an error.
    EXPECT_TRUE(cx.call(*cx.global("get"), {}, kOps).isVoid());
    cx.setGlobal("setting", str("on"));
    // get() sees the value the host set between calls.
    EXPECT_TRUE(cx.call(*cx.global("get"), {}, kOps) == str("on"));
    ASSERT_NE(cx.global("setting"), nullptr);
    EXPECT_TRUE(*cx.global("setting") == str("on"));

    // only lambdas can be called
    EXPECT_THROW(cx.call(Value(), {}, kOps), esc::ScriptError);
    // Void, numbers, strings, maps and a global holding a string are refused alike.
    EXPECT_THROW(cx.call(Value(3), {}, kOps), esc::ScriptError);
    EXPECT_THROW(cx.call(str("add"), {}, kOps), esc::ScriptError);
    EXPECT_THROW(cx.call(Value::map(), {}, kOps), esc::ScriptError);
    EXPECT_THROW(cx.call(*cx.global("setting"), {}, kOps), esc::ScriptError);
}

}  // namespace
