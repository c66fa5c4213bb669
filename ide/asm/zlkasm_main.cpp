// zlkasm: the assembler workbench on the console, for scripts and CI.
//   zlkasm FILE.zlasm         assembles; writes FILE.bin and FILE.hdr
//   zlkasm --disasm FILE.hdr  imports a header; prints the assembly text
#include "Assembler.h"
#include "Disassembler.h"
#include "FileRead.h"
#include "FileReplace.h"
#include "HeaderImport.h"
#include "MessageText.h"
#include "StdoutCheck.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#ifndef ZLK_VERSION
#error "ZLK_VERSION must give the project's version"
#endif

namespace {

using namespace zelkor;

constexpr const char *kProgram = "zlkasm";
constexpr const char *kUsage = "usage: zlkasm FILE.zlasm | zlkasm --disasm FILE.hdr";
// The exit statuses listed here are the ones run and its helpers return: 1 for input or file
// errors and 2 for usage.
constexpr const char *kHelp =
    "Usage: zlkasm FILE.zlasm\n"
    "  or:  zlkasm --disasm FILE.hdr\n"
    "Assemble Zelkor assembly text, or turn a compiled header back into assembly text.\n"
    "\n"
    "With FILE.zlasm, assembles the file as the ASM IDE does and writes FILE.bin\n"
    "(the image) and FILE.hdr (a C header with symbol addresses and section data),\n"
    "both or neither, then prints the status line: \"CODE OK\" or \"Error at line N:\n"
    "MESSAGE\".\n"
    "\n"
    "  --disasm FILE.hdr  import a header written by zlkcomp2 or zlkasm and print\n"
    "                     its program as assembly text\n"
    "  -h, --help         display this help and exit\n"
    "      --version      output version information and exit\n"
    "\n"
    "Exit status:\n"
    "  0  assembled, or disassembled\n"
    "  1  an error in the input, or a file that cannot be read or written\n"
    "  2  usage error\n";

// The whole file, or nothing once the reason has been reported.
std::optional<std::string> readInput(const std::string &path)
{
    std::string error;
    // On failure readRegularFile leaves the reason in error, which is reported here; callers only
    // see an empty result and exit with 1.
    std::optional<std::string> text = files::readRegularFile(path, error);
    if (!text)
        std::fprintf(stderr, "%s: cannot read %s: %s\n", kProgram, files::printable(path).c_str(), error.c_str());
    return text;
}

std::string withoutExtension(const std::string &path)
{
    // A dot before the last slash belongs to a directory, so "dir.v2/prog" is kept whole, while
    // "dir/prog.zlasm" becomes "dir/prog" and "a.b.zlasm" becomes "a.b".
    size_t dot = path.find_last_of('.');
    size_t slash = path.find_last_of('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return path;
    return path.substr(0, dot);
}

int assembleFile(const std::string &path)
{
    std::optional<std::string> text = readInput(path);
    if (!text)
        return 1;
    OpcodeTable opcodes;
    AsmState state;
    AssembleResult result = assemble(opcodes, *text, state, Listing::Skip);
    text.reset();  // memory for the header instead
    // A non-empty message means the assembly failed: the error status line still goes to stdout,
    // and no output file is touched.
    if (!result.message.empty()) {
        std::printf("%s\n", statusText(result).c_str());
        return 1;
    }
    const std::string base = withoutExtension(path);
    std::vector<std::pair<std::string, std::string>> outputs;
    // The image bytes are copied into a string so both outputs go through the same file-replacing
    // call.
    outputs.emplace_back(base + ".bin", std::string(state.image.begin(), state.image.end()));
    outputs.emplace_back(base + ".hdr", makeHeaderText(state.image, state.symbols));
    // Resetting the state drops the image and symbols, already copied into outputs, before the
    // files are written.
    state = AsmState();
    // Both files or neither: an image beside a header of another program
    // would be worse than the old pair.
    std::string error, failedPath;
    // On failure failedPath names the file that could not be written, and it is used in the error
    // line.
    if (!files::replaceFiles(outputs, error, failedPath)) {
        std::fprintf(stderr, "%s: cannot write %s: %s\n", kProgram, files::printable(failedPath).c_str(),
                     error.c_str());
        return 1;
    }
    // The success status is printed only after both files are in place.
    std::printf("%s\n", statusText(result).c_str());
    return 0;
}

int disassembleHeader(const std::string &path)
{
    std::optional<std::string> text = readInput(path);
    if (!text)
        return 1;
    ImportResult imported = importHeaderText(*text);
    text.reset();
    // Messages go to stderr even on success, where they can include the padding warning.
    for (const std::string &m : imported.messages)
        std::fprintf(stderr, "%s\n", m.c_str());
    if (!imported.ok)
        return 1;
    OpcodeTable opcodes;
    DisassembleResult d = disassemble(opcodes, imported.image, imported.symbols);
    // The imported image and symbols are dropped once the disassembly text exists.
    imported = ImportResult();
    std::fwrite(d.text.data(), 1, d.text.size(), stdout);
    // A non-empty message means the disassembly stopped early: the partial text stays on stdout
    // and the exit status is 1.
    if (!d.message.empty()) {
        std::fflush(stdout);  // the partial text before the message that ends it
        std::fprintf(stderr, "%s\n", disasmMessage(d.stopOffset, d.message).c_str());
        return 1;
    }
    return 0;
}

int run(int argc, char **argv)
{
    // A lone argument is taken as a file only if it does not start with '-'. That leaves -h,
    // --help and --version for the checks below.
    if (argc == 2 && argv[1][0] != '-')
        return assembleFile(argv[1]);
    if (argc == 3 && std::strcmp(argv[1], "--disasm") == 0)
        return disassembleHeader(argv[2]);
    if (argc == 2 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0)) {
        std::fputs(kHelp, stdout);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("%s %s\n", kProgram, ZLK_VERSION);
        return 0;
    }
    // Any other argument shape, including none at all, gets the short usage line on stderr and
    // status 2.
    std::fprintf(stderr, "%s\n", kUsage);
    return 2;
}

}  // namespace

int main(int argc, char **argv) { return files::runConsoleProgram(kProgram, 1, run, argc, argv); }
