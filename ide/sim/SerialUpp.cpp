#include "SerialUpp.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <stdexcept>

namespace zelkor::sim {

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

std::string posixDevicePath(const std::string &name)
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

std::string windowsPortName(const std::string &name)
{
    std::string upper = name;
    for (char &c : upper)
        c = char(std::toupper(uint8_t(c)));
    if (upper.size() <= 3 || upper.compare(0, 3, "COM") != 0)
        return upper;
    size_t first = 3;
    if (upper.find_first_not_of("0123456789", first) != std::string::npos)
        return upper;
    // Above 9 when something other than a single digit stays after the leading zeros.
    size_t significant = upper.find_first_not_of('0', first);
    bool aboveNine = significant != std::string::npos && upper.size() - significant >= 2;
    return aboveNine ? "\\\\.\\" + upper : upper;
}

std::string SerialUpp::devicePath(const std::string &name)
{
#ifdef _WIN32
    return windowsPortName(name);
#else
    return posixDevicePath(name);
#endif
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
