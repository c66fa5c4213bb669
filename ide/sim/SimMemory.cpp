/*
 * Backs the VM's memory callbacks with two 64 KiB byte arrays, limited by pgmSize and ramSize.
 * attach() installs memRead and memWrite with this object as their context. In the kind argument,
 * bit 0 selects a big-endian word instead of a byte, and bit 1 selects the code space. A fault ors
 * its code into simError, asks the attached VM to stop, and leaves memory untouched.
 */
#include "SimMemory.h"

#include <algorithm>

namespace zelkor::sim {

namespace {

bool inRange(uint16_t addr, int kind, uint32_t size)
{
    // A word touches addr and addr + 1, so its last byte must also fit: with size 256, a word at
    // 255 gives 256 and fails.
    uint32_t last = uint32_t(addr) + ((kind & 1) ? 1u : 0u);
    return last < size;
}

void fail(SimMemory &m, uint8_t code)
{
    m.simError |= code;
    if (m.vm)
        m.vm->stop_request = 1;
}

}  // namespace

uint16_t SimMemory::memRead(uint16_t addr, int kind, void *ctx)
{
    auto *self = static_cast<SimMemory *>(ctx);
    bool code = (kind & 2) != 0;
    if (!inRange(addr, kind, code ? self->pgmSize : self->ramSize)) {
        fail(*self, code ? SIM_ERR_CODE_RANGE : SIM_ERR_DATA_RANGE);
        // A faulting read yields 0 to the VM.
        return 0;
    }
    const uint8_t *mem = code ? self->codeMem.data() : self->dataMem.data();
    if (kind & 1)
        return uint16_t(mem[addr] << 8 | mem[addr + 1]);
    return mem[addr];
}

void SimMemory::memWrite(uint16_t addr, uint16_t value, int kind, void *ctx)
{
    auto *self = static_cast<SimMemory *>(ctx);
    // Any write to the code space faults, whatever the address.
    if (kind & 2) {
        fail(*self, SIM_ERR_CODE_RANGE);
        return;
    }
    if (!inRange(addr, kind, self->ramSize)) {
        fail(*self, SIM_ERR_DATA_RANGE);
        return;
    }
    if (kind & 1) {
        self->dataMem[addr] = uint8_t(value >> 8);
        self->dataMem[addr + 1] = uint8_t(value);
    } else {
        self->dataMem[addr] = uint8_t(value);
    }
    if (self->trackWrites) {
        // Both bytes of a word are listed, so a view redraws each row that changed.
        self->writes.push_back(addr);
        if (kind & 1)
            self->writes.push_back(uint16_t(addr + 1));
    }
}

void SimMemory::attach(zlk_vm_s &vm)
{
    this->vm = &vm;
    vm.user_ctx = this;
    vm.mem_read = &SimMemory::memRead;
    vm.mem_write = &SimMemory::memWrite;
}

void SimMemory::load(std::span<const uint8_t> image)
{
    size_t n = std::min(image.size(), codeMem.size());
    std::copy_n(image.begin(), n, codeMem.begin());
    for (uint32_t a = 0; a < ramSize && a < dataMem.size(); ++a)
        dataMem[a] = a < image.size() ? image[a] : 0;
}

}  // namespace zelkor::sim
