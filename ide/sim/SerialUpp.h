// The serial link of the test scripts: one port, one worker thread that
// writes the pending transmission and reads incoming bytes into a receive
// ring, and the state the GUI thread polls. One instance per process.
#pragma once

#include "ScriptBuiltins.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#ifndef _WIN32
#include <termios.h>
#endif

namespace zelkor::sim {

struct LineSettings {
    int baudRate = 9600;
    int parity = 0;    // 0 none, 1 odd, 2 even, 3 mark, 4 space
    int byteSize = 8;  // 5 .. 8
    bool cts = false;  // CTS output flow control
};

// The operating system's side of a port. Reads wait at most the given time.
class SerialPort {
public:
    virtual ~SerialPort() = default;
    virtual bool open(const std::string &device, const LineSettings &settings) = 0;
    virtual void close() = 0;
    // Bytes read into buf (0 when none arrived in time, -1 on an error);
    // returns early when wake() is called.
    virtual int read(uint8_t *buf, size_t size, int timeoutMs) = 0;
    // As many bytes as the port takes now without waiting: the count, or
    // -1 on an error.
    virtual long writeSome(const uint8_t *data, size_t size) = 0;
    virtual void wake() = 0;  // ends a read that is waiting
};

// The port of the system the program runs on.
std::unique_ptr<SerialPort> makeSystemSerialPort();

#ifndef _WIN32
// termios on a device path.
std::unique_ptr<SerialPort> makePosixSerialPort();

// Raw mode with the given line settings; everything else off (one stop bit,
// no input parity checks, no software flow control). Unknown baud rates
// leave the speed as it was.
void applyLineSettings(::termios &t, const LineSettings &settings);
#endif

// The device a port name stands for on POSIX: a path beginning with "/" as
// it is, COMn (n >= 1) as /dev/ttyS(n-1), anything else under /dev.
std::string posixDevicePath(const std::string &name);

// The name a port is opened under on Windows: upper-cased; "COM" followed
// by decimal digits whose value is above 9 gets the device-namespace prefix
// \\.\ (COM10, COM010), COM1 .. COM9 and COM0 stay plain. Anything else
// ("COMX", "COM1A", "LPT1", a name given with the prefix already, an empty
// name) is only upper-cased; the open reports whether it exists.
std::string windowsPortName(const std::string &name);

class SerialUpp {
public:
    static constexpr size_t kRingSize = 1025;  // holds at most 1024 bytes
    static constexpr int kReadTimeoutMs = 200;
    static constexpr int kFullRingWaitMs = 2;
    static constexpr int kTxRetryMs = 1;  // while the port takes no more of a transmission

    explicit SerialUpp(std::unique_ptr<SerialPort> port = makeSystemSerialPort());
    ~SerialUpp();  // closes the link
    SerialUpp(const SerialUpp &) = delete;
    SerialUpp &operator=(const SerialUpp &) = delete;

    // The device a port name stands for on this system: windowsPortName on
    // Windows, posixDevicePath elsewhere.
    static std::string devicePath(const std::string &name);

    // 0 on success, 1 on failure (also when a link is open already).
    int Open(const std::string &name, int baudRate, int parity, int byteSize, bool cts,
             std::function<void(uint8_t)> rxHandler = {});
    void Close();
    bool connected() const { return connected_.load(std::memory_order_acquire); }

    bool Send(std::string bytes);  // queued; false when an earlier one did not leave in 400 s
    bool IsTxPending() const { return txPending_.load(std::memory_order_acquire); }
    void RxPush(uint8_t byte);
    bool IsRxAvailable();
    uint8_t ReadByte();  // 0 when empty
    // Sleeps until the ring holds a byte, `timeoutMs` passed or the link is
    // not open; answers IsRxAvailable().
    bool WaitRx(int timeoutMs);

private:
    void worker();
    size_t rxRoom();
    void rxPushAll(const uint8_t *bytes, size_t count);

    static std::atomic<int> instances_;
    std::unique_ptr<SerialPort> port_;
    std::atomic<bool> connected_{false};
    std::function<void(uint8_t)> rxHandler_;
    bool defaultHandler_ = true;

    std::mutex ringLock_;
    uint8_t ring_[kRingSize] = {};
    size_t readIndex_ = 0, writeIndex_ = 0;
    std::condition_variable rxArrived_;  // bytes in the ring, or the link closed
    int rxWaiters_ = 0;                  // threads in WaitRx; pushes signal only for them

    std::string txSlot_;  // owned by the GUI thread while txPending_ is clear, by the worker while set
    std::atomic<bool> txPending_{false};
    std::atomic<bool> stopWorker_{false};
    std::atomic<int> workerCount_{0};
    std::thread thread_;
};

// The link as the script built-ins see it. `abandoned` tells whether the
// user asked the simulation to stop while a script waits (it may let the GUI
// process events first).
class SerialLink : public ScriptSerial {
public:
    SerialLink(SerialUpp &upp, std::function<bool()> abandoned = {}) : upp_(upp), abandoned_(std::move(abandoned)) {}
    int open(const std::string &port, int baudRate, int parity, int byteSize, bool cts) override
    {
        return upp_.Open(port, baudRate, parity, byteSize, cts);
    }
    void close() override { upp_.Close(); }
    bool connected() override { return upp_.connected(); }
    bool send(const std::string &bytes) override { return upp_.Send(bytes); }
    bool txPending() override { return upp_.IsTxPending(); }
    bool rxAvailable() override { return upp_.IsRxAvailable(); }
    uint8_t readByte() override { return upp_.ReadByte(); }
    bool waitRx(int timeoutMs) override { return upp_.WaitRx(timeoutMs); }
    bool waitAbandoned() override { return abandoned_ && abandoned_(); }

private:
    SerialUpp &upp_;
    std::function<bool()> abandoned_;
};

}  // namespace zelkor::sim
