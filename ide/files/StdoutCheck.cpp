#include "StdoutCheck.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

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

int runConsoleProgram(const char *program, int outOfMemoryStatus, int (*run)(int, char **), int argc, char **argv)
{
#ifdef _WIN32
    // The programs write their own line ends (CR LF where a file wants them),
    // so the C library must not add a CR before each LF. A closed pipe there
    // is a write error already; there is no SIGPIPE.
    ::_setmode(::_fileno(stdout), _O_BINARY);
    ::_setmode(::_fileno(stderr), _O_BINARY);
    ::_setmode(::_fileno(stdin), _O_BINARY);
#else
    std::signal(SIGPIPE, SIG_IGN);
#endif
    int status;
    try {
        status = run(argc, argv);
    } catch (const std::bad_alloc &) {
        status = -1;
    } catch (const std::length_error &) {  // a size beyond what can be allocated
        status = -1;
    }
    if (status == -1) {
        std::fflush(stdout);  // what was written so far goes before the message
        std::fprintf(stderr, "%s: out of memory\n", program);
        status = outOfMemoryStatus;
    }
    return finishStdout(program, status);
}

}  // namespace zelkor::files
