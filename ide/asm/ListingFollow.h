// How the listing and the editor cursor follow each other.
#pragma once

#include "AsmState.h"

#include <optional>
#include <string>
#include <vector>

namespace zelkor {

// " Ln " L+1 ", Col " P+1 for a 0-based cursor line and column.
std::string cursorLabel(int line, int column);

// The row of the last instruction at or above the cursor's 0-based line, or
// `current` when every instruction lies below it.
std::optional<int> rowForCursor(const std::vector<ListingRow> &rows, int cursorLine, std::optional<int> current);

// The 0-based editor line of a listing row, when it is a line of the editor.
std::optional<int> lineForRow(const std::vector<ListingRow> &rows, std::optional<int> row, int lineCount);

}  // namespace zelkor
