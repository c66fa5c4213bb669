#include "StdinRead.h"

#include <algorithm>
#include <cerrno>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <poll.h>
#include <unistd.h>
#endif

namespace zelkor::files {

#ifdef _WIN32

bool waitStdinReadable(int timeoutMs)
{
    if (timeoutMs < 0)
        return true;  // the read itself waits
    HANDLE h = ::GetStdHandle(STD_INPUT_HANDLE);
    if (h == nullptr || h == INVALID_HANDLE_VALUE)
        return true;  // the read reports it
    switch (::GetFileType(h)) {
    case FILE_TYPE_PIPE: {
        // A pipe cannot be waited on: look at it in short slices.
        DWORD waited = 0;
        for (;;) {
            DWORD available = 0;
            if (!::PeekNamedPipe(h, nullptr, 0, nullptr, &available, nullptr) || available > 0)
                return true;  // bytes, or the writer is gone: the read tells which
            if (waited >= DWORD(timeoutMs))
                return false;
            DWORD slice = std::min<DWORD>(10, DWORD(timeoutMs) - waited);
            ::Sleep(slice);
            waited += slice;
        }
    }
    case FILE_TYPE_CHAR:
        return ::WaitForSingleObject(h, DWORD(timeoutMs)) != WAIT_TIMEOUT;
    default:
        return true;  // a file is always readable
    }
}

long readStdin(char *buf, size_t size)
{
    int n = ::_read(0, buf, unsigned(std::min<size_t>(size, 1u << 20)));
    if (n < 0)
        return errno == EINTR ? -2 : -1;
    return n;
}

#else

bool waitStdinReadable(int timeoutMs)
{
    for (;;) {
        pollfd p{STDIN_FILENO, POLLIN, 0};
        int ready = ::poll(&p, 1, timeoutMs < 0 ? -1 : timeoutMs);
        if (ready < 0 && errno == EINTR)
            continue;
        return ready != 0;  // readable, at its end, or an error that the read will show
    }
}

long readStdin(char *buf, size_t size)
{
    ssize_t n = ::read(STDIN_FILENO, buf, size);
    if (n < 0)
        return errno == EINTR || errno == EAGAIN ? -2 : -1;
    return long(n);
}

#endif

}  // namespace zelkor::files
