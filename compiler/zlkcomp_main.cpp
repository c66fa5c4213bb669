// zlkcomp2: compiles one preprocessed ".zlk" file into the image and its side
// files. All console text goes to standard error; success prints nothing.
// --help and --version alone are the only other command lines it accepts.
#include "StdoutCheck.h"
#include "zlkcomp.h"

#include <cstdio>
#include <cstring>

#ifndef ZLK_VERSION
#error "ZLK_VERSION must give the project's version"
#endif

namespace {

constexpr const char *kHelp =
    "Usage: zlkcomp2 FILE.zlk\n"
    "Compile one preprocessed Zelkor source file into a VM image and its side files.\n"
    "\n"
    "The outputs are written beside FILE.zlk with its base name: FILE.bin (raw image),\n"
    "FILE.hdr (C header with symbol addresses and section data, for firmware),\n"
    "FILE.sym (symbol list), FILE.ihx (Intel HEX), FILE.dbg (debug listing) and\n"
    "FILE.ast (instruction dump). The name must end in \".zlk\" and must not begin\n"
    "with \"-\". The input is the output of the C preprocessor: run cpp on a .zlc\n"
    "file first. All messages go to standard error; a successful run prints nothing.\n"
    "\n"
    "  --help     display this help and exit\n"
    "  --version  output version information and exit\n"
    "\n"
    "Exit status:\n"
    "  0  all six files were written\n"
    "  1  usage error, or an error in the source or while writing the files\n"
    "  2  fatal scanner error\n"
    "  3  internal compiler error\n";

}  // namespace

int main(int argc, char **argv)
{
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "--version") == 0)) {
        std::fputs(std::strcmp(argv[1], "--help") == 0 ? kHelp : "zlkcomp2 " ZLK_VERSION "\n", stdout);
        return zelkor::files::finishStdout("zlkcomp2", 0);
    }
    std::string usage = zlk_check_command_line(argc, argv);
    if (!usage.empty()) {
        std::fputs(usage.c_str(), stderr);
        return ZLK_EXIT_ERROR;
    }
    zlk_compile_result result = zlk_compile_file(argv[1]);
    std::fputs(result.message.c_str(), stderr);
    return result.status;
}
