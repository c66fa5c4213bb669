// The script interpreter: (1) one load as the simulator's bridge does it
// when the script file changed (65 natives, the standard library, a 500-line
// script), (2) a million-iteration loop and a recursive fib(25), timed side
// by side with lua5.4 running the same code, (3) a text built by 100 000
// appends of one character with `s += "x"`.
#include "EscContext.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

using namespace zelkor::esc;

namespace {

// Processor time of this thread, as Lua's os.clock() measures its side: on
// a machine shared with other work, time spent waiting for the processor
// would count against one side only.
double cpuMs()
{
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

double bestMs(int runs, const std::function<void()> &fn)
{
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        double t0 = cpuMs();
        fn();
        best = std::min(best, cpuMs() - t0);
    }
    return best;
}

std::string script500()
{
    std::string s;
    int lines = 0;
    for (int f = 0; lines < 500; ++f) {
        s += "function" + std::to_string(f) + "(a, b) {\n";
        s += "    local = a * 3 + b; total = 0;\n";
        s += "    for (i = 0; i < 10; i++) { total += i * local; if (total > 1000) break; }\n";
        s += "    text = \"value: \" + to_string(total);\n";
        s += "    m = { \"x\": a, \"y\": [1, 2, 3], \"z\": @(q) { return q + 1; } };\n";
        s += "    switch (a) { case 1: total++; break; default: total--; }\n";
        s += "    return m.z(total) % 65536;\n";
        s += "}\n";
        lines += 8;
    }
    return s;
}

void loadLikeBridge(const std::string &script)
{
    Context ctx;
    for (int i = 0; i < 65; ++i)
        ctx.registerNative("Builtin" + std::to_string(i) + "(a, b)", [](NativeCall &) { return Value(); });
    registerStdLib(ctx);
    ctx.scan(script);
}

Value run(Context &ctx, const char *fn)
{
    return ctx.call(*ctx.global(fn), {}, 2147483647);
}

// Runs lua5.4 on `code`, which prints its own best time in milliseconds.
double luaMs(const std::string &code)
{
    auto dir = std::filesystem::temp_directory_path();
    auto path = dir / "zlk_esc_bench.lua", out = dir / "zlk_esc_bench.out";
    std::ofstream(path) << code;
    std::string cmd = "lua5.4 " + path.string() + " > " + out.string() + " 2>/dev/null";
    if (std::system(cmd.c_str()) != 0)
        return -1;
    std::ifstream in(out);
    double ms = -1;
    in >> ms;
    return ms;
}

const char *kLuaTimer = R"(
local function best(f)
  local b = math.huge
  for r = 1, 5 do local t = os.clock(); f(); b = math.min(b, os.clock() - t) end
  return b * 1000
end
)";

}  // namespace

int main()
{
    std::string script = script500();
    double load = bestMs(200, [&] { loadLikeBridge(script); });
    std::printf("load (65 natives + stdlib + %zu-byte 500-line script): %.3f ms\n", script.size(), load);

    Context ctx;
    registerStdLib(ctx);
    ctx.scan("loop() { s = 0; for (i = 0; i < 1000000; i++) s += i; return s; }\n"
             "fib(n) { if (n < 2) return n; return fib(n - 1) + fib(n - 2); }\n"
             "fib25() { return fib(25); }\n"
             "append() { s = \"\"; for (i = 0; i < 100000; i++) s += \"x\"; return count(s); }\n");
    Value loopSum, fibValue;
    double loop = bestMs(5, [&] { loopSum = run(ctx, "loop"); });
    double fib = bestMs(5, [&] { fibValue = run(ctx, "fib25"); });
    if (!(loopSum == Value(499999500000.0)) || !(fibValue == Value(75025))) {
        std::fprintf(stderr, "loop or fib: wrong result\n");
        return 1;
    }

    double luaWhile = luaMs(std::string(kLuaTimer) +
                            "print(best(function() local s, i = 0, 0 while i < 1000000 do s = s + i; i = i + 1 end "
                            "end))");
    double luaFor = luaMs(std::string(kLuaTimer) +
                          "print(best(function() local s = 0 for i = 0, 999999 do s = s + i end end))");
    double luaFib = luaMs(std::string(kLuaTimer) +
                          "local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end\n"
                          "print(best(function() fib(25) end))");
    std::printf("loop of 1e6 (for with i++):  %.2f ms; lua5.4 while loop %.2f ms (ratio %.2f), numeric for %.2f ms "
                "(ratio %.2f)\n",
                loop, luaWhile, loop / luaWhile, luaFor, loop / luaFor);
    std::printf("fib(25):                     %.2f ms; lua5.4 %.2f ms (ratio %.2f)\n", fib, luaFib, fib / luaFib);

    Value appended;
    double append = bestMs(5, [&] { appended = run(ctx, "append"); });
    if (!(appended == Value(100000))) {
        std::fprintf(stderr, "append: wrong length\n");
        return 1;
    }
    std::printf("100000 appends s += \"x\":     %.2f ms\n", append);
    return 0;
}
