// The "stack" table of the simulation window: a Qt model over the
// controller's StackModel. The controller's refresh says which rows changed;
// only those are reported to the view, so a tick costs the same at any RAM
// size.
#pragma once

#include "StackModel.h"

#include <QAbstractTableModel>

namespace zelkor::ui {

class StackTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit StackTableModel(const sim::StackModel &stack, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // Reports a refresh of the StackModel: a reset only when the row count
    // changed, otherwise dataChanged for each run of changed rows.
    void apply(const sim::StackModel::Update &update);

private:
    const sim::StackModel &stack_;
    int rows_;  // the count the views know; follows the StackModel only through apply
};

}  // namespace zelkor::ui
