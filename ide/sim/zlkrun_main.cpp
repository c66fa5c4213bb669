// zlkrun: runs a VM image headless, at full speed, and prints every
// user-function call. The console twin of the IDE's simulator.
#include "SimMemory.h"
#include "zlk_vm.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

using zelkor::sim::SimMemory;

constexpr const char *kUsage =
    "usage: zlkrun [--entry ADDR] [--ram N] [--max-steps N] IMAGE.bin";
constexpr uint16_t kEndMarker = 0xFFFF;

struct Options {
    std::optional<uint16_t> entry;
    uint32_t ram = 256;
    uint64_t maxSteps = 100'000'000;  // 0: no limit
    std::string image;
};

// Decimal or 0x-prefixed hexadecimal, within [lo, hi].
std::optional<uint64_t> parseNumber(const char *text, uint64_t lo, uint64_t hi)
{
    if (!text || !*text || *text == '-' || *text == '+')
        return std::nullopt;
    int base = 10;
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text += 2;
        if (!*text)
            return std::nullopt;
    }
    errno = 0;
    char *end = nullptr;
    unsigned long long v = std::strtoull(text, &end, base);
    if (errno || *end || v < lo || v > hi)
        return std::nullopt;
    return v;
}

// The address of `main` from the compiler's symbol list beside the image
// ("0012 main (code)" lines), if there is one.
std::optional<uint16_t> mainFromSymbols(const std::string &image)
{
    std::string path = image;
    size_t dot = path.find_last_of('.');
    size_t slash = path.find_last_of('/');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
        path.erase(dot);
    std::ifstream in(path + ".sym");
    std::string line;
    while (std::getline(in, line)) {
        if (line.size() < 10 || line.compare(4, 6, " main ") != 0)
            continue;
        auto addr = parseNumber(("0x" + line.substr(0, 4)).c_str(), 0, 0xFFFF);
        if (addr)
            return uint16_t(*addr);
    }
    return std::nullopt;
}

int usageError(const std::string &message)
{
    std::fprintf(stderr, "zlkrun: %s\n%s\n", message.c_str(), kUsage);
    return 2;
}

uint16_t printUserCall(uint8_t fn, uint8_t argc, uint16_t *args, void *)
{
    std::string line = "fn" + std::to_string(fn) + "(";
    for (unsigned i = 0; i < argc; ++i) {
        char word[16];
        std::snprintf(word, sizeof word, "%s0x%04X", i ? ", " : "", args[i]);
        line += word;
    }
    line += ")\n";
    std::fputs(line.c_str(), stdout);
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    Options opt;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&](uint64_t lo, uint64_t hi) -> std::optional<uint64_t> {
            if (i + 1 >= argc)
                return std::nullopt;
            return parseNumber(argv[++i], lo, hi);
        };
        if (arg == "--entry") {
            auto v = value(0, 0xFFFF);
            if (!v)
                return usageError("--entry takes an address 0 .. 0xFFFF");
            opt.entry = uint16_t(*v);
        } else if (arg == "--ram") {
            auto v = value(2, 65536);
            if (!v)
                return usageError("--ram takes a size 2 .. 65536");
            opt.ram = uint32_t(*v);
        } else if (arg == "--max-steps") {
            auto v = value(0, UINT64_MAX);
            if (!v)
                return usageError("--max-steps takes a number (0: no limit)");
            opt.maxSteps = *v;
        } else if (arg == "-h" || arg == "--help") {
            std::printf("%s\n", kUsage);
            return 0;
        } else if (!arg.empty() && arg[0] == '-') {
            return usageError("unknown option " + arg);
        } else if (opt.image.empty()) {
            opt.image = arg;
        } else {
            return usageError("only one image may be given");
        }
    }
    if (opt.image.empty())
        return usageError("no image given");

    std::ifstream in(opt.image, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "zlkrun: cannot open %s: %s\n", opt.image.c_str(), std::strerror(errno));
        return 1;
    }
    std::vector<uint8_t> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        std::fprintf(stderr, "zlkrun: cannot read %s\n", opt.image.c_str());
        return 1;
    }
    if (image.size() > 65536) {
        std::fprintf(stderr, "zlkrun: %s is larger than 64 KiB\n", opt.image.c_str());
        return 1;
    }

    static SimMemory mem;  // 128 KiB: kept off the stack
    mem.pgmSize = 65536;
    mem.ramSize = opt.ram;
    mem.load(image);

    zlk_vm_s vm{};
    mem.attach(vm);
    vm.call_user = printUserCall;
    vm.ip = kEndMarker;
    vm.sp = vm.sfp = uint16_t(opt.ram);  // 65536 wraps to 0: the first push lands at 0xFFFE
    if (!opt.entry)
        opt.entry = mainFromSymbols(opt.image).value_or(0);
    zlk_host_call(&vm, *opt.entry);

    uint64_t steps = 0;
    while (vm.ip != kEndMarker && mem.simError == 0) {
        if (opt.maxSteps && steps == opt.maxSteps) {
            std::fflush(stdout);
            std::fprintf(stderr, "zlkrun: step limit of %" PRIu64 " reached at ip 0x%04X\n", opt.maxSteps,
                         vm.ip);
            return 1;
        }
        uint16_t at = vm.ip;
        zlk_exec(&vm);
        ++steps;
        if (vm.fault & ZLK_FAULT_DIV_ZERO)
            mem.simError |= zelkor::sim::SIM_ERR_DIV_ZERO;
        if (mem.simError) {
            std::fflush(stdout);
            std::fprintf(stderr, "Error: Simulation reported error code %u (%s) at ip 0x%04X after %" PRIu64
                                 " steps\n",
                         unsigned(mem.simError), zelkor::sim::simErrorText(mem.simError), at, steps);
            return 1;
        }
    }
    return 0;
}
