#include "ListingModel.h"

#include "MarkerImages.h"

#include <algorithm>

namespace zelkor::ui {

ListingModel::ListingModel(std::vector<ListingRow> &rows, QObject *parent)
    : QAbstractTableModel(parent), rows_(rows)
{
    for (const ListingRow &row : rows_)
        shown_.push_back({row.marker, false});
}

void ListingModel::setBreakpointSource(std::function<bool(int)> hasBreakpoint)
{
    hasBreakpoint_ = std::move(hasBreakpoint);
    markersChanged();
}

ListingModel::Shown ListingModel::current(size_t row) const
{
    return {rows_[row].marker, hasBreakpoint_ && hasBreakpoint_(int(row))};
}

int ListingModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(shown_.size());
}

int ListingModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant ListingModel::data(const QModelIndex &index, int role) const
{
    // shown_ has the row count the view was told; the rows may only differ
    // inside a rebuild, when the view does not ask.
    if (!index.isValid() || size_t(index.row()) >= rows_.size() || size_t(index.row()) >= shown_.size())
        return {};
    const ListingRow &row = rows_[size_t(index.row())];
    switch (role) {
    case Qt::DecorationRole:
        if (index.column() == ColMarker) {
            const Shown cell = current(size_t(index.row()));
            return listingMarkerImage(cell.marker, cell.breakpoint);
        }
        break;
    case BreakpointRole:
        if (index.column() == ColMarker)
            return current(size_t(index.row())).breakpoint;
        break;
    case Qt::DisplayRole:
        switch (index.column()) {
        case ColAddr:
            return QString::fromStdString(row.addr);
        case ColBytes:
            return QString::fromStdString(row.bytes);
        case ColLine:
            return row.line;
        default:
            break;
        }
        break;
    case Qt::TextAlignmentRole:
        if (index.column() == ColLine)
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        break;
    default:
        break;
    }
    return {};
}

QVariant ListingModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case ColMarker:
        return QStringLiteral("IP\n");
    case ColAddr:
        return QStringLiteral("Addr\n(hex)");
    case ColBytes:
        return QStringLiteral("Opcode\n(hex)");
    case ColLine:
        return QStringLiteral("Line\n(dec)");
    default:
        return {};
    }
}

namespace {

bool sameContent(const ListingRow &a, const ListingRow &b)
{
    return a.line == b.line && a.offset == b.offset && a.addr == b.addr && a.bytes == b.bytes;
}

}  // namespace

void ListingModel::rowsReplaced(const std::vector<ListingRow> &previous)
{
    // shown_ follows the views' rows; it has the size of `previous`.
    const size_t oldCount = shown_.size(), newCount = rows_.size();
    const size_t common = std::min(std::min(oldCount, newCount), previous.size());
    size_t first = 0;
    while (first < common && sameContent(previous[first], rows_[first]))
        ++first;

    // Rows come or go where the first difference is; the rows after it are
    // compared with the old rows they follow on from.
    if (newCount > oldCount) {
        beginInsertRows({}, int(first), int(first + newCount - oldCount - 1));
        shown_.insert(shown_.begin() + ptrdiff_t(first), newCount - oldCount, Shown{});
        endInsertRows();
    } else if (newCount < oldCount) {
        beginRemoveRows({}, int(first), int(first + oldCount - newCount - 1));
        shown_.erase(shown_.begin() + ptrdiff_t(first), shown_.begin() + ptrdiff_t(first + oldCount - newCount));
        endRemoveRows();
    }
    const size_t from = newCount > oldCount ? first + (newCount - oldCount) : first;
    size_t changedFirst = newCount, changedLast = 0;
    for (size_t r = from; r < newCount; ++r) {
        const size_t o = r + oldCount - newCount;  // r >= newCount - oldCount when rows came
        if (o >= previous.size() || !sameContent(previous[o], rows_[r])) {
            changedFirst = std::min(changedFirst, r);
            changedLast = r;
        }
    }
    // A row left as it was, in its place, keeps the simulator's marker: the
    // restart that follows clears it there (its row number is still valid)
    // and the view has nothing to repaint. Rows that moved always changed
    // (their addresses did), so they are repainted anyway.
    for (size_t r = 0; r < newCount; ++r) {
        if (r >= changedFirst && r <= changedLast) {
            shown_[r] = current(r);  // repainted with the new row
            continue;
        }
        if (r < previous.size() && (r < first || (r >= from && oldCount == newCount)))
            rows_[r].marker = previous[r].marker;
    }
    if (changedFirst < newCount)
        emit dataChanged(index(int(changedFirst), 0), index(int(changedLast), ColumnCount - 1));
    markersChanged();  // the markers of the rows kept as they were, if any differ
}

void ListingModel::markersChanged()
{
    size_t n = std::min(rows_.size(), shown_.size());
    for (size_t r = 0; r < n;) {
        if (current(r) == shown_[r]) {
            ++r;
            continue;
        }
        size_t first = r;
        for (; r < n && !(current(r) == shown_[r]); ++r)
            shown_[r] = current(r);
        emit dataChanged(index(int(first), ColMarker), index(int(r - 1), ColMarker),
                         {Qt::DecorationRole, BreakpointRole});
    }
}

int ListingModel::columnShare(int column)
{
    static constexpr int kShares[ColumnCount] = {15, 25, 40, 20};
    return column >= 0 && column < ColumnCount ? kShares[column] : 0;
}

}  // namespace zelkor::ui
