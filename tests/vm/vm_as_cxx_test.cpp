// Runs the core built as C++ (zlk_vm_cxx): the same recursive program as the
// C build must give the same answer.
#include "VmTestHost.h"

#include <gtest/gtest.h>

namespace zelkor::test {
namespace {

TEST(VmAsCxx, RunsARecursiveProgram)
{
    VmTestHost h;
    h.setCode(0x00, {0x98, 0x06, 0xA2, 0x08, 0xF8, 0x91, 0xB2, 0x9C});
    h.setCode(0x0A, {0x3F, 0x91, 0xA9, 0xA6, 0x04, 0x91, 0x9B, 0x3F, 0x3F, 0x91, 0x81, 0xA2, 0xF5, 0xF8,
                     0x82, 0x9B});
    h.vm.ip = 0xFFFF;
    zlk_host_call(&h.vm, 0);
    for (int i = 0; i < 1000 && h.vm.ip != 0xFFFF; ++i)
        h.step();
    ASSERT_EQ(h.userCalls.size(), 1u);
    EXPECT_EQ(h.userCalls[0], std::vector<uint16_t>{720});
    EXPECT_STREQ(zlk_opcode_names[0xA3], "2Srcall16");
}

}  // namespace
}  // namespace zelkor::test
