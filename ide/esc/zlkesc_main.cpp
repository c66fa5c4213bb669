// zlkesc: runs a function of a test script on the console, for script
// authors and tests: zlkesc FILE [FUNCTION [NUMBER ...]].
#include "EscContext.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

using namespace zelkor::esc;

namespace {

std::string printable(const Value &v)
{
    return v.isNumber() ? formatNumber(v.number()) : v.text();
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 2 || argv[1][0] == '-') {
        std::fprintf(stderr, "usage: zlkesc FILE [FUNCTION [NUMBER ...]]\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "zlkesc: cannot open %s: %s\n", argv[1], std::strerror(errno));
        return 1;
    }
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string function = argc > 2 ? argv[2] : "main";
    std::vector<Value> args;
    for (int i = 3; i < argc; ++i) {
        char *end = nullptr;
        double v = std::strtod(argv[i], &end);
        if (!*argv[i] || *end) {
            std::fprintf(stderr, "zlkesc: '%s' is not a number\n", argv[i]);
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
        ctx.scan(text, argv[1]);
        const Value *fn = ctx.global(function);
        if (!fn || !fn->isLambda()) {
            std::fprintf(stderr, "zlkesc: no function '%s' in %s\n", function.c_str(), argv[1]);
            return 1;
        }
        Value result = ctx.call(*fn, std::move(args), 2147483647);
        std::vector<Value> one{result};
        Value text = ctx.call(*ctx.global("to_string"), one, 1000);
        std::string out = text.text();
        std::printf("%s\n", out.c_str());
        return 0;
    } catch (const ScriptError &e) {
        std::fflush(stdout);
        std::fprintf(stderr, "%s\n", e.message.c_str());
        return 1;
    }
}
