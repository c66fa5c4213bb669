// Evaluation of the language: operators and their precedence, literals,
// slices, maps, the variable contexts, lambdas and statements. Expected
// results are worked out by hand.
#include "EscTestHarness.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace {

namespace esc = zelkor::esc;
using esc::Value;
using namespace zelkor::esc::test;


// Runs a whole script from its "main".
Value runScript(std::string_view script, int64_t opLimit = 10'000'000)
{
    // A new context per run keeps globals from one case out of the next.
    esc::Context cx;
    esc::registerStdLib(cx);
    cx.scan(script);
    const Value *main = cx.global("main");
    // The third argument is the operation limit; callers may lower it from the default.
    return cx.call(main ? *main : Value(), {}, opLimit);
}

// Runs `body` as the statements of "main".
Value run(std::string_view body) { return runScript("main() {\n" + std::string(body) + "\n}\n"); }

// Source text and the result its main must return.
struct Case {
    const char *code;
    Value want;
};

// Body wraps the code in a main through run. Script takes a whole text that defines main and any
// other functions itself.
enum class As { Body, Script };

// Each case is independent. A ScriptError is reported as a failure under the code's trace, and the
// loop goes on.
void expectResults(std::initializer_list<Case> cases, As as = As::Body)
{
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        try {
            Value got = as == As::Body ? run(c.code) : runScript(c.code);
            EXPECT_TRUE(got == c.want) << "got " << show(got) << ", want " << show(c.want);
        } catch (const esc::ScriptError &e) {
            ADD_FAILURE() << "script error: " << e.message;
        }
    }
}

TEST(EscOperators, ArithmeticAndPrecedence)
{
    // / is real division (7 / 2 is 3.5), and * and % share a level left to right, so 2 * 3 % 4 is
    // 6 % 4, giving 2. The ladder follows C. 1 + 2 << 1 is 6, so + binds tighter than <<. 2 == 2 &
    // 3 is 1 & 3, giving 1. 6 & 3 ^ 1 is 2 ^ 1, giving 3. 1 | 2 ^ 3 is 1 | 1, giving 1. 1 || 0 &&
    // 0 is 1, so && binds tighter than ||.
    expectResults({
        {"return 1 + 2 * 3;", 7},
        {"return (1 + 2) * 3;", 9},
        {"return 10 - 4 - 3;", 3},
        {"return 100 / 10 / 5;", 2},
        {"return 2 * 3 % 4;", 2},
        {"return 7 / 2;", 3.5},
        {"return -7 / 2;", -3.5},
        {"return 1 / 4;", 0.25},
        {"return -2 * -3;", 6},
        {"return - -5;", 5},
        {"return +5;", 5},
        {"a = [1, 2]; return -a[1];", -2},
        {"return 1 + 2 << 1;", 6},
        {"return 1 << 2 + 1;", 8},
        {"return 1 < 2 == 1;", 1},
        {"return 3 > 2 > 1;", 0},
        {"return 2 == 2 & 3;", 1},
        {"return 6 & 3 ^ 1;", 3},
        {"return 1 | 2 ^ 3;", 1},
        {"return 4 | 1 & 0;", 4},
        {"return 1 | 0 && 0;", 0},
        {"return 1 || 0 && 0;", 1},
        {"return 0 && 1 || 1;", 1},
        {"return (a = 4) + 1;", 5},
    });
}

TEST(EscOperators, ComparisonAndLogic)
{
    // Strings and arrays compare element by element, and a prefix is smaller: "ab" < "abc", while
    // [2] > [1, 5] is settled by the first element. void is below every number. Empty strings and
    // maps count as false. && and || yield 0 or 1, not an operand, and skip the right side when
    // the left decides: n stays 0, and calling the void x never happens.
    expectResults({
        {"return 2 < 3;", 1},
        {"return 3 <= 3;", 1},
        {"return 4 > 5;", 0},
        {"return 5 >= 6;", 0},
        {"return 1 == 1.0;", 1},
        {"return 1 != 2;", 1},
        {"return \"abc\" < \"abd\";", 1},
        {"return \"ab\" < \"abc\";", 1},
        {"return [1, 2] > [1];", 1},
        {"return [2] > [1, 5];", 1},
        {"return void < -1000;", 1},
        {"return void < 0;", 1},
        {"return -1000 > void;", 1},
        {"return !0;", 1},
        {"return !5;", 0},
        {"return !\"\";", 1},
        {"return !{};", 1},
        {"return !!\"a\";", 1},
        {"return 2 && 3;", 1},
        {"return 0 || \"x\";", 1},
        {"return 0 || 0;", 0},
        {"return [] || {};", 0},
        {"return [1] && {\"a\": 1};", 1},
        {"n = 0; 0 && n++; 1 || n++; return n;", 0},
        {"n = 0; 1 && n++; 0 || n++; return n;", 2},
        {"x = void; return 0 && x();", 0},
        {"x = void; return 1 || x();", 1},
    });
}

// The operators on locals of every kind: numbers are worked out in place,
// everything else the general way, with the same results.
TEST(EscOperators, LocalOperandsOfEveryKind)
{
    // Each result must match what the same expression gives on literals. Shifts of 70 bits give 0
    // for 1 << 70 and -1 for -8 >> 70, and a negative count gives 0. Real operands are truncated
    // first: 5.7 & 6 is 5 & 6, giving 4. << on an array appends in place, so a and c both end as
    // [1, 1]. void acts as 0 under ++ and -- and as empty under +=.
    expectResults({
        {"a = [1]; b = [2]; return a + b;", arr({1, 2})},
        {"a = [1]; b = void; return [a + b, b + a];", arr({arr({1}), arr({1})})},
        {"a = [1, 2]; b = 2; return [a * b, b * a];", arr({arr({1, 2, 1, 2}), arr({1, 2, 1, 2})})},
        {"a = \"ab\"; b = \"abc\"; return [a < b, a >= b, a == b, a != b];", arr({1, 0, 0, 1})},
        {"a = void; b = -5; return [a < b, b > a, a == a, a != b];", arr({1, 1, 1, 1})},
        {"a = 3; b = [1]; return [a < b, a == b];", arr({1, 0})},
        {"a = [1]; return [!a, a && 1, 0 || a, a ? 2 : 3];", arr({0, 1, 1, 2})},
        {"a = []; return [!a, a && 1, a || 0, a ? 2 : 3];", arr({1, 0, 0, 3})},
        {"a = {}; b = 1; return [b && a, a || b];", arr({0, 1})},
        // NaN: every comparison but != is false, and it is true
        {"n = sqrt(-1); return [n < 1, n <= 1, n > 1, n >= 1, n == n, n != n];", arr({0, 0, 0, 0, 0, 1})},
        {"n = sqrt(-1); return [!n, n && 1, n ? 2 : 3, n || 0];", arr({0, 1, 2, 1})},
        {"a = 7; b = 2; return [a % b, -a % b, a / b, a - b * 2, ~a, -a, +a];", arr({1, -1, 3.5, 3, -8, -7, 7})},
        {"a = 5; b = -1; return [a % b, a * b, a - b];", arr({0, -5, 6})},
        {"a = 1; b = 70; c = -8; return [a << b, c >> b, a << 3, c >> 1, a << -1];", arr({0, -1, 8, -4, 0})},
        {"a = 5.7; b = 2.2; return [a % b, a & 6, a | b, a ^ b];", arr({1, 4, 7, 7})},
        {"a = 2; b = 3; return a < b ? a * b : a + b;", 6},
        {"a = 2; b = \"x\"; return a > 1 ? b : a;", str("x")},
        {"a = [1]; b = 1; c = a << b; return [a, c];", arr({arr({1, 1}), arr({1, 1})})},
        {"s = 0; t = \"\"; for (i = 0; i < 3; i++) { s += i; t += \"a\"; } return [s, t];", arr({3, str("aaa")})},
        {"x = [2]; x += [1 + 1]; return x;", arr({2, 2})},
        {"x = void; x += \"ab\"; return x;", str("ab")},
        {"x = void; x++; y = void; --y; return [x, y];", arr({1, -1})},
        {"x = 1; x = [x]; return x;", arr({1})},
    });
}

TEST(EscOperators, Conditional)
{
    // The n cases show that only the chosen branch is evaluated. 1 + 1 ? 3 : 4 is 3, because ?:
    // binds below +.
    expectResults({
        {"return 1 ? 2 : 3;", 2},
        {"return 0 ? 2 : 3;", 3},
        // right-associative: a ? b : (c ? d : e)
        {"return 1 ? 2 : 3 ? 4 : 5;", 2},
        {"return 0 ? 2 : 1 ? 4 : 5;", 4},
        {"return 0 ? 2 : 0 ? 4 : 5;", 5},
        {"return 1 ? 0 ? 6 : 7 : 8;", 7},
        {"return 1 ? 5 : 1 / 0;", 5},
        {"return 0 ? 1 / 0 : 6;", 6},
        {"n = 0; 1 ? (n += 1) : (n += 10); return n;", 1},
        {"n = 0; 0 ? (n += 1) : (n += 10); return n;", 10},
        {"return 1 + 1 ? 3 : 4;", 3},
    });
}

TEST(EscOperators, AssignmentAndIncrement)
{
    // Compound steps chain: 10 - 3 is 7, times 2 is 14, divided by 4 is 3.5. In -a++ the postfix
    // applies first, so the result is -1 and a ends at 2. Increments and compound assignment work
    // on elements and members too.
    expectResults({
        {"a = b = 3; return [a, b];", arr({3, 3})},
        {"a = 10; a -= 3; a *= 2; a /= 4; return a;", 3.5},
        {"a = 17; a %= 5; return a;", 2},
        {"a = 1; a += 2; return a;", 3},
        {"a = 5; b = a++; return [a, b];", arr({6, 5})},
        {"a = 5; b = ++a; return [a, b];", arr({6, 6})},
        {"a = 5; b = a--; return [a, b];", arr({4, 5})},
        {"a = 5; b = --a; return [a, b];", arr({4, 4})},
        {"a = 1; return [-a++, a];", arr({-1, 2})},
        {"a = [1, 2]; a[1]++; return a;", arr({1, 3})},
        {"a = [1, 2]; --a[0]; return a;", arr({0, 2})},
        {"m = {\"n\": 1}; ++m.n; m.n++; return m.n;", 3},
        {"m = {\"a\": 1}; m.a += 4; return m.a;", 5},
        {"a = [[1]]; a[0][0] *= 7; return a;", arr({arr({7})})},
    });
}

TEST(EscOperators, IntegerOperationsTruncate)
{
    // Operands are truncated toward zero before integer operations, and % keeps the dividend's
    // sign: -7.9 % 3 becomes -7 % 3, giving -1, and 1.9 << 1.9 becomes 1 << 1, giving 2. 1 << 40
    // shows results wider than 32 bits. ^ is exclusive or, so 2 ^ 10 is 8.
    expectResults({
        {"return 7.9 % 3;", 1},
        {"return -7.9 % 3;", -1},
        {"return -7 % 3;", -1},
        {"return 5 % -3;", 2},
        {"return ~0;", -1},
        {"return ~5;", -6},
        {"return ~0.5;", -1},
        {"return 1 << 4;", 16},
        {"return 1.9 << 1.9;", 2},
        {"return 1 << 40;", 1099511627776.0},
        {"return -16 >> 2;", -4},
        {"return -1 >> 1;", -1},
        {"return 5 & 3;", 1},
        {"return 5 | 3;", 7},
        {"return 5 ^ 3;", 6},
        {"return 2.9 & 3.9;", 2},
        {"return 5.5 | 0;", 5},
        {"return 2 ^ 10;", 8},
        {"return 0xFFFFFFFF + 1;", 4294967296.0},
    });
}

TEST(EscOperators, ArraysRepeatAndConcatenate)
{
    // * repeats an array from either side, and a count of 0 gives an empty array. + concatenates,
    // and void adds nothing. a + [2] leaves a unchanged, while += and << change the left operand
    // in place, including a member or element.
    expectResults({
        {"return [1, 2] * 3;", arr({1, 2, 1, 2, 1, 2})},
        {"return 2 * [0];", arr({0, 0})},
        {"return \"ab\" * 2;", str("abab")},
        {"return [1] * 0;", Value::array()},
        {"return [1] + [2, 3];", arr({1, 2, 3})},
        {"return \"ab\" + \"cd\";", str("abcd")},
        {"return [1] + void;", arr({1})},
        {"return [] + [];", Value::array()},
        {"return [[1]] + [[2]];", arr({arr({1}), arr({2})})},
        {"a = [1]; b = a + [2]; return a;", arr({1})},
        {"a = [1]; a += [2]; return a;", arr({1, 2})},
        {"s = \"ab\"; s += \"c\"; return s;", str("abc")},
        {"a = [1]; a << [2, 3]; return a;", arr({1, 2, 3})},
        {"s = \"ab\"; s << \"cd\"; return s;", str("abcd")},
        {"m = {\"s\": \"a\"}; m.s << \"b\"; return m.s;", str("ab")},
        {"a = [[1]]; a[0] << [2]; return a;", arr({arr({1, 2})})},
    });
}

TEST(EscLiterals, NumbersCharactersStrings)
{
    // A leading 0 means octal (017 is 15), and 0x and 0b mean hex and binary. A character literal
    // is its code. A string is an array of byte values: "\1012" reads at most three octal digits,
    // \101 being 'A', then '2'. \0 stays as a zero element, the two UTF-8 bytes stay separate, and
    // comment markers inside quotes are plain text.
    expectResults({
        {"return 12;", 12},
        {"return 1.5;", 1.5},
        {"return 0.5;", 0.5},
        {"return 0;", 0},
        {"return 1e-3;", 0.001},
        {"return 1.5e2;", 150},
        {"return 1e+3;", 1000},
        {"return 1E2;", 100},
        {"return 0x1F;", 31},
        {"return 0xff;", 255},
        {"return 0xFFFFFFFF;", 4294967295.0},
        {"return 017;", 15},
        {"return 007;", 7},
        {"return 0b101;", 5},
        {"return 'A';", 65},
        {"return ' ';", 32},
        {R"(return '\n';)", 10},
        {R"(return '\'';)", 39},
        {R"(return '\\';)", 92},
        {"return void;", Value()},
        {R"(return "Hi";)", arr({72, 105})},
        {R"(return "";)", Value::array()},
        {R"(return "\n";)", arr({10})},
        {R"(return "\x41";)", str("A")},
        {R"(return "\x4a";)", str("J")},
        {R"(return "\101";)", str("A")},
        {R"(return "\1012";)", str("A2")},
        {R"(return "a\0b";)", arr({97, 0, 98})},
        {R"(return "\t\r\v\f\a\b";)", arr({9, 13, 11, 12, 7, 8})},
        {R"(return "\\\"\'";)", arr({92, 34, 39})},
        {"return \"\xc3\xa9\";", arr({0xc3, 0xa9})},
        {R"(return "a//b/*c*/";)", str("a//b/*c*/")},
    });
}

TEST(EscLiterals, ArraysMapsLambdas)
{
    // A string inside an array literal becomes a nested array of codes. Map keys may be any
    // expression, including an array, and a lambda literal can be called where it stands.
    expectResults({
        {"return [];", Value::array()},
        {"return [1, 2, \"x\"];", arr({1, 2, arr({120})})},
        {"return [1 + 1, 2 * 3, [void]];", arr({2, 6, arr({Value()})})},
        {"return {};", Value::map()},
        {"return { \"a\": 1, 2: \"b\" };", mapOf({{str("a"), 1}, {2, str("b")}})},
        {"k = \"key\"; return {k: 1 + 1, 1 + 1: k};", mapOf({{str("key"), 2}, {2, str("key")}})},
        {"return {[1, 2]: {}};", mapOf({{arr({1, 2}), Value::map()}})},
        {"f = @(x, y) { return x * y; }; return f(6, 7);", 42},
        {"return @() { return 5; }() + 1;", 6},
        // comments and line breaks wherever white space may stand
        {"x = /* one */ 1 // to the end\n + 2; /* several\n lines */ return x;", 3},
    });
}

TEST(EscSlices, Reading)
{
    // a[i:j] ends before j, while a[i, n] takes n items from i, so a[1, 2] is [20, 30]. Either
    // bound may be omitted, and negative positions count from the end: a[1:-1] drops the first and
    // last items. A single character read from a string is its code. A slice is a copy, so
    // changing b leaves a intact.
    expectResults({
        {"a = [10, 20, 30, 40, 50]; return a[1:3];", arr({20, 30})},
        {"a = [10, 20, 30, 40, 50]; return a[1, 2];", arr({20, 30})},
        {"a = [10, 20, 30, 40, 50]; return a[,2];", arr({10, 20})},
        {"a = [10, 20, 30, 40, 50]; return a[1,];", arr({20, 30, 40, 50})},
        {"a = [10, 20, 30, 40, 50]; return a[:2];", arr({10, 20})},
        {"a = [10, 20, 30, 40, 50]; return a[2:];", arr({30, 40, 50})},
        {"a = [10, 20, 30, 40, 50]; return a[1:-1];", arr({20, 30, 40})},
        {"a = [10, 20, 30, 40, 50]; return a[:-2];", arr({10, 20, 30})},
        {"a = [10, 20, 30, 40, 50]; return a[-2:];", arr({40, 50})},
        {"a = [10, 20, 30, 40, 50]; return a[2:2];", Value::array()},
        {"a = [10, 20, 30, 40, 50]; return a[0, 0];", Value::array()},
        {"a = [10, 20, 30, 40, 50]; return a[0, 5];", arr({10, 20, 30, 40, 50})},
        {"a = [10, 20, 30, 40, 50]; return a[1:3][0];", 20},
        {"a = [10, 20, 30, 40, 50]; return [a[0], a[4], a[-1], a[-5]];", arr({10, 50, 50, 10})},
        {"s = \"hello\"; return s[1:3];", str("el")},
        {"s = \"hello\"; return s[-1];", 'o'},
        {"a = [10, 20, 30]; b = a[0:2]; b[0] = 1; return a;", arr({10, 20, 30})},
    });
}

TEST(EscSlices, Writing)
{
    // Assigning to a slice replaces that part with a value of any length: "1234"[1:-1] = "xXx"
    // gives "1" + "xXx" + "4". An empty range inserts, and an empty value deletes. a[] = v appends
    // v as one element, even when v is an array. Writing past the end pads with void, so [1] with
    // a[3] = 4 becomes [1, void, void, 4].
    expectResults({
        {"s = \"1234\"; s[1:-1] = \"xXx\"; return s;", str("1xXx4")},
        {"a = [1, 2, 3, 4]; a[1, 2] = [9]; return a;", arr({1, 9, 4})},
        {"a = [1, 2, 3]; a[1:1] = [7, 8]; return a;", arr({1, 7, 8, 2, 3})},
        {"a = [1, 2, 3]; a[:1] = []; return a;", arr({2, 3})},
        {"a = [1, 2, 3]; a[2:] = [5, 6]; return a;", arr({1, 2, 5, 6})},
        {"a = [1, 2, 3]; a[,2] = \"ab\"; return a;", arr({'a', 'b', 3})},
        {"a = [1]; a[] = 2; a[] = [3]; return a;", arr({1, 2, arr({3})})},
        {"a = []; a[] = \"x\"; return a;", arr({str("x")})},
        {"a = [1]; a[3] = 4; return a;", arr({1, Value(), Value(), 4})},
        {"a = []; a[2] = 1; return count(a);", 3},
        {"a = [1, 2]; a[-1] = 9; return a;", arr({1, 9})},
        {"a = [[1, 2]]; a[0][2:] = [3]; return a;", arr({arr({1, 2, 3})})},
        {"m = {\"s\": \"abc\"}; m.s[0] = 'A'; return m.s;", str("Abc")},
    });
}

TEST(EscMaps, FieldsAndVoidLvalues)
{
    // m.f and m["f"] name the same key. Reading a missing key gives void, and assigning void
    // removes the key. Writing through a void path creates the maps on the way, as x.a.b = 3 and
    // the void array element show.
    expectResults({
        {"m = {}; m.f = 1; return m[\"f\"];", 1},
        {"m = {}; m[\"f\"] = 2; return m.f;", 2},
        {"m = {1: \"one\"}; return m[1];", str("one")},
        {"m = {\"a\": 1, \"b\": 2}; m.a = void; return m;", mapOf({{str("b"), 2}})},
        {"m = {}; return m.missing;", Value()},
        {"x.a.b = 3; return x;", mapOf({{str("a"), mapOf({{str("b"), 3}})}})},
        {"x[\"k\"] = 1; return x;", mapOf({{str("k"), 1}})},
        {"x[1][2] = 3; return x[1][2];", 3},
        {"a = [{}]; a[0].n = 1; return a[0].n;", 1},
        {"a = [void]; a[0].n = 1; return a;", arr({mapOf({{str("n"), 1}})})},
        {"m = {\"inner\": {\"v\": 1}}; m.inner.v += 1; return m;", mapOf({{str("inner"), mapOf({{str("v"), 2}})}})},
    });
}

TEST(EscContexts, GlobalsAndCalls)
{
    // :name addresses a global, and function definitions are globals usable before the point where
    // they are defined. A local and a global of one name stay separate. A called function sees no
    // locals of its caller, so g returns void. #:gl defines a global from inside a function, which
    // other() can then call.
    expectResults(
        {
            {"twice(x) { return 2 * x; } main() { return twice(4); }", 8},
            {"twice(x) { return 2 * x; } main() { return :twice(4); }", 8},
            {"main() { return later(); } later() { return 5; }", 5},
            {"set() { :counter = 1; } main() { set(); :counter += 2; return :counter; }", 3},
            {"main() { :x = 1; x = 2; return [x, :x]; }", arr({2, 1})},
            {"main() { return :never; }", Value()},
            {"main() { return y; }", Value()},
            {"g() { return y; } main() { y = 5; return g(); }", Value()},
            {"fact(n) { if (n <= 1) return 1; return n * fact(n - 1); } main() { return fact(10); }", 3628800},
            {"fib(n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); } main() { return fib(15); }", 610},
            {"even(n) { return n == 0 ? 1 : odd(n - 1); } odd(n) { return n == 0 ? 0 : even(n - 1); }"
             "main() { return [even(10), odd(7)]; }",
             arr({1, 1})},
            {"main() { f = :helper; return f(3); } helper(x) { return x + 1; }", 4},
            // a local that holds nothing yet does not hide the global of that name
            {"main() { count = count([1, 2, 3]); return count; }", 3},
            {"main() { #:gl(x) { return x + 1; } return other(); } other() { return gl(2); }", 3},
        },
        As::Script);
}

TEST(EscContexts, MethodsSeeTheirInstance)
{
    // Inside a method called as o.name(), a leading dot reaches the instance's members, and self
    // is the instance, so returning self lets o["inc"](1).n read the updated 6. The chained
    // results show that each call changes the same map. #.get defines a member on the instance.
    expectResults(
        {
            {"main() { o = {\"n\": 2, \"get\": @() { return .n; }}; return o.get(); }", 2},
            {"main() { o = {\"n\": 1, \"inc\": @() { .n++; }}; o.inc(); o.inc(); return o.n; }", 3},
            {"main() { o = {\"n\": 0, \"add\": @(x) { .n += x; }}; o.add(5); o.add(2); return o.n; }", 7},
            {"main() { o = {\"set\": @() { .v = 4; }}; o.set(); return o.v; }", 4},
            {"main() { a = [{\"n\": 1, \"f\": @() { .n *= 10; }}]; a[0].f(); return a[0].n; }", 10},
            // a plain call looks in the instance before the globals
            {"helper() { return 1; }"
             "main() { o = {\"helper\": @() { return 7; }, \"run\": @() { return helper(); }}; return o.run(); }",
             7},
            {"helper() { return 1; } main() { o = {\"run\": @() { return helper(); }}; return o.run(); }", 1},
            // x["name"](args) is the same method call as x.name(args)
            {"main() { o = {\"v\": [1, 2], \"sum\": @() { return .v[0] + .v[1]; }}; return o[\"sum\"](); }", 3},
            {"main() { o = {\"n\": 1, \"inc\": @(k) { .n += k; return self; }}; m = \"inc\"; o[m](4);"
             " return [o.n, o[\"inc\"](1).n, o.n]; }",
             arr({5, 6, 6})},
            {"main() { a = [@(x) { return x * 2; }]; return a[0](21); }", 42},
            {"main() { o = {\"n\": 2, \"get\": @() { return .n; }}; return (o.get)(); }", 2},
            // an explicit instance with `!`
            {"main() { f = @() { return .v; }; m = {\"v\": 9}; return f() ! m; }", 9},
            {"main() { f = @(x) { .v = x; }; m = {}; f(3) ! m; return m; }", mapOf({{str("v"), 3}})},
            {"main() { o = {\"init\": @() { #.get() { return 42; } }}; o.init(); return o.get(); }", 42},
            // a method calling a method of its own instance keeps that instance
            {"main() { o = {\"n\": 3, \"m\": @() { if (.n == 0) return 0; .n--; return 1 + .m(); }};"
             " return [o.m(), o.n]; }",
             arr({3, 0})},
            {"main() { o = {\"n\": 3, \"m\": @() { if (.n == 0) return 0; .n--; return 1 + m(); }};"
             " return [o.m(), o.n]; }",
             arr({3, 0})},
        },
        As::Script);
}

TEST(EscLambdas, Parameters)
{
    // #name(...) defines a local function. An & parameter writes back to the caller's variable,
    // element or member, while a plain parameter is a copy. Missing trailing arguments take their
    // defaults. The arguments after a ... land in argv, which is empty when none are passed.
    expectResults({
        {"#sq(x) { return x * x; } return sq(5);", 25},
        {"#apply(f, v) { return f(v); } return apply(@(x) { return x + 1; }, 1);", 2},
        {"#inc(&x) { x++; } a = 1; inc(a); inc(a); return a;", 3},
        {"#set(&x) { x = 9; } a = [1, 2]; set(a[1]); return a;", arr({1, 9})},
        {"#set(&x) { x = 9; } m = {}; set(m.k); return m;", mapOf({{str("k"), 9}})},
        {"#swap(&x, &y) { t = x; x = y; y = t; } a = 1; b = 2; swap(a, b); return [a, b];", arr({2, 1})},
        {"#app(&a, v) { a[] = v; } l = []; app(l, 1); app(l, 2); return l;", arr({1, 2})},
        {"#byValue(x) { x = 9; } a = 1; byValue(a); return a;", 1},
        {"#f(x, y = 5) { return x + y; } return [f(1), f(1, 2)];", arr({6, 3})},
        {"#f(x = 1, y = 2) { return [x, y]; } return [f(), f(7)];", arr({arr({1, 2}), arr({7, 2})})},
        {"#f(a, ...) { return [a, argv]; } return f(1, 2, 3);", arr({1, arr({2, 3})})},
        {"#f(a, ...) { return count(argv); } return f(1);", 0},
        {"#f(...) { return argv; } return f(\"a\", [1]);", arr({str("a"), arr({1})})},
    });
}

// `&x` names the caller's l-value itself for the whole call: changes are seen
// at once, through every path to that variable, and two references to the
// same variable never lose an update.
TEST(EscLambdas, ReferenceParametersAliasTheCallersLvalue)
{
    // With both(n, n), x and y are one variable: 1 + 1 is 2, plus 10 is 12, and x reads 12. In the
    // growing-array case, x = 9 then x++ leaves :a[0] at 10 after 1000 appends. When :a becomes a
    // map mid-call, x = 4 writes key 0 of that map. for (x in ...) assigns indices, so i ends at
    // 1.
    expectResults(
        {
            {"seeg(&x) { x = 5; return :g; } main() { :g = 1; r = seeg(:g); return [r, :g]; }", arr({5, 5})},
            {"both(&x, &y) { x[] = 5; y[] = 6; } main() { d = []; both(d, d); return d; }", arr({5, 6})},
            {"both(&x, &y) { x += 1; y += 10; return x; } main() { n = 1; r = both(n, n); return [r, n]; }",
             arr({12, 12})},
            // elements and members: the container seen through a global during the call
            {"f(&x) { x = 7; return :a; } main() { :a = [1, 2]; return f(:a[1]); }", arr({1, 7})},
            {"f(&x) { x.v = 3; return :m; } main() { :m = {}; return f(:m.k); }",
             mapOf({{str("k"), mapOf({{str("v"), 3}})}})},
            {"f(&x, &y) { x = 1; y = 2; } main() { m = {}; f(m[\"a\"], m.a); return m; }", mapOf({{str("a"), 2}})},
            // the element is found again at each use: the array may grow meanwhile
            {"f(&x) { for (i = 0; i < 1000; i++) :a[] = i; x = 9; x++; return count(:a); }"
             "main() { :a = [1]; r = f(:a[0]); return [r, :a[0], :a[1000]]; }",
             arr({1001, 10, 999})},
            {"f(&x) { :a = {}; x = 4; } main() { :a = [1]; f(:a[0]); return :a; }", mapOf({{0, 4}})},
            // a copy taken during the call keeps its value
            {"f(&x) { c = :a; x = 5; return [c, :a]; } main() { :a = [1, 2]; return f(:a[0]); }",
             arr({arr({1, 2}), arr({5, 2})})},
            // passed on to another reference parameter, and to a value parameter
            {"grow(&y) { y[] = 3; } scale(&y) { y *= 10; } outer(&x) { grow(x); scale(x[1]); return x; }"
             "main() { a = [1, 2]; r = outer(a); return [r, a]; }",
             arr({arr({1, 20, 3}), arr({1, 20, 3})})},
            {"byValue(v) { v = 0; } f(&x) { byValue(x); return x; } main() { a = 3; return f(a); }", 3},
            // slices: reading sees the part, writing replaces it
            {"f(&x) { r = x; x = \"AB\"; x[] = 'C'; return r; } main() { s = \"12345\"; r = f(s[1:3]); "
             "return [r, s]; }",
             arr({str("23"), str("1ABC45")})},
            {"f(&x) { x[0] = 'z'; return count(x); } main() { s = \"abc\"; return [f(s[1, 2]), s]; }",
             arr({2, str("azc")})},
            // the instance and its members
            {"main() { o = {\"n\": 1, \"f\": @() { bump(.n); bump(.n); return .n; }}; return [o.f(), o.n]; }"
             "bump(&x) { x++; }",
             arr({3, 3})},
            // an argument that is no l-value is a local of the callee
            {"f(&x) { x[] = 1; return x; } main() { return [f([0]), f(void), f(2 + 3 == 5 ? [] : 0)]; }",
             arr({arr({0, 1}), arr({1}), arr({1})})},
            {"f(&x = 4) { x++; return x; } main() { return f(); }", 5},
            // a lambda held by the referenced variable, and local definitions through it
            {"f(&g) { return g(2); } main() { h = @(v) { return v * 3; }; return f(h); }", 6},
            {"f(&g) { #g() { return 8; } } main() { h = 0; f(h); return h(); }", 8},
            {"f(&x) { for (x in [4, 5]) ; } main() { i = 0; f(i); return i; }", 1},
        },
        As::Script);
}

TEST(EscStatements, Branches)
{
    // else binds to the nearest if, so if (0) skips both branches and r stays void. A return with
    // no value, a function that falls off its end, and a main without return all give void.
    expectResults({
        {"x = 5; if (x > 3) r = 1; else r = 2; return r;", 1},
        {"x = 1; if (x > 3) r = 1; else r = 2; return r;", 2},
        {"if (0) if (1) r = 1; else r = 2; return r;", Value()},
        {"r = 0; if (1) if (0) r = 1; else r = 2; return r;", 2},
        {"if (\"\") return 1; else if ([0]) return 2; return 3;", 2},
        {"; ; { } { { } } return 1;", 1},
        {"x = 1;", Value()},
        {"#f() { return; } return f();", Value()},
        {"#g() { x = 1; } return g();", Value()},
        {"for (i = 0; ; i++) if (i == 4) return i;", 4},
    });
}

TEST(EscStatements, Loops)
{
    // for-in visits array indices (0, 1, 2), not elements, and map keys in insertion order.
    // continue in a for still runs the increment, and in a do-while it still tests the condition.
    // break leaves only the innermost loop, so the nested case counts one per outer pass, giving
    // 3.
    expectResults({
        {"i = 0; s = 0; while (i < 10) { s += i; i++; } return s;", 45},
        {"n = 0; while (0) n++; return n;", 0},
        {"n = 0; do n++; while (0); return n;", 1},
        {"n = 0; do { n++; } while (n < 5); return n;", 5},
        {"s = 0; for (i = 0; i < 5; i++) s += i; return s;", 10},
        {"i = 0; for (;;) { if (++i == 7) break; } return i;", 7},
        {"i = 0; for (; i < 3;) i++; return i;", 3},
        {"for (i = 10; i < 3; i++) return 1; return i;", 10},
        {"a = [5, 6, 7]; r = []; for (i in a) r[] = i; return r;", arr({0, 1, 2})},
        {"a = [5, 6, 7]; for (i in a) a[i] *= 2; return a;", arr({10, 12, 14})},
        {"r = []; for (i in []) r[] = i; return r;", Value::array()},
        {"m = {\"x\": 1, 3: 2}; r = []; for (k in m) r[] = k; return r;", arr({str("x"), 3})},
        {"m = {\"b\": 1, \"a\": 2}; s = 0; for (k in m) s += m[k]; return s;", 3},
        {"s = 0; for (i = 0; i < 10; i++) { if (i % 2) continue; if (i > 6) break; s += i; } return s;", 12},
        {"i = 0; s = 0; while (i < 5) { i++; if (i == 3) continue; s += i; } return s;", 12},
        {"i = 0; n = 0; do { i++; if (i < 3) continue; n++; } while (i < 5); return [i, n];", arr({5, 3})},
        {"for (i = 0; i < 5; i++) { continue; } return i;", 5},
        {"n = 0; for (i = 0; i < 3; i++) for (j = 0; j < 3; j++) { if (j == 1) break; n++; } return n;", 3},
        {"r = []; for (i in [1, 2, 3]) { if (i == 1) continue; r[] = i; } return r;", arr({0, 2})},
    });
}

TEST(EscStatements, Switch)
{
    // Cases fall through until a break, and default may stand anywhere: with 5, default sets 9 and
    // falls into case 1 for 10, while a later case 1 still matches 1. Case labels are expressions.
    // break inside a switch leaves only the switch, but continue goes to the enclosing loop: for i
    // = 0, 1 and 2, n becomes 11, 12 and 23.
    expectResults({
        {"#f(v) { r = []; switch (v) { case 1: r[] = 1; case 2: r[] = 2; break; case 3: r[] = 3; default: r[] = 0; } "
         "return r; } return [f(1), f(2), f(3), f(9)];",
         arr({arr({1, 2}), arr({2}), arr({3, 0}), arr({0})})},
        {"switch (\"b\") { case \"a\": return 1; case \"b\": return 2; } return 3;", 2},
        {"switch (7) { case 1: return 1; } return 3;", 3},
        {"r = 0; switch (5) { default: r = 9; case 1: r += 1; } return r;", 10},
        {"switch (1) { default: r = 0; break; case 1: r = 1; } return r;", 1},
        {"x = 2; switch (x) { case 1 + 1: return \"two\"; } return \"none\";", str("two")},
        {"n = 0; for (i = 0; i < 3; i++) { switch (i) { case 1: break; default: n += 10; } n++; } return n;", 23},
        {"n = 0; for (i = 0; i < 3; i++) { switch (i) { case 1: continue; } n++; } return n;", 2},
    });
}

}  // namespace
