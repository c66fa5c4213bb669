// The stack view of the simulation window as a table model: one row per data
// address, read live from the data space. A refresh reports only the rows
// that changed (written bytes and moved markers), so a tick costs the same
// whatever the RAM size.
#pragma once

#include "AsmState.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace zelkor::sim {

class StackModel {
public:
    enum Column { ColSp, ColSfp, ColAddr, ColUint8, ColInt8, ColInt16, ColHex, ColumnCount };
    static const char *const kHeadings[ColumnCount];

    explicit StackModel(const std::array<uint8_t, 65536> &dataMem) : data_(dataMem) {}

    int rowCount() const { return rows_; }
    std::string text(int row, int column) const;  // cells other than the two marker columns
    Marker marker(int row, int column) const;     // ColSp and ColSfp

    // Rows since the last refresh; a changed row count means a full rebuild.
    struct Update {
        bool rebuilt = false;
        std::vector<int> rows;
    };
    // Sets the row count and the markers, folding in the written addresses.
    Update refresh(int ramSize, uint16_t sp, uint16_t sfp, const std::vector<uint16_t> &written);
    // Forgets the rows, so that the next refresh rebuilds the table.
    void invalidate()
    {
        rows_ = 0;
        spRow_ = sfpRow_ = -1;
    }
    int spRow() const { return spRow_; }
    int sfpRow() const { return sfpRow_; }

private:
    const std::array<uint8_t, 65536> &data_;
    int rows_ = 0;
    int spRow_ = -1, sfpRow_ = -1;
};

}  // namespace zelkor::sim
