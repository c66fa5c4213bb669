/*
 * Maps between 0-based editor cursor positions and listing rows, whose line fields are 1-based, in
 * both directions, and formats the cursor position for display.
 */
#include "ListingFollow.h"

namespace zelkor {

std::string cursorLabel(int line, int column)
{
    return " Ln " + std::to_string(line + 1) + ", Col " + std::to_string(column + 1);
}

std::optional<int> rowForCursor(const std::vector<ListingRow> &rows, int cursorLine, std::optional<int> current)
{
    for (int r = int(rows.size()) - 1; r >= 0; --r)
        if (rows[size_t(r)].line - 1 <= cursorLine)
            return r;
    return current;
}

std::optional<int> lineForRow(const std::vector<ListingRow> &rows, std::optional<int> row, int lineCount)
{
    if (!row || *row < 0 || size_t(*row) >= rows.size())
        return std::nullopt;
    int n = rows[size_t(*row)].line - 1;
    if (n < 0 || n >= lineCount)
        return std::nullopt;
    return n;
}

}  // namespace zelkor
