// The port on POSIX systems: termios on a device path, poll() with a
// wake-up pipe so Close and Send need not wait out a read.
#include "SerialUpp.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace zelkor::sim {

namespace {

// Maps a rate to its termios speed constant; any rate not listed gives B0, which applyLineSettings
// takes as "leave the speed as the device has it".
speed_t baudConstant(int baud)
{
    switch (baud) {
    case 50: return B50;
    case 75: return B75;
    case 110: return B110;
    case 134: return B134;
    case 150: return B150;
    case 200: return B200;
    case 300: return B300;
    case 600: return B600;
    case 1200: return B1200;
    case 1800: return B1800;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    case 460800: return B460800;
    case 500000: return B500000;
    case 576000: return B576000;
    case 921600: return B921600;
    case 1000000: return B1000000;
    case 1500000: return B1500000;
    case 2000000: return B2000000;
    default: return B0;
    }
}

}  // namespace

// Starts from raw mode and clears every size, parity, stop-bit and flow bit, so only what the
// settings ask for is set; a byte size outside 5..8 falls back to CS8. Parity 1 is odd, 2 even, 3
// mark and 4 space; any other value means none.
void applyLineSettings(::termios &t, const LineSettings &s)
{
    ::cfmakeraw(&t);
    t.c_cflag &= ~tcflag_t(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    static const tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
    t.c_cflag |= s.byteSize >= 5 && s.byteSize <= 8 ? sizes[s.byteSize - 5] : CS8;
    switch (s.parity) {
    case 1: t.c_cflag |= PARENB | PARODD; break;
    case 2: t.c_cflag |= PARENB; break;
    case 3: t.c_cflag |= PARENB | PARODD | CMSPAR; break;
    case 4: t.c_cflag |= PARENB | CMSPAR; break;
    default: break;
    }
    if (s.cts)
        t.c_cflag |= CRTSCTS;
    t.c_cflag |= CLOCAL | CREAD;
    // With both at 0 a read returns at once with whatever is there; the waiting is done by poll()
    // in read().
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    speed_t speed = baudConstant(s.baudRate);
    if (speed != B0) {
        ::cfsetispeed(&t, speed);
        ::cfsetospeed(&t, speed);
    }
}

namespace {

// fd_ is atomic so close() can take the descriptor away while read or writeSome load it. wake()
// writes a byte to the pipe, which ends a poll() in read early.
class PosixSerialPort : public SerialPort {
public:
    PosixSerialPort()
    {
        // Without the pipe both ends are -1: read then polls only the device, so a wake() has no
        // effect and a read waits out its full time-out.
        if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0)
            wake_[0] = wake_[1] = -1;
    }
    ~PosixSerialPort() override
    {
        close();
        for (int fd : wake_)
            if (fd >= 0)
                ::close(fd);
    }

    bool open(const std::string &device, const LineSettings &s) override
    {
        int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            return false;
        ::ioctl(fd, TIOCEXCL);  // not shared, like the device it stands for
        termios t{};
        // The results of the settings calls are not checked: a port that
        // rejects one still carries bytes.
        if (::tcgetattr(fd, &t) == 0) {
            applyLineSettings(t, s);
            ::tcsetattr(fd, TCSANOW, &t);
        }
        // Non-blocking, so the read after poll() and writeSome never block; a write the line holds
        // back returns 0.
        int flags = ::fcntl(fd, F_GETFL);
        ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
        // Drain wake-ups left from an earlier link.
        uint8_t junk[64];
        // Old wake-up bytes would otherwise end the first poll() of the new link at once.
        while (wake_[0] >= 0 && ::read(wake_[0], junk, sizeof junk) > 0) {
        }
        fd_.store(fd);
        return true;
    }

    void close() override
    {
        int fd = fd_.exchange(-1);
        if (fd >= 0)
            ::close(fd);
    }

    int read(uint8_t *buf, size_t size, int timeoutMs) override
    {
        int fd = fd_.load();
        if (fd < 0)
            return -1;
        // With size 0 the device entry is -1, which poll() skips, so the call only waits for a
        // wake-up or the time-out.
        pollfd fds[2] = {{size ? fd : -1, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        int n = ::poll(fds, wake_[0] >= 0 ? 2 : 1, timeoutMs);
        // A time-out or an interrupted poll() gives 0; only other errors give -1.
        if (n <= 0)
            return n < 0 && errno != EINTR ? -1 : 0;
        if (wake_[0] >= 0 && (fds[1].revents & POLLIN)) {
            uint8_t junk[64];
            while (::read(wake_[0], junk, sizeof junk) > 0) {
            }
        }
        // A hang-up or error is passed on to read(), whose failure then becomes -1.
        if (size == 0 || !(fds[0].revents & (POLLIN | POLLHUP | POLLERR)))
            return 0;
        ssize_t got = ::read(fd, buf, size);
        if (got < 0)
            return errno == EAGAIN || errno == EINTR ? 0 : -1;
        return int(got);
    }

    long writeSome(const uint8_t *data, size_t size) override
    {
        int fd = fd_.load();
        if (fd < 0)
            return -1;
        ssize_t n = ::write(fd, data, size);
        if (n < 0)
            return errno == EAGAIN || errno == EINTR ? 0 : -1;
        return long(n);
    }

    void wake() override
    {
        if (wake_[1] >= 0) {
            uint8_t one = 1;
            // The pipe is non-blocking; when it is full the write fails, but the bytes already in
            // it still wake poll().
            [[maybe_unused]] ssize_t n = ::write(wake_[1], &one, 1);  // a full pipe already wakes
        }
    }

private:
    std::atomic<int> fd_{-1};
    int wake_[2] = {-1, -1};
};

}  // namespace

std::unique_ptr<SerialPort> makePosixSerialPort()
{
    return std::make_unique<PosixSerialPort>();
}

std::unique_ptr<SerialPort> makeSystemSerialPort()
{
    return makePosixSerialPort();
}

}  // namespace zelkor::sim
