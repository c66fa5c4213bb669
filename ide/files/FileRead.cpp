#include "FileRead.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#ifdef _WIN32
// Windows has no FIFOs to wait on and no descriptors to leak into children
// of exec; the content is read as it is, without CR LF translation.
#define ZLK_OPEN_READ_FLAGS (O_RDONLY | O_BINARY)
using ReadCount = int;
#else
// O_NONBLOCK: opening a FIFO must not wait for a writer before we can refuse it.
#define ZLK_OPEN_READ_FLAGS (O_RDONLY | O_NONBLOCK | O_CLOEXEC)
using ReadCount = ssize_t;
#endif

namespace zelkor::files {

namespace {

struct Fd {
    int fd;
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

}  // namespace

std::optional<std::string> readRegularFile(const std::string &path, std::string &error)
{
    if (path.find('\0') != std::string::npos) {
        error = std::strerror(ENOENT);
        return std::nullopt;
    }
#ifdef _WIN32
    {
        struct stat st;  // opening a folder fails there with a reason that does not say so
        if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            error = std::strerror(EISDIR);
            return std::nullopt;
        }
    }
#endif
    Fd f{::open(path.c_str(), ZLK_OPEN_READ_FLAGS)};
    if (f.fd < 0) {
        error = std::strerror(errno);
        return std::nullopt;
    }
    struct stat st;
    if (::fstat(f.fd, &st) != 0) {
        error = std::strerror(errno);
        return std::nullopt;
    }
    if (!S_ISREG(st.st_mode)) {
        error = S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : "not a regular file";
        return std::nullopt;
    }
    try {
        std::string data;
        data.reserve(size_t(st.st_size));
        char chunk[1 << 16];
        for (;;) {
            ReadCount n = ::read(f.fd, chunk, sizeof chunk);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                error = std::strerror(errno);
                return std::nullopt;
            }
            if (n == 0)
                break;
            data.append(chunk, size_t(n));
        }
        return data;
    } catch (const std::bad_alloc &) {
        error = "out of memory";
        return std::nullopt;
    }
}

}  // namespace zelkor::files
