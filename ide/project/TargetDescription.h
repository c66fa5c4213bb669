// The target of a project: where the program and the RAM lie and how big they
// are. The main window holds one; the ASM IDE and the simulator hold copies.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zelkor {

struct TargetDescription {
    std::vector<std::string> keywords;  // project keywords for the source editor
    uint16_t pgmStart = 0;              // TARGET_PGM_START
    uint16_t pgmSize = 1024;            // TARGET_PGM_SIZE
    uint16_t ramStart = 0;              // TARGET_RAM_START
    uint16_t ramSize = 256;             // TARGET_RAM_SIZE
    uint16_t initIp = 0;                // TARGET_INIT_IP
    uint16_t initSp = 256;              // TARGET_INIT_SP
};

}  // namespace zelkor
