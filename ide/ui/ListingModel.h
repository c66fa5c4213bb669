// The listing `binTable` as a table model: a view over AsmState::binTable.
// An assembly replaces the rows wholesale, but most edits change few of them:
// the model reports only the rows that differ. The simulator only moves
// markers and breakpoints, and a move reports just the rows whose marker
// cell changed.
#pragma once

#include "AsmState.h"

#include <QAbstractTableModel>

#include <functional>
#include <vector>

namespace zelkor::ui {

class ListingModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { ColMarker, ColAddr, ColBytes, ColLine, ColumnCount };
    // The marker column answers whether its row holds a breakpoint (bool).
    static constexpr int BreakpointRole = Qt::UserRole + 1;

    // `rows` is the window's listing; the model carries the simulator's
    // markers over to the rows an assembly leaves as they were.
    explicit ListingModel(std::vector<ListingRow> &rows, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // After the rows were replaced (an assembly, Close): `previous` holds the
    // rows the views show. Reports the rows inserted or removed and the span
    // of changed rows, so a view keeps its place and repaints only what
    // changed; an edit inside a comment reports nothing.
    void rowsReplaced(const std::vector<ListingRow> &previous);

    // Whether a row holds a breakpoint (the simulator keeps them); none
    // without a source.
    void setBreakpointSource(std::function<bool(int)> hasBreakpoint);

    // After the simulator moved its markers or breakpoints: dataChanged on
    // the changed rows.
    void markersChanged();

    // Relative widths of the columns, in percent.
    static int columnShare(int column);

private:
    struct Shown {
        Marker marker = Marker::NoArrow;
        bool breakpoint = false;
        bool operator==(const Shown &) const = default;
    };
    Shown current(size_t row) const;

    std::vector<ListingRow> &rows_;
    std::vector<Shown> shown_;  // the marker cell of each row when last reported
    std::function<bool(int)> hasBreakpoint_;
};

}  // namespace zelkor::ui
