// A list of a dialog's presenter as a Qt table model: the presenter's
// rows(), its CellText(row, column) and its column table kColumns (each
// with its title). What the toolkit shows beyond the texts (pictures,
// alignment, tooltips) a window's model gives in Extra().
#pragma once

#include <QAbstractTableModel>
#include <cstddef>
#include <iterator>

#include "gui/qt_text.h"

namespace fennel {

template <class Presenter>
class PresenterListModel : public QAbstractTableModel {
 public:
  explicit PresenterListModel(const Presenter& presenter, QObject* parent = nullptr)
      : QAbstractTableModel(parent), presenter_(presenter) {}

  int rowCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : static_cast<int>(presenter_.rows().size());
  }
  int columnCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : static_cast<int>(std::size(Presenter::kColumns));
  }
  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount()) return {};
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
      return Qs(presenter_.CellText(index.row(), index.column()));
    return Extra(static_cast<size_t>(index.row()), index.column(), role);
  }
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= columnCount()) return {};
    return Qs(Presenter::kColumns[section].title);
  }
  // The presenter's rows changed.
  void Reset() {
    beginResetModel();
    endResetModel();
  }

 protected:
  virtual QVariant Extra(size_t row, int column, int role) const { return {}; }
  const Presenter& presenter_;
};

}  // namespace fennel
