// Random images run for many steps against a host that answers every access
// inside its own 64 KiB arrays: under the sanitizers this shows the core never
// reads or writes outside its scratch array and never hits undefined behaviour,
// whatever the code bytes and registers.
#include "zlk_vm.h"

#include <gtest/gtest.h>

#include <array>
#include <random>

namespace {

struct RandomHost {
    std::array<uint8_t, 65536> code{}, data{};
    std::mt19937 rng;
    uint64_t userCalls = 0;
    uint32_t argSum = 0;

    static uint16_t read(uint16_t a, int kind, void *ctx)
    {
        auto *h = static_cast<RandomHost *>(ctx);
        EXPECT_GE(kind, 0);
        EXPECT_LE(kind, 3);
        const auto &m = (kind & 2) ? h->code : h->data;
        return (kind & 1) ? uint16_t(m[a] << 8 | m[uint16_t(a + 1)]) : m[a];
    }
    static void write(uint16_t a, uint16_t v, int kind, void *ctx)
    {
        auto *h = static_cast<RandomHost *>(ctx);
        EXPECT_TRUE(kind == ZLK_MEM_DATA8 || kind == ZLK_MEM_DATA16) << "the core never writes code";
        h->data[a] = uint8_t((kind & 1) ? v >> 8 : v);
        if (kind & 1)
            h->data[uint16_t(a + 1)] = uint8_t(v);
    }
    static uint16_t user(uint8_t fn, uint8_t argc, uint16_t *args, void *ctx)
    {
        auto *h = static_cast<RandomHost *>(ctx);
        EXPECT_LT(fn, 16);
        for (unsigned i = 0; i < argc; ++i)  // touches every argument the core announces
            h->argSum += args[i];
        ++h->userCalls;
        return uint16_t(h->rng());
    }
};

TEST(VmRandomImages, NeverCrashesAndKeepsRegistersEven)
{
    RandomHost h;
    h.rng.seed(20261215);
    std::uniform_int_distribution<int> byte(0, 255);
    uint64_t steps = 0;
    for (int image = 0; image < 400; ++image) {
        for (auto &b : h.code)
            b = uint8_t(byte(h.rng));
        for (auto &b : h.data)
            b = uint8_t(byte(h.rng));
        zlk_vm_s vm{};
        vm.user_ctx = &h;
        vm.mem_read = RandomHost::read;
        vm.mem_write = RandomHost::write;
        vm.call_user = RandomHost::user;
        vm.ip = uint16_t(h.rng());
        vm.sp = uint16_t(h.rng() & 0xFFFE);
        vm.sfp = uint16_t(h.rng() & 0xFFFE);
        zlk_host_call(&vm, uint16_t(h.rng()));
        for (int i = 0; i < 20000; ++i) {
            zlk_exec(&vm);
            ++steps;
            ASSERT_EQ(vm.sp & 1, 0) << "sp stays even";
            ASSERT_EQ(vm.sfp & 1, 0) << "sfp stays even";
        }
    }
    EXPECT_EQ(steps, 400u * 20000u);
    EXPECT_GT(h.userCalls, 0u) << "user functions were reached";
}

}  // namespace
