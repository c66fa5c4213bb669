// zlkcomp2: compiles one preprocessed ".zlk" file into the image and its side
// files. All console text goes to standard error; success prints nothing.
#include "zlkcomp.h"

#include <cstdio>

int main(int argc, char **argv)
{
    std::string usage = zlk_check_command_line(argc, argv);
    if (!usage.empty()) {
        std::fputs(usage.c_str(), stderr);
        return ZLK_EXIT_ERROR;
    }
    zlk_compile_result result = zlk_compile_file(argv[1]);
    std::fputs(result.message.c_str(), stderr);
    return result.status;
}
