// The host window's list of receipts as a model and its filter (desktop library, Qt): the
// rows the desk read, shown through a QSortFilterProxyModel that filters and sorts them
// without copying them. Window thread only.
#pragma once

#include <QAbstractTableModel>
#include <QSortFilterProxyModel>
#include <QString>
#include <vector>

#include "platform/window/host_window.h"

namespace ech31 {

enum ReceiptColumn {
  kKeyColumn,
  kDateColumn,
  kPayerColumn,
  kAmountColumn,
  kBankColumn,
  kStateColumn,
  kReceiptColumns
};

// Which receipts the list shows: pending (failed ones too), generated, all, or only those
// whose last attempt failed.
enum class ReceiptShow { Pending, Generated, All, Failed };

// "8.959.800,00": thousands with dots, two decimals after a comma.
QString amountText(int64_t cents);

// `text` without letter case or accents ("Ferretería" and "FERRETERIA" fold alike).
QString foldedText(const QString& text);

// Role of the value a column sorts by (the amount in cents; the text otherwise).
inline constexpr int kSortRole = Qt::UserRole;

class ReceiptModel : public QAbstractTableModel {
 public:
  explicit ReceiptModel(QObject* parent) : QAbstractTableModel(parent) {}
  // Takes the rows (the model is reset).
  void setRows(std::vector<ReceiptRow> rows);
  const ReceiptRow& row(int i) const { return rows_[static_cast<size_t>(i)]; }
  // The folded text the search looks in: key, payer, bank, date and the amount as
  // "8.959.800,00", "8959800,00" and "8959800.00".
  const QString& searchText(int i) const { return search_[static_cast<size_t>(i)]; }
  const QString& foldedPayer(int i) const { return payers_[static_cast<size_t>(i)]; }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation o, int role) const override;

 private:
  std::vector<ReceiptRow> rows_;
  std::vector<QString> search_, payers_;
};

// The filters of the window over a ReceiptModel.
class ReceiptFilter : public QSortFilterProxyModel {
 public:
  explicit ReceiptFilter(QObject* parent) : QSortFilterProxyModel(parent) {
    setSortRole(kSortRole);
  }
  // Sets every filter at once and filters again (dates as typed, AAAA-MM-DD or a part of it;
  // an end date that is a year or a month takes all of it).
  void setFilters(ReceiptShow show, const QString& from, const QString& to, const QString& payer,
                  const QString& text);
  const ReceiptModel* receipts() const { return static_cast<const ReceiptModel*>(sourceModel()); }

 protected:
  bool filterAcceptsRow(int sourceRow, const QModelIndex& parent) const override;

 private:
  ReceiptShow show_ = ReceiptShow::Pending;
  QString from_, to_, payer_, text_;
};

}  // namespace ech31
