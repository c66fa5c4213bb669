// The firmware example on the workstation: each firmware of
// tests/firmware/CMakeLists.txt runs its compiled program; its whole
// standard output and its exit status are compared with what the program
// must make the board do, worked out from the program text.
#include "ConsoleTest.h"

#include <string>

namespace {

using zelkor::test::ConsoleTest;

struct FirmwareCase {
    const char *name;     // the firmware's folder under ZLK_FIRMWARE_DIR
    const char *expected; // standard output
    int status;
};

// examples/firmware/app.zlc: the greeting, then per on-time t of
// {100, 300, 200} the LED on for t and off for t / 2 ms, then the sum
// 150 + 450 + 300 = 900. The pattern and the blink count 3 are initialised
// globals: they reach the program only through the RAM copy of the image.
const char *const appOutput = "uart: Zelkor firmware\n"
                              "led 1\n"
                              "delay 100 ms\n"
                              "led 0\n"
                              "delay 50 ms\n"
                              "led 1\n"
                              "delay 300 ms\n"
                              "led 0\n"
                              "delay 150 ms\n"
                              "led 1\n"
                              "delay 200 ms\n"
                              "led 0\n"
                              "delay 100 ms\n"
                              "report 900\n"
                              "program ended\n";

const FirmwareCase firmwareCases[] = {
    // The same firmware with zlk_run over direct memory and with zlk_exec
    // through the callbacks alone.
    {"firmware_app", appOutput, 0},
    {"firmware_app_exec", appOutput, 0},
    // main at 0x0002 after the 2-byte global: led(ON) is 4 bytes
    // (pushi_p1, pushi_p1, fn0, pop), 100 is push8u (2), divisor ld16s_a8
    // (2), so div is at 0x000a; the run stops before report.
    {"firmware_div_zero", "led 1\nfault: division by zero at 0x000a\n", 1},
    // Starting main pushed the frame link 0x0201 at 0x01fe: byte 0x01ff is
    // 1. A word at 0x01ff would need 0x0200, beyond the 512 bytes.
    {"firmware_ram_edge", "report 1\nfault: data read at 0x01ff outside RAM\n", 1},
    {"firmware_ram_write", "report 65\nfault: data write at 0x0200 outside RAM\n", 1},
    {"firmware_runaway", "led 1\nfault: code read at 0x0800 outside the program\n", 1},
    {"firmware_no_service", "led 1\nfault: fn7 is not a service of this board\n", 1},
    {"firmware_arg_count", "led 1\nfault: fn0 takes 1 argument, not 2\n", 1},
};

class Firmware : public ConsoleTest {};

TEST_F(Firmware, OutputAndStatusOfEachProgram)
{
    for (const FirmwareCase &c : firmwareCases) {
        SCOPED_TRACE(c.name);
        auto r = shell(std::string("'" ZLK_FIRMWARE_DIR "/") + c.name + "/firmware'");
        EXPECT_EQ(r.out, c.expected);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, c.status);
    }
}

TEST_F(Firmware, UnwritableOutputIsReported)
{
    // /dev/full takes nothing: the firmware must not end as if it had
    // shown its board's actions.
    auto r = shell(std::string("( '" ZLK_FIRMWARE_DIR "/firmware_app/firmware' >/dev/full )"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("firmware: cannot write standard output: ", 0), 0u) << r.err;
}

}  // namespace
