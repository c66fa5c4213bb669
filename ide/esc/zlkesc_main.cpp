// zlkesc: runs a function of a test script on the console, for script
// authors and tests: zlkesc FILE [FUNCTION [NUMBER ...]].
#include "EscContext.h"
#include "FileRead.h"
#include "MessageText.h"
#include "StdoutCheck.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#ifndef ZLK_VERSION
#error "ZLK_VERSION must give the project's version"
#endif

using namespace zelkor::esc;
namespace files = zelkor::files;

namespace {

std::string printable(const Value &v)
{
    // Numbers print as %.10g and arrays as their text. Maps, lambdas and void have no items, so
    // they print as an empty string.
    return v.isNumber() ? formatNumber(v.number()) : v.text();
}

// One line on standard error; input quoted in it cannot cut it short.
void message(const std::string &text)
{
    std::string line = files::printable(text) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
}

int run(int argc, char **argv)
{
    // main has already checked that argv[1] exists.
    const std::string path = argv[1];
    std::string error;
    std::optional<std::string> text = files::readRegularFile(path, error);
    if (!text) {
        message("zlkesc: cannot read " + path + ": " + error);
        return 1;
    }
    std::string function = argc > 2 ? argv[2] : "main";
    std::vector<Value> args;
    // Each argument from the fourth on must parse fully: "1e3" is accepted, while "3x" and "" exit
    // with status 2.
    for (int i = 3; i < argc; ++i) {
        char *end = nullptr;
        double v = std::strtod(argv[i], &end);
        if (!*argv[i] || *end) {
            message("zlkesc: '" + std::string(argv[i]) + "' is not a number");
            return 2;
        }
        args.emplace_back(v);
    }
    try {
        Context ctx;
        ctx.registerNative("Print(x)", [](NativeCall &c) -> Value {
            std::string out = printable(c.arg(0));
            std::fwrite(out.data(), 1, out.size(), stdout);
            return {};
        });
        registerStdLib(ctx);
        ctx.scan(*text, path);
        // Released before the call, so a long run does not keep the script text in memory.
        text.reset();  // the syntax tree no longer needs the text
        const Value *fn = ctx.global(function);
        if (!fn || !fn->isLambda()) {
            message("zlkesc: no function '" + function + "' in " + path);
            return 1;
        }
        Value result = ctx.call(*fn, std::move(args), 2147483647);
        std::vector<Value> one{result};
        // The result is formatted by the script's own to_string native from registerStdLib. A text
        // result prints as it is and a number as %.10g.
        std::string out = ctx.call(*ctx.global("to_string"), one, 1000).text() + "\n";
        std::fwrite(out.data(), 1, out.size(), stdout);
        return 0;
    } catch (const ScriptError &e) {
        // Flushes what Print wrote so that it appears before the error line.
        std::fflush(stdout);
        message(e.message);
        return 1;
    }
}

}  // namespace

constexpr const char *kHelp =
    "Usage: zlkesc FILE [FUNCTION [NUMBER]...]\n"
    "Run a function of an ESC test script on the console.\n"
    "\n"
    "Calls FUNCTION (default: main) of the script FILE with the numbers as its\n"
    "arguments and prints its result. The script has the built-in Print(x), which\n"
    "writes to standard output, and the standard library of the language.\n"
    "\n"
    "  --help     display this help and exit\n"
    "  --version  output version information and exit\n"
    "\n"
    "Exit status:\n"
    "  0  the function returned\n"
    "  1  the script cannot be read, has no such function, or raised an error\n"
    "  2  usage error, or an argument that is not a number\n";

int main(int argc, char **argv)
{
    // --help and --version count only as the sole argument.
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "--version") == 0)) {
        std::fputs(std::strcmp(argv[1], "--help") == 0 ? kHelp : "zlkesc " ZLK_VERSION "\n", stdout);
        return files::finishStdout("zlkesc", 0);
    }
    // Any other first argument starting with '-' is a usage error, so a script path cannot begin
    // with '-'.
    if (argc < 2 || argv[1][0] == '-') {
        std::fprintf(stderr, "usage: zlkesc FILE [FUNCTION [NUMBER ...]]\n");
        return 2;
    }
    return files::runConsoleProgram("zlkesc", 1, run, argc, argv);
}
