// Compile time of a generated program that fills about 60 KiB of image,
// writing all six files, against the C preprocessor's time on the same input.
// Both run as child processes, as the IDE's build runs them.
#include "output_files.h"
#include "zlkcomp.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Example: with 2 functions the source declares table0, bytes0 and step0, then table1, bytes1 and
// step1, and main adds step0(0, total) and step1(1, total). With the default of 350, main's
// argument cycles through 0 to 4.
std::string generateProgram(int functions)
{
    std::string src = "// generated: " + std::to_string(functions) + " functions\n";
    for (int i = 0; i < functions; ++i) {
        std::string n = std::to_string(i);
        src += "array16 table" + n + "[24];\narray8s bytes" + n + "[] = {1, -2, 3, -4, 5, -6, 7, -8};\n";
        src += "function step" + n + "(a, b) {\n    local k, s, t;\n";
        src += "    for (k = 0; k < 24; k++) {\n        table" + n + "[k] = a * k + b;\n";
        src += "        s += table" + n + "[k] ^ (k << 2);\n        if (s > 1000) s -= 999; else s += bytes" + n +
               "[k & 7];\n    }\n";
        // The while loop counts a down to 0, so each call finishes in a bounded number of steps;
        // continue skips the accumulation whenever t is 3.
        src += "    while (a > 0) { a--; t = $uf1(a, s) % 7; if (t == 3) continue; s = s + t * " + n + "; }\n";
        src += "    return s > 0 ? s : -s;\n}\n";
    }
    src += "function main() {\n    local total;\n";
    for (int i = 0; i < functions; ++i)
        src += "    total += step" + std::to_string(i) + "(" + std::to_string(i % 5) + ", total);\n";
    src += "    $uf0(total);\n}\n";
    return src;
}

// The measured time includes starting a shell, since std::system runs the command through one.
// status receives the raw return value, and callers treat anything nonzero as failure.
double runMs(const std::string &command, int &status)
{
    auto t0 = std::chrono::steady_clock::now();
    status = std::system(command.c_str());
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// In-process phases, to show where the time goes: parsing with layout, the
// instruction dump, and the other five writers (all into memory).
struct Phases {
    double parse, dump, others;
};

// Each call compiles into a fresh context. t0 is taken before the allocation, so parse time
// includes creating the context.
Phases measurePhases(const std::string &source)
{
    using clock = std::chrono::steady_clock;
    auto ms = [](clock::time_point a, clock::time_point b) {
        return std::chrono::duration<double, std::milli>(b - a).count();
    };
    auto t0 = clock::now();
    auto c = std::make_unique<zlk_compile_s>();
    zlk_compile_text(*c, source);
    auto t1 = clock::now();
    zlk_out ast;
    write_output(*c, ZLK_OUT_AST, ast);
    auto t2 = clock::now();
    // This loop requires that the enum places the writers other than the AST dump from ZLK_OUT_DBG
    // up to ZLK_OUTPUT_COUNT. Each output is discarded at the end of its iteration.
    for (int k = ZLK_OUT_DBG; k < ZLK_OUTPUT_COUNT; ++k) {
        zlk_out out;
        write_output(*c, zlk_output_kind(k), out);
    }
    auto t3 = clock::now();
    return {ms(t0, t1), ms(t1, t2), ms(t2, t3)};
}

// Sorts a copy and takes the element at size/2: with the default 9 rounds that is the fifth value,
// and with 4 values it is the upper of the two middle ones.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char **argv)
{
    // std::atoi returns 0 for text that is not a number.
    int functions = argc > 1 ? std::atoi(argv[1]) : 350;
    int rounds = argc > 2 ? std::atoi(argv[2]) : 9;
    // The same fixed folder is reused on every run and is never removed.
    fs::path dir = fs::temp_directory_path() / "zlk_compile_bench";
    fs::create_directories(dir);
    fs::path input = dir / "bench.zlk";
    std::string source = generateProgram(functions);
    std::ofstream(input) << source;

    // No output option is given, yet the report later reads bench.bin and bench.ast from this
    // folder, so the compiler has to write its files beside its input.
    std::string compile = std::string(ZLKCOMP_PATH) + " " + input.string();
    std::string preprocess = "cpp -w -nostdinc " + input.string() + " -o " + (dir / "bench.i").string();
    std::vector<double> compileMs, cppMs;
    // Compiler and preprocessor alternate within each round, so both see similar load from the
    // rest of the machine.
    for (int i = 0; i < rounds; ++i) {
        int status = 0;
        compileMs.push_back(runMs(compile, status));
        if (status != 0) {
            std::fprintf(stderr, "compile failed\n");
            return 1;
        }
        cppMs.push_back(runMs(preprocess, status));
        if (status != 0) {
            std::fprintf(stderr, "cpp failed\n");
            return 1;
        }
    }
    double c = median(compileMs), p = median(cppMs);
    std::vector<double> parse, dump, others;
    for (int i = 0; i < rounds; ++i) {
        Phases ph = measurePhases(source);
        parse.push_back(ph.parse);
        dump.push_back(ph.dump);
        others.push_back(ph.others);
    }
    // These file sizes come from the last compile run as a child process; the in-process phases
    // only write into memory.
    std::printf("source: %zu bytes, image: %ju bytes (%d functions)\n", size_t(fs::file_size(input)),
                uintmax_t(fs::file_size(dir / "bench.bin")), functions);
    std::printf("zlkcomp2 (all six files): %.2f ms median of %d\n", c, rounds);
    std::printf("cpp -w -nostdinc:         %.2f ms median of %d\n", p, rounds);
    std::printf("ratio compiler/cpp:       %.2f\n", c / p);
    std::printf("in-process: parse and layout %.2f ms, .ast dump %.2f ms (%ju bytes), other writers %.2f ms\n",
                median(parse), median(dump), uintmax_t(fs::file_size(dir / "bench.ast")), median(others));
    return 0;
}
