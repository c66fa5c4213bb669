// The standard library, function by function, and what it leaves alone.
#include "EscTestHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <set>
#include <string>
#include <string_view>
#include <utility>

namespace {

namespace esc = zelkor::esc;
using esc::Value;
using namespace zelkor::esc::test;


// Builds a fresh context with the standard library for every call, so no global set by one case
// can reach another. The body becomes the statements of a "main", which is called with an
// operation limit of ten million.
Value run(std::string_view body)
{
    esc::Context cx;
    esc::registerStdLib(cx);
    cx.scan("main() {\n" + std::string(body) + "\n}\n");
    const Value *main = cx.global("main");
    return cx.call(main ? *main : Value(), {}, 10'000'000);
}

// Evaluates one expression.
Value eval(std::string_view expr) { return run("return " + std::string(expr) + ";"); }

// One expression and the value it must evaluate to. Plain numbers convert to Value, as the tables
// show.
struct Case {
    const char *expr;
    Value want;
};

// Each case runs in its own context. SCOPED_TRACE tags any failure with the expression. A
// ScriptError becomes a test failure instead of ending the loop, so the remaining cases still run.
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

TEST(EscStdLib, KindTests)
{
    // Strings are arrays of character codes, so is_array("") is 1 although the array is empty. A
    // name that was never assigned, like never_set, reads as void.
    expectValues({
        {"is_number(1)", 1},
        {"is_number(0)", 1},
        {"is_number(\"1\")", 0},
        {"is_number(void)", 0},
        {"is_array(\"\")", 1},
        {"is_array([1])", 1},
        {"is_array({})", 0},
        {"is_array(3)", 0},
        {"is_map({})", 1},
        {"is_map({1: 2})", 1},
        {"is_map([])", 0},
        {"is_void(void)", 1},
        {"is_void(never_set)", 1},
        {"is_void(0)", 0},
        {"is_void([])", 0},
    });
}

TEST(EscStdLib, Conversions)
{
    // int truncates toward zero: -3.7 gives -3 and -0.9 gives 0. The to_string results fit ten
    // significant digits with trailing zeros dropped: 1234567890123 rounds to 1.234567890e+12,
    // shown as 1.23456789e+12. An array passes through to_string unchanged. Text that is not a
    // number, including "" and a lone "-", makes to_number return void.
    expectValues({
        {"int(3.7)", 3},
        {"int(-3.7)", -3},
        {"int(5)", 5},
        {"int(0.2)", 0},
        {"int(-0.9)", 0},
        {"int(1e12 + 0.5)", 1e12},
        {"to_string(3)", str("3")},
        {"to_string(0.25)", str("0.25")},
        {"to_string(-2.5)", str("-2.5")},
        {"to_string(1e20)", str("1e+20")},
        {"to_string(1 / 3)", str("0.3333333333")},
        {"to_string(1234567890123)", str("1.23456789e+12")},
        {"to_string(\"abc\")", str("abc")},
        {"to_string([65, 66])", arr({65, 66})},
        {"to_string(\"\")", Value::array()},
        {"to_number(\"42\")", 42},
        {"to_number(\"-1.5\")", -1.5},
        {"to_number(\"1e3\")", 1000},
        {"to_number(\"0.25\")", 0.25},
        {"to_number(\"abc\")", Value()},
        {"to_number(\"\")", Value()},
        {"to_number(\"-\")", Value()},
        {"to_number(to_string(1 / 3)) == 0.3333333333", 1},
    });
}

TEST(EscStdLib, CountsKeysValues)
{
    // count and len give 0 for void and 1 for a scalar. keys and values follow insertion order,
    // not sorted order, and string and number keys stand side by side.
    expectValues({
        {"count(void)", 0},
        {"count(5)", 1},
        {"count([1, 2, 3])", 3},
        {"count(\"\")", 0},
        {"count(\"abcd\")", 4},
        {"count({\"a\": 1, \"b\": 2})", 2},
        {"count({})", 0},
        {"len(void)", 0},
        {"len(5)", 1},
        {"len([[1, 2]])", 1},
        {"len({1: 1})", 1},
        {"keys({\"b\": 1, \"a\": 2, 3: 4})", arr({str("b"), str("a"), 3})},
        {"values({\"b\": 1, \"a\": 2, 3: 4})", arr({1, 2, 4})},
        {"keys({})", Value::array()},
        {"values({})", Value::array()},
    });
    // Whole bodies: writing an existing key keeps its place and new keys go to the end. Assigning
    // void removes the entry, so count drops from 3 to 2.
    const std::pair<const char *, Value> bodies[] = {
        {"m = {\"x\": 1, \"y\": 2}; m.x = 5; return [keys(m), values(m)];",
         arr({arr({str("x"), str("y")}), arr({5, 2})})},
        {"m = {}; m.z = 1; m.a = 2; m[0] = 3; return keys(m);", arr({str("z"), str("a"), 0})},
        {"m = {\"x\": 1, \"y\": 2, \"z\": 3}; m.y = void; return [keys(m), values(m), count(m)];",
         arr({arr({str("x"), str("z")}), arr({1, 3}), 2})},
    };
    // Handles errors like expectValues, but run() takes statements ending in a return rather than
    // a bare expression.
    for (const auto &[body, want] : bodies) {
        SCOPED_TRACE(body);
        try {
            Value got = run(body);
            EXPECT_TRUE(got == want) << "got " << show(got);
        } catch (const esc::ScriptError &e) {
            ADD_FAILURE() << "script error: " << e.message;
        }
    }
}

TEST(EscStdLib, ArrayFunctions)
{
    // mid takes a start and a length: mid("abcdef", 1, 3) starts at index 1 and takes three,
    // giving "bcd". sort places void before numbers and numbers before strings. order returns the
    // indices that would sort the input, so [30, 10, 20] gives [1, 2, 0]. The lambda case checks
    // that reading a through order(a) reproduces sort(a).
    expectValues({
        {"mid(\"abcdef\", 1, 3)", str("bcd")},
        {"mid([1, 2, 3], 0, 2)", arr({1, 2})},
        {"mid([1, 2, 3], 2, 1)", arr({3})},
        {"mid(\"abc\", 1, 0)", Value::array()},
        {"exists({\"a\": 1}, \"a\")", 1},
        {"exists({\"a\": 1}, \"b\")", 0},
        {"exists({\"a\": 0}, \"a\")", 1},
        {"exists({1: 2}, 1)", 1},
        {"exists({}, void)", 0},
        {"reverse([1, 2, 3])", arr({3, 2, 1})},
        {"reverse(\"abc\")", str("cba")},
        {"reverse([])", Value::array()},
        {"reverse([[1, 2], 3])", arr({3, arr({1, 2})})},
        {"sort([3, 1, 2])", arr({1, 2, 3})},
        {"sort([-1.5, 10, 2])", arr({-1.5, 2, 10})},
        {"sort([\"b\", \"a\", \"ab\"])", arr({str("a"), str("ab"), str("b")})},
        {"sort([2, void, \"b\", 1, \"a\"])", arr({Value(), 1, 2, str("a"), str("b")})},
        {"sort([])", Value::array()},
        {"order([30, 10, 20])", arr({1, 2, 0})},
        {"order([\"b\", \"c\", \"a\"])", arr({2, 0, 1})},
        {"order([])", Value::array()},
        {"(@(a) { p = order(a); s = []; for (i in p) s[] = a[p[i]]; return s == sort(a); })([5, 3, 9, 1, 7])", 1},
    });
    // reverse, sort and order return new arrays and leave their argument as it was.
    const std::pair<const char *, Value> bodies[] = {
        {"a = [1, 2]; r = reverse(a); return [a, r];", arr({arr({1, 2}), arr({2, 1})})},
        {"a = [2, 1]; s = sort(a); return [a, s];", arr({arr({2, 1}), arr({1, 2})})},
        {"a = [2, 1]; o = order(a); return a;", arr({2, 1})},
    };
    for (const auto &[body, want] : bodies) {
        SCOPED_TRACE(body);
        try {
            Value got = run(body);
            EXPECT_TRUE(got == want) << "got " << show(got);
        } catch (const esc::ScriptError &e) {
            ADD_FAILURE() << "script error: " << e.message;
        }
    }
}

TEST(EscStdLib, RandStaysInRange)
{
    // 2000 draws. Every one must be a whole number from 0 to 32767, and more than 100 distinct
    // values rule out a constant or very narrow output.
    Value got = run("r = []; for (i = 0; i < 2000; i++) r[] = rand(); return r;");
    ASSERT_TRUE(got.isArray());
    ASSERT_EQ(got.items().size(), 2000u);
    std::set<double> seen;
    for (const Value &v : got.items()) {
        ASSERT_TRUE(v.isNumber());
        double d = v.number();
        EXPECT_GE(d, 0);
        EXPECT_LE(d, 32767);
        EXPECT_EQ(d, std::trunc(d));
        seen.insert(d);
    }
    EXPECT_GT(seen.size(), 100u);
}

TEST(EscStdLib, SystemTime)
{
    // GetSysTime must return a map whose date and time fields are whole numbers.
    Value t = eval("GetSysTime()");
    ASSERT_TRUE(t.isMap()) << show(t);
    // Inclusive bounds per field; second allows 60 so that a leap second passes.
    const std::pair<const char *, std::pair<int, int>> fields[] = {
        {"year", {2000, 2200}}, {"month", {1, 12}},  {"day", {1, 31}},
        {"hour", {0, 23}},      {"minute", {0, 59}}, {"second", {0, 60}},
    };
    for (const auto &[name, range] : fields) {
        const Value *v = t.get(str(name));
        ASSERT_NE(v, nullptr) << name;
        ASSERT_TRUE(v->isNumber()) << name;
        EXPECT_GE(v->number(), range.first) << name;
        EXPECT_LE(v->number(), range.second) << name;
        EXPECT_EQ(v->number(), std::trunc(v->number())) << name;
    }

    // IsDate checks the day against the month and leap years: 2024-02-29 is valid, 2023-02-29 is
    // not. Both predicates give 0 for an empty map and for a non-map.
    expectValues({
        {"IsDate(GetSysTime())", 1},
        {"IsTime(GetSysTime())", 1},
        {"IsDate({\"year\": 2024, \"month\": 2, \"day\": 29})", 1},
        {"IsDate({\"year\": 2024, \"month\": 13, \"day\": 1})", 0},
        {"IsDate({\"year\": 2023, \"month\": 2, \"day\": 29})", 0},
        {"IsDate({})", 0},
        {"IsDate(5)", 0},
        {"IsTime({\"hour\": 12, \"minute\": 30, \"second\": 0})", 1},
        {"IsTime({\"hour\": 25, \"minute\": 0, \"second\": 0})", 0},
        {"IsTime({\"hour\": 1, \"minute\": 60, \"second\": 0})", 0},
        {"IsTime({})", 0},
        {"IsTime(\"12:00\")", 0},
    });
}

TEST(EscStdLib, Math)
{
    // pi is derived from acos(-1), since no constant is needed.
    const double pi = std::acos(-1.0);
    // Expected values come from the C library's own functions and are compared within 1e-12.
    const std::pair<const char *, double> cases[] = {
        {"sin(0)", 0},
        {"sin(1)", std::sin(1.0)},
        {"cos(0)", 1},
        {"tan(0)", 0},
        {"tan(1)", std::tan(1.0)},
        {"asin(1)", pi / 2},
        {"acos(1)", 0},
        {"acos(-1)", pi},
        {"atan(1)", pi / 4},
        {"atan2(1, 1)", pi / 4},
        {"atan2(1, 0)", pi / 2},
        {"atan2(0, -1)", pi},
        {"sinh(0)", 0},
        {"sinh(1)", std::sinh(1.0)},
        {"cosh(0)", 1},
        {"tanh(0)", 0},
        {"asinh(0)", 0},
        {"acosh(1)", 0},
        {"atanh(0)", 0},
        {"atanh(0.5)", std::atanh(0.5)},
        {"exp(0)", 1},
        {"exp(1)", std::exp(1.0)},
        {"log(1)", 0},
        {"log(exp(2))", 2},
        {"log10(1000)", 3},
        {"exp2(10)", 1024},
        {"log2(8)", 3},
        {"sqrt(16)", 4},
        {"sqrt(2)", std::sqrt(2.0)},
        {"cbrt(27)", 3},
        {"cbrt(-8)", -2},
        {"pow(2, 10)", 1024},
        {"pow(9, 0.5)", 3},
        {"pow(2, -1)", 0.5},
    };
    for (const auto &[expr, want] : cases) {
        SCOPED_TRACE(expr);
        try {
            Value got = eval(expr);
            // This ASSERT returns from the whole test at the first non-number result, skipping the
            // later cases.
            ASSERT_TRUE(got.isNumber()) << show(got);
            EXPECT_NEAR(got.number(), want, 1e-12);
        } catch (const esc::ScriptError &e) {
            ADD_FAILURE() << "script error: " << e.message;
        }
    }
}

// The standard library must add only its own names. It must also leave alone a native that the
// host registered earlier under a name the library does not own.
TEST(EscStdLib, RegistersItsNamesOnly)
{
    esc::Context cx;
    // Counts calls into the host's ToUpper, to prove the script reached that native.
    int hostCalls = 0;
    // the simulator's library owns ToUpper and registers first
    cx.registerNative("ToUpper(s)", [&](esc::NativeCall &) {
        ++hostCalls;
        return Value(str("host"));
    });
    // Registered after the host native, so this is where an overwrite would happen.
    esc::registerStdLib(cx);

    // Each name must end up as a global holding a lambda.
    const char *names[] = {
        "is_number", "is_array", "is_map", "is_void", "int", "to_string", "to_number", "count", "len",
        "keys", "values", "mid", "exists", "reverse", "sort", "order", "rand", "GetSysTime", "IsDate",
        "IsTime", "sin", "cos", "tan", "asin", "acos", "atan", "atan2", "sinh", "cosh", "tanh", "asinh",
        "acosh", "atanh", "exp", "log", "log10", "exp2", "log2", "sqrt", "cbrt", "pow",
    };
    for (const char *name : names) {
        const Value *v = cx.global(name);
        ASSERT_NE(v, nullptr) << name;
        EXPECT_TRUE(v->isLambda()) << name;
    }
    EXPECT_EQ(cx.global("ToLower"), nullptr);

    // Getting "host" back, with exactly one host call, shows that the host's native still holds
    // the name.
    cx.scan("main() { return ToUpper(\"abc\"); }");
    Value got = cx.call(*cx.global("main"), {}, 100000);
    EXPECT_TRUE(got == str("host")) << show(got);
    EXPECT_EQ(hostCalls, 1);

    // A context with no host natives gets neither ToUpper nor ToLower from the library alone.
    esc::Context bare;
    esc::registerStdLib(bare);
    EXPECT_EQ(bare.global("ToUpper"), nullptr);
    EXPECT_EQ(bare.global("ToLower"), nullptr);
}

}  // namespace
