/*
 * Presents the controller's StackModel to Qt views as a table, reading each cell on demand from
 * the referenced model. rows_ holds the row count the views were last told about, and only apply
 * changes it. apply must run after every StackModel refresh: it either resets the views when the
 * row count differs or emits dataChanged for merged runs of changed rows. The SP and SFP columns
 * show a marker image in place of text.
 */
#include "StackTableModel.h"

#include "MarkerImages.h"

#include <algorithm>

namespace zelkor::ui {

using sim::StackModel;

StackTableModel::StackTableModel(const StackModel &stack, QObject *parent)
    : QAbstractTableModel(parent), stack_(stack), rows_(stack.rowCount())
{
}

int StackTableModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : rows_; }

int StackTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : StackModel::ColumnCount;
}

QVariant StackTableModel::data(const QModelIndex &index, int role) const
{
    // The bound is rows_, the count the views know, not the StackModel's own row count, which can
    // differ until apply runs.
    if (!index.isValid() || index.row() >= rows_)
        return {};
    const int column = index.column();
    const bool markerColumn = column == StackModel::ColSp || column == StackModel::ColSfp;
    switch (role) {
    case Qt::DisplayRole:
        if (markerColumn)
            return {};
        return QString::fromStdString(stack_.text(index.row(), column));
    case Qt::DecorationRole:
        if (markerColumn)
            return markerImage(stack_.marker(index.row(), column));
        return {};
    case Qt::TextAlignmentRole:
        if (column == StackModel::ColUint8 || column == StackModel::ColInt8 || column == StackModel::ColInt16)
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        return QVariant::fromValue(Qt::AlignHCenter | Qt::AlignVCenter);
    default:
        return {};
    }
}

QVariant StackTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= StackModel::ColumnCount)
        return {};
    return QString::fromUtf8(StackModel::kHeadings[section]);
}

void StackTableModel::apply(const StackModel::Update &update)
{
    const int lastColumn = StackModel::ColumnCount - 1;
    // A changed row count cannot be reported as row changes, so the views are reset and the
    // update's row list is not used.
    if (stack_.rowCount() != rows_) {
        beginResetModel();
        rows_ = stack_.rowCount();
        endResetModel();
        return;
    }
    if (rows_ == 0)
        return;
    if (update.rebuilt) {
        // Same size, new contents (a restart): one signal for the whole table.
        emit dataChanged(index(0, 0), index(rows_ - 1, lastColumn));
        return;
    }
    // Sorting and removing duplicates lets the loop below merge consecutive rows into runs. For
    // example, rows {7,3,4,4,9} become {3,4,7,9}, which gives three signals: rows 3–4, row 7 and
    // row 9.
    std::vector<int> rows = update.rows;
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    for (size_t i = 0; i < rows.size();) {
        size_t j = i;
        while (j + 1 < rows.size() && rows[j + 1] == rows[j] + 1)
            ++j;
        // A run is reported only when it lies entirely within 0..rows_-1.
        if (rows[i] >= 0 && rows[j] < rows_)
            emit dataChanged(index(rows[i], 0), index(rows[j], lastColumn));
        i = j + 1;
    }
}

}  // namespace zelkor::ui
