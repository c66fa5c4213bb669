// The port on Windows: a COM device opened without overlapped I/O. Reads
// return as soon as a byte is there and otherwise wait one short slice, so a
// wake-up (Close, Send) is seen within a slice without a second handle.
#include "SerialUpp.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>

namespace zelkor::sim {

namespace {

constexpr DWORD kReadSliceMs = 20;
constexpr DWORD kWriteSliceMs = 10;  // a write that the line holds back returns what went out

class Win32SerialPort : public SerialPort {
public:
    ~Win32SerialPort() override { close(); }

    bool open(const std::string &device, const LineSettings &s) override
    {
        HANDLE h = ::CreateFileA(device.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (h == INVALID_HANDLE_VALUE)
            return false;
        // The results of the settings calls are not checked: a port that
        // rejects one still carries bytes.
        COMMTIMEOUTS timeouts{};
        timeouts.ReadIntervalTimeout = MAXDWORD;
        timeouts.ReadTotalTimeoutMultiplier = MAXDWORD;
        timeouts.ReadTotalTimeoutConstant = kReadSliceMs;
        timeouts.WriteTotalTimeoutConstant = kWriteSliceMs;
        ::SetCommTimeouts(h, &timeouts);
        DCB dcb{};
        dcb.DCBlength = sizeof dcb;
        ::GetCommState(h, &dcb);
        DCB line{};  // every field off but what the settings ask for
        line.DCBlength = sizeof line;
        line.BaudRate = DWORD(s.baudRate);
        line.ByteSize = BYTE(s.byteSize);
        line.Parity = BYTE(s.parity);
        line.StopBits = ONESTOPBIT;
        line.fBinary = TRUE;  // the only mode Windows supports
        line.fOutxCtsFlow = s.cts ? TRUE : FALSE;
        line.fDtrControl = DTR_CONTROL_DISABLE;
        line.fRtsControl = RTS_CONTROL_DISABLE;
        line.XonChar = dcb.XonChar;
        line.XoffChar = dcb.XoffChar;
        ::SetCommState(h, &line);
        woken_.store(false);
        handle_.store(h);
        return true;
    }

    void close() override
    {
        HANDLE h = handle_.exchange(INVALID_HANDLE_VALUE);
        if (h != INVALID_HANDLE_VALUE)
            ::CloseHandle(h);
    }

    int read(uint8_t *buf, size_t size, int timeoutMs) override
    {
        HANDLE h = handle_.load();
        if (h == INVALID_HANDLE_VALUE)
            return -1;
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
        for (;;) {
            if (woken_.exchange(false))
                return 0;
            if (size == 0) {
                ::Sleep(std::min<DWORD>(kReadSliceMs, DWORD(std::max(timeoutMs, 1))));
            } else {
                DWORD got = 0;
                DWORD want = DWORD(std::min<size_t>(size, 1u << 16));
                if (!::ReadFile(h, buf, want, &got, nullptr))
                    return -1;
                if (got > 0)
                    return int(got);
            }
            if (std::chrono::steady_clock::now() >= end)
                return 0;
        }
    }

    long writeSome(const uint8_t *data, size_t size) override
    {
        HANDLE h = handle_.load();
        if (h == INVALID_HANDLE_VALUE)
            return -1;
        DWORD done = 0;
        DWORD want = DWORD(std::min<size_t>(size, 1u << 16));
        if (!::WriteFile(h, data, want, &done, nullptr) && done == 0 && ::GetLastError() != ERROR_SEM_TIMEOUT)
            return -1;
        return long(done);
    }

    void wake() override { woken_.store(true); }

private:
    std::atomic<HANDLE> handle_{INVALID_HANDLE_VALUE};
    std::atomic<bool> woken_{false};
};

}  // namespace

std::unique_ptr<SerialPort> makeSystemSerialPort()
{
    return std::make_unique<Win32SerialPort>();
}

}  // namespace zelkor::sim
