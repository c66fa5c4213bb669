// Whole programs compiled and run in the interpreter core; each reports its
// results through user functions. Expected values are worked out by hand.
#include "CompileHelpers.h"

#include <gtest/gtest.h>

namespace zelkor::test {
namespace {

using Calls = std::vector<std::vector<uint16_t>>;

// Each case is a source with a main function, plus the exact sequence of user-function calls it
// must make. A call is stored as the function number followed by the arguments as 16-bit words.
struct RunCase {
    const char *name;
    const char *source;
    Calls calls;  // {fn, args...} in order
};

// Prints the case name for gtest parameter output.
void PrintTo(const RunCase &c, std::ostream *os) { *os << c.name; }

class CompileAndRun : public ::testing::TestWithParam<RunCase> {};

// runImage runs with its defaults: 4096 bytes of RAM, 10 million steps, and 0 as every user
// function's answer. The run must return from main, raise no simulator or core error, and make
// exactly the listed calls in order. A program that exhausts the step limit shows as not finished.
TEST_P(CompileAndRun, Results)
{
    const RunCase &k = GetParam();
    Compiled prog = compileText(k.source);
    Execution run = runImage(prog);
    EXPECT_TRUE(run.finished);
    EXPECT_EQ(run.error, 0u);
    EXPECT_EQ(run.calls, k.calls);
}

// Results are raw 16-bit words, so negatives appear in two's complement, for example -1 as 0xFFFF.
// In the arrays case, u[2] = 300 keeps 300 & 0xFF = 44, and s[1]++ turns 127 into -128, read back
// as 0xFF80. In the pointers case, g = 0x1234 is stored high byte first, so $ptr8u[&g] is 0x12.
// $ptr8s[&t, 5] reads the low byte of t[2], giving 30. $uf8($uf7(9)) passes 0 because every user
// function answers 0 here.
const RunCase kPrograms[] = {
    {"forward-declared recursive fib",
     R"(function fib(n);
        function fib(n) { if (n < 2) return n; return fib(n - 1) + fib(n - 2); }
        function main() { $uf0(fib(10), fib(20)); })",
     {{0, 55, 6765}}},
    {"nested loops with break and continue",
     R"(function main() {
            local i, j, sum;
            for (i = 0; i < 10; i++) {
                if (i == 3) continue;
                if (i == 7) break;
                j = 0;
                while (1) {
                    j++;
                    if (j > i) break;
                    if (j % 2) continue;
                    sum += j;
                }
            }
            $uf1(sum, i, j);
        })",
     // even j <= i, i in {0,1,2,4,5,6}: 0, 0, 2, 2+4, 2+4, 2+4+6 -> 26; stops at i = 7 before j resets
     {{1, 26, 7, 7}}},
    {"do-while runs at least once",
     "function main() { local n; do { n++; } while (n < 0); do n += 10; while (n < 35); $uf2(n); }",
     {{2, 41}}},
    {"goto",
     R"(function main() {
            local n;
        again:
            n += 3;
            if (n < 10) goto again;
            goto done;
            n = 0;
        done:
            $uf0(n);
        })",
     {{0, 12}}},
    {"arrays of the three types",
     R"(array8u u[3] = {255, 1};
        array8s s[] = {-1, 127, -128};
        array16 w[4];
        function main() {
            local i;
            for (i = 0; i < 4; i++) w[i] = i * 1000 - 1;
            u[2] = 300;
            s[1]++;
            $uf0(u[0], u[2], s[0], s[1], s[2], w[0], w[3]);
        })",
     {{0, 255, 44, 0xFFFF, 0xFF80, 0xFF80, 0xFFFF, 2999}}},
    {"pointers",
     R"(global g = 0x1234;
        array16 t[3] = {10, 20, 30};
        function swap(a, b) { local x; x = $ptr16[a]; $ptr16[a] = $ptr16[b]; $ptr16[b] = x; }
        function main() {
            local x, y;
            x = 1; y = 2;
            swap(&x, &y);
            $uf0(x, y, $ptr8u[&g], $ptr8u[&g, 1], $ptr16[&t, 2], $ptr8s[&t, 5]);
            $ptr16[&t, 1] = -7;
            $uf1(t[1]);
        })",
     {{0, 2, 1, 0x12, 0x34, 30, 30}, {1, 0xFFF9}}},
    {"strings",
     R"(function length(s) { local n; while ($ptr8u[s, n]) n++; return n; }
        function main() { local s; s = "Hello, VM"; $uf0(length(s), $ptr8u[s, 7], length("")); })",
     {{0, 9, 'V', 0}}},
    {"function pointers",
     R"(function twice(x) { return 2 * x; }
        function square(x) { return x * x; }
        function apply(f, x) { return $ptrf[f](x); }
        function main() { $uf0(apply(&twice, 7), apply(&square, 7), $ptrf[&square](-3)); })",
     {{0, 14, 49, 9}}},
    {"16-bit wrap-around",
     R"(function main() {
            local a;
            a = 32767; a++;
            $uf0(a, 0xFFFF * 0xFFFF, 300 * 300, -32768 / -1, 70000, -7 / 2, -7 % 2, 1 << 16, -1 >> 20);
        })",
     {{0, 0x8000, 1, 90000 & 0xFFFF, 0x8000, 70000 & 0xFFFF, 0xFFFD, 0xFFFF, 0, 0xFFFF}}},
    {"user functions with their arguments",
     "function main() { $uf0(); $uf5(1, 2, 3); $uf8($uf7(9)); }",
     {{0}, {5, 1, 2, 3}, {7, 9}, {8, 0}}},
    {"call arguments are evaluated last first",
     R"(global order;
        function mark(v) { order = order * 10 + v; return v; }
        function three(a, b, c) { return a * 100 + b * 10 + c; }
        function main() {
            local r;
            r = three(mark(1), mark(2), mark(3));
            $uf0(r, order);
            $uf1(mark(4), order);  // order is pushed before mark(4) runs
        })",
     {{0, 123, 321}, {1, 4, 321}}},
    {"logical operators evaluate both sides",
     R"(global calls;
        function side(v) { calls++; return v; }
        function main() {
            local a, b, c;
            a = side(0) && side(1);
            b = side(2) || side(0);
            c = !side(5);
            $uf0(a, b, c, calls);
        })",
     {{0, 0, 1, 0, 5}}},
    {"increments and compound assignment as values",
     R"(array8u a[2] = {5, 9};
        function main() {
            local x, y, i;
            x = 5; y = x++; $uf0(x, y);
            y = --x; $uf1(x, y);
            i = 1; y = a[i]--; $uf2(a[1], y);
            y = ++a[i]; $uf3(a[1], y);
            x = 6; x <<= 2; x |= 1; x ^= 0x10; x -= 3; x /= 2; x %= 5; $uf4(x);
        })",
     // x: 24, 25, 9, 6, 3, 3
     {{0, 6, 5}, {1, 5, 5}, {2, 8, 9}, {3, 9, 9}, {4, 3}}},
    {"conditional expression and comparisons",
     R"(function sign(v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }
        function main() { $uf0(sign(-5), sign(0), sign(7), 3 <= 3, 3 >= 4, 2 != 2, -1 < 1); })",
     {{0, 0xFFFF, 0, 1, 1, 0, 0, 1}}},
    {"many arguments and locals",
     R"(function sum10(a, b, c, d, e, f, g, h, i, j) {
            local k1, k2, k3, k4, k5, k6, k7, k8, k9;
            k9 = a + b + c + d + e + f + g + h + i + j;
            return k9 * 2 - j;
        }
        function main() { local x; x = 7; $uf0(sum10(1, 2, 3, 4, 5, 6, 7, 8, 9, 10), x); })",
     {{0, 100, 7}}},
    {"globals initialised in the image",
     R"(global counter = 40;
        global8s small = -2;
        function bump() { counter += small; return counter; }
        function main() { local r; bump(); r = bump(); $uf0(r, counter); })",
     {{0, 36, 36}}},
};

// Each entry of kPrograms becomes one Results instance under the Programs prefix.
INSTANTIATE_TEST_SUITE_P(Programs, CompileAndRun, ::testing::ValuesIn(kPrograms));

// Every user call answers 0x1233. $uf4(1) stores that answer in r, and $uf0 then reports r + 1 =
// 0x1234, which shows the answer reaches the program's expression. The step limit of 1000 is the
// third argument.
TEST(CompileAndRun, UserFunctionAnswersReachTheProgram)
{
    Compiled prog = compileText("function main() { local r; r = $uf4(1); $uf0(r + 1); }");
    Execution run = runImage(prog, 4096, 1000, 0x1233);
    EXPECT_EQ(run.calls, (Calls{{4, 1}, {0, 0x1234}}));
}

// With 256 bytes of RAM, f calls itself forever and the stack runs out of memory. runImage stops
// as soon as the memory sets its error flag, so the run ends unfinished with the data-range error
// instead of spending the whole step limit.
TEST(CompileAndRun, StackOverflowIsAFaultNotACrash)
{
    Compiled prog = compileText("function f(n); function f(n) { return f(n + 1); } function main() { f(0); }");
    Execution run = runImage(prog, 256);
    EXPECT_FALSE(run.finished);
    EXPECT_EQ(run.error, zelkor::sim::SIM_ERR_DATA_RANGE);
}

}  // namespace
}  // namespace zelkor::test
