// The simulator's code and data spaces and the core's memory callbacks, with
// the range checks that turn stray accesses into error codes instead of
// corrupting anything.
#pragma once

#include "zlk_vm.h"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace zelkor::sim {

// Values of simError. The two fault bits are or-ed in and may combine.
enum SimErrorCode : uint8_t {
    SIM_ERR_DATA_RANGE = 1,  // data access at or beyond the RAM size
    SIM_ERR_CODE_RANGE = 2,  // code read beyond the program size, or a code write
    SIM_ERR_TOO_BIG = 3,     // image does not fit the code space
    SIM_ERR_NOT_INSN = 4,    // ip inside the image but not at a listed instruction
    SIM_ERR_DIV_ZERO = 8,    // div or mod by zero
};

struct SimMemory {
    std::array<uint8_t, 65536> codeMem{};
    std::array<uint8_t, 65536> dataMem{};
    uint32_t pgmSize = 1024;  // code space size, 1 .. 65536
    uint32_t ramSize = 256;   // data space size, 1 .. 65536
    uint8_t simError = 0;
    // Data addresses written since the last takeWrites(): lets a view refresh
    // only the rows that changed.
    std::vector<uint16_t> writes;
    bool trackWrites = false;
    void *owner = nullptr;  // the simulator these spaces belong to
    // The record attach() installed the callbacks in: a recorded error also
    // sets its stop_request, so a zlk_run ends after that instruction.
    zlk_vm_s *vm = nullptr;

    static uint16_t memRead(uint16_t addr, int kind, void *ctx);
    static void memWrite(uint16_t addr, uint16_t value, int kind, void *ctx);

    // Installs the memory callbacks with this object as the context.
    // Errors then also stop a run of `vm`, which must outlive its use.
    void attach(zlk_vm_s &vm);
    // Copies the image to the code space and the RAM part of it to the data
    // space; data beyond the image is zeroed.
    void load(std::span<const uint8_t> image);
};

}  // namespace zelkor::sim
