#include "SerialUpp.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <stdexcept>

namespace zelkor::sim {

namespace {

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
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    speed_t speed = baudConstant(s.baudRate);
    if (speed != B0) {
        ::cfsetispeed(&t, speed);
        ::cfsetospeed(&t, speed);
    }
}

namespace {

class PosixSerialPort : public SerialPort {
public:
    PosixSerialPort()
    {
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
        int flags = ::fcntl(fd, F_GETFL);
        ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
        // Drain wake-ups left from an earlier link.
        uint8_t junk[64];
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
        pollfd fds[2] = {{size ? fd : -1, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        int n = ::poll(fds, wake_[0] >= 0 ? 2 : 1, timeoutMs);
        if (n <= 0)
            return n < 0 && errno != EINTR ? -1 : 0;
        if (wake_[0] >= 0 && (fds[1].revents & POLLIN)) {
            uint8_t junk[64];
            while (::read(wake_[0], junk, sizeof junk) > 0) {
            }
        }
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

std::atomic<int> SerialUpp::instances_{0};

SerialUpp::SerialUpp(std::unique_ptr<SerialPort> port) : port_(std::move(port))
{
    if (instances_.fetch_add(1) != 0) {
        instances_.fetch_sub(1);
        throw std::logic_error("internal error: a second serial link");
    }
}

SerialUpp::~SerialUpp()
{
    Close();
    instances_.fetch_sub(1);
}

std::string SerialUpp::devicePath(const std::string &name)
{
    if (!name.empty() && name[0] == '/')
        return name;
    if (name.size() > 3 && std::toupper(uint8_t(name[0])) == 'C' && std::toupper(uint8_t(name[1])) == 'O' &&
        std::toupper(uint8_t(name[2])) == 'M') {
        bool digits = name.find_first_not_of("0123456789", 3) == std::string::npos && name.size() <= 8;
        if (digits) {
            long n = std::stol(name.substr(3));
            if (n >= 1)
                return "/dev/ttyS" + std::to_string(n - 1);
        }
    }
    return "/dev/" + name;
}

int SerialUpp::Open(const std::string &name, int baudRate, int parity, int byteSize, bool cts,
                    std::function<void(uint8_t)> rxHandler)
{
    if (workerCount_.load() != 0 || connected())
        return 1;
    if (!port_->open(devicePath(name), LineSettings{baudRate, parity, byteSize, cts}))
        return 1;
    defaultHandler_ = !rxHandler;
    rxHandler_ = rxHandler ? std::move(rxHandler) : [this](uint8_t b) { RxPush(b); };
    {
        std::lock_guard<std::mutex> lock(ringLock_);
        readIndex_ = writeIndex_ = 0;
    }
    txPending_.store(false, std::memory_order_release);
    stopWorker_.store(false);
    connected_.store(true, std::memory_order_release);
    workerCount_.fetch_add(1);
    thread_ = std::thread([this] { worker(); });
    return 0;
}

void SerialUpp::Close()
{
    if (!connected())
        return;
    stopWorker_.store(true);
    port_->wake();
    if (thread_.joinable())
        thread_.join();
    stopWorker_.store(false);
    port_->close();
    txPending_.store(false, std::memory_order_release);
    connected_.store(false, std::memory_order_release);
    {
        // Under the lock, so a waiter that just found the link open is
        // already asleep when the signal comes.
        std::lock_guard<std::mutex> lock(ringLock_);
        rxArrived_.notify_all();
    }
}

void SerialUpp::worker()
{
    uint8_t staging[64];
    size_t txDone = 0;
    bool txActive = false;
    while (!stopWorker_.load()) {
        // The transmission goes out in pieces between reads, so a device
        // that only reads once its own writes are through cannot stall the
        // link in both directions.
        if (!txActive && txPending_.load(std::memory_order_acquire)) {
            txActive = true;
            txDone = 0;
        }
        if (txActive) {
            long n = port_->writeSome(reinterpret_cast<const uint8_t *>(txSlot_.data()) + txDone,
                                      txSlot_.size() - txDone);
            txDone = n < 0 ? txSlot_.size() : txDone + size_t(n);  // a failed write is not retried
            if (txDone == txSlot_.size()) {
                txActive = false;
                txPending_.store(false, std::memory_order_release);
            }
        }
        int waitMs = txActive ? kTxRetryMs : kReadTimeoutMs;
        // With the ring as receiver, bytes stay with the port while the ring
        // is full instead of being read and dropped: nothing is lost, and the
        // line's flow control holds the sender back.
        size_t room = defaultHandler_ ? rxRoom() : sizeof staging;
        if (room == 0) {
            port_->read(staging, 0, std::min(waitMs, kFullRingWaitMs));  // waits for a wake-up only
            continue;
        }
        int n = port_->read(staging, std::min(room, sizeof staging), waitMs);
        if (n > 0 && defaultHandler_)
            rxPushAll(staging, size_t(n));  // one lock and one wake-up for the lot
        else
            for (int i = 0; i < n; ++i)
                rxHandler_(staging[i]);
    }
    workerCount_.fetch_sub(1);
}

size_t SerialUpp::rxRoom()
{
    std::lock_guard<std::mutex> lock(ringLock_);
    return (readIndex_ + kRingSize - writeIndex_ - 1) % kRingSize;
}

bool SerialUpp::Send(std::string bytes)
{
    auto start = std::chrono::steady_clock::now();
    while (txPending_.load(std::memory_order_acquire)) {
        if (std::chrono::steady_clock::now() - start >= std::chrono::seconds(400))
            return false;
        std::this_thread::yield();
    }
    txSlot_ = std::move(bytes);
    txPending_.store(true, std::memory_order_release);
    port_->wake();  // the worker need not wait out its read
    return true;
}

void SerialUpp::RxPush(uint8_t byte)
{
    rxPushAll(&byte, 1);
}

void SerialUpp::rxPushAll(const uint8_t *bytes, size_t count)
{
    bool wake;
    {
        std::lock_guard<std::mutex> lock(ringLock_);
        for (size_t i = 0; i < count; ++i) {
            size_t next = (writeIndex_ + 1) % kRingSize;
            if (next == readIndex_)
                break;  // full: the newest bytes are dropped
            ring_[writeIndex_] = bytes[i];
            writeIndex_ = next;
        }
        wake = rxWaiters_ > 0;
    }
    if (wake)
        rxArrived_.notify_all();
}

bool SerialUpp::WaitRx(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(ringLock_);
    auto ready = [this] { return readIndex_ != writeIndex_ || !connected(); };
    if (timeoutMs > 0 && !ready()) {
        ++rxWaiters_;
        rxArrived_.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
        --rxWaiters_;
    }
    return readIndex_ != writeIndex_;
}

bool SerialUpp::IsRxAvailable()
{
    std::lock_guard<std::mutex> lock(ringLock_);
    return readIndex_ != writeIndex_;
}

uint8_t SerialUpp::ReadByte()
{
    std::lock_guard<std::mutex> lock(ringLock_);
    if (readIndex_ == writeIndex_)
        return 0;
    uint8_t b = ring_[readIndex_];
    readIndex_ = (readIndex_ + 1) % kRingSize;
    return b;
}

}  // namespace zelkor::sim
