/*
 * Presents the data space as a table with one row per address and arrow markers at the sp and sfp
 * rows. refresh() sets the row count from the RAM size and moves the markers, so it must run
 * before cells are read. It returns only the rows that need a redraw, and these may repeat.
 */
#include "StackModel.h"

#include <cstdio>

namespace zelkor::sim {

const char *const StackModel::kHeadings[ColumnCount] = {"SP\n",          "SFP\n",         "Addr\n(hex)",
                                                        "Data\n(uint8)", "Data\n(int8)",  "Data\n(int16)",
                                                        "Data\n(hex)"};

std::string StackModel::text(int row, int column) const
{
    if (row < 0 || row >= rows_)
        return {};
    uint8_t byte = data_[size_t(row)];
    char buf[16];
    switch (column) {
    case ColAddr: std::snprintf(buf, sizeof buf, "%04X", unsigned(row)); break;
    case ColInt8: std::snprintf(buf, sizeof buf, "%d", int(int8_t(byte))); break;
    case ColInt16: {
        // The big-endian word starting at this row, as the VM reads a stack word.
        unsigned low = row + 1 < rows_ ? data_[size_t(row) + 1] : 0;
        std::snprintf(buf, sizeof buf, "%d", int(int16_t(uint16_t(byte << 8 | low))));
        break;
    }
    case ColHex: std::snprintf(buf, sizeof buf, "%02X", unsigned(byte)); break;
    case ColUint8: std::snprintf(buf, sizeof buf, "%u", unsigned(byte)); break;
    default: return {};
    }
    return buf;
}

Marker StackModel::marker(int row, int column) const
{
    if (column == ColSp && row == spRow_)
        return Marker::ArrowRightRed;
    if (column == ColSfp && row == sfpRow_)
        return Marker::ArrowRight;
    return Marker::NoArrow;
}

StackModel::Update StackModel::refresh(int ramSize, uint16_t sp, uint16_t sfp, const std::vector<uint16_t> &written)
{
    Update u;
    if (ramSize != rows_) {
        rows_ = ramSize;
        u.rebuilt = true;
    }
    auto row = [&](int r) {
        if (r >= 0 && r < rows_)
            u.rows.push_back(r);
    };
    // A pointer at or beyond the row count shows no marker and is stored as -1.
    int newSp = sp < rows_ ? int(sp) : -1;
    int newSfp = sfp < rows_ ? int(sfp) : -1;
    if (newSp != spRow_) {
        // Both the old and the new row are redrawn so the old arrow disappears; row() drops any
        // row outside the new count.
        row(spRow_);
        row(newSp);
    }
    if (newSfp != sfpRow_) {
        row(sfpRow_);
        row(newSfp);
    }
    spRow_ = newSp;
    sfpRow_ = newSfp;
    // A write to 0x10 reports rows 16 and 15, because row 15's int16 cell reads the byte at 0x10.
    for (uint16_t a : written) {
        row(int(a));
        row(int(a) - 1);  // its int16 cell shows this byte as the low half
    }
    return u;
}

}  // namespace zelkor::sim
