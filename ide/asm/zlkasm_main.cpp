// zlkasm: the assembler workbench on the console, for scripts and CI.
//   zlkasm FILE.zlasm         assembles; writes FILE.bin and FILE.hdr
//   zlkasm --disasm FILE.hdr  imports a header; prints the assembly text
#include "Assembler.h"
#include "Disassembler.h"
#include "HeaderImport.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

namespace {

using namespace zelkor;

constexpr const char *kUsage = "usage: zlkasm FILE.zlasm | zlkasm --disasm FILE.hdr";

std::optional<std::string> readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return std::nullopt;
    return text;
}

bool writeFile(const std::string &path, const std::string &bytes)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::fprintf(stderr, "zlkasm: cannot create %s: %s\n", path.c_str(), std::strerror(errno));
        return false;
    }
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    ok = std::fclose(f) == 0 && ok;
    if (!ok)
        std::fprintf(stderr, "zlkasm: cannot write %s\n", path.c_str());
    return ok;
}

std::string withoutExtension(const std::string &path)
{
    size_t dot = path.find_last_of('.');
    size_t slash = path.find_last_of('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return path;
    return path.substr(0, dot);
}

int assembleFile(const std::string &path)
{
    auto text = readFile(path);
    if (!text) {
        std::fprintf(stderr, "zlkasm: cannot read %s: %s\n", path.c_str(), std::strerror(errno));
        return 1;
    }
    OpcodeTable opcodes;
    AsmState state;
    std::string status = assembleAndReport(opcodes, *text, state);
    std::printf("%s\n", status.c_str());
    if (!state.lastAsmError.empty())
        return 1;
    std::string base = withoutExtension(path);
    bool ok = writeFile(base + ".bin", std::string(state.image.begin(), state.image.end())) &&
              writeFile(base + ".hdr", makeHeaderText(state.image, state.symbols));
    return ok ? 0 : 1;
}

int disassembleHeader(const std::string &path)
{
    auto text = readFile(path);
    if (!text) {
        std::fprintf(stderr, "zlkasm: cannot read %s: %s\n", path.c_str(), std::strerror(errno));
        return 1;
    }
    ImportResult imported = importHeaderText(*text);
    for (const std::string &m : imported.messages)
        std::fprintf(stderr, "%s\n", m.c_str());
    if (!imported.ok)
        return 1;
    OpcodeTable opcodes;
    DisassembleResult d = disassemble(opcodes, imported.image, imported.symbols);
    std::fwrite(d.text.data(), 1, d.text.size(), stdout);
    std::fflush(stdout);
    if (!d.message.empty()) {
        std::fprintf(stderr, "%s\n", disasmMessage(d.stopOffset, d.message).c_str());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc == 2 && argv[1][0] != '-')
        return assembleFile(argv[1]);
    if (argc == 3 && std::strcmp(argv[1], "--disasm") == 0)
        return disassembleHeader(argv[2]);
    if (argc == 2 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0)) {
        std::printf("%s\n", kUsage);
        return 0;
    }
    std::fprintf(stderr, "%s\n", kUsage);
    return 2;
}
