#include "StdoutCheck.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace zelkor::files {

int finishStdout(const char *program, int status)
{
    errno = 0;
    bool failed = std::fflush(stdout) != 0 || std::ferror(stdout);
    if (!failed)
        return status;
    int err = errno;
    std::fprintf(stderr, "%s: cannot write standard output: %s\n", program,
                 err ? std::strerror(err) : "write error");
    return status == 0 ? 1 : status;
}

}  // namespace zelkor::files
