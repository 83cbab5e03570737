/*
 * Feeds receipt rows to a Qt table and filters them. setRows() takes the rows and prepares a
 * folded payer and a search text for each, at the same index as the row; filterAcceptsRow() looks
 * these up by source row, so the three vectors must stay in step. setFilters() folds what the user
 * typed with the same foldedText(), which is what lets plain contains() calls ignore case and
 * accents.
 */
#include "platform/window/receipt_table_qt.h"

#include <QBrush>
#include <QColor>

namespace ech31 {

QString amountText(int64_t cents) {
  bool negative = cents < 0;
  // Adding 1 before negating keeps the lowest int64_t in range, where a plain -cents would
  // overflow. For -5, c is 5 and the text is "-0,05".
  uint64_t c = negative ? static_cast<uint64_t>(-(cents + 1)) + 1 : static_cast<uint64_t>(cents);
  QString whole = QString::number(c / 100);
  // Dots go in from the right, so the positions still to come stay valid: 123456789 cents has the
  // whole part "1234567", gets dots at 4 and 1, and ends as "1.234.567,89".
  for (int i = static_cast<int>(whole.size()) - 3; i > 0; i -= 3) whole.insert(i, '.');
  return (negative ? "-" : "") + whole + "," + QString("%1").arg(c % 100, 2, 10, QChar('0'));
}

QString foldedText(const QString& text) {
  // Decomposition splits an accented letter into its base letter and marks, and the loop drops the
  // marks: "Núñez" ends as "nunez".
  const QString split = text.normalized(QString::NormalizationForm_KD);
  QString out;
  out.reserve(split.size());
  for (QChar ch : split) {
    if (ch.category() != QChar::Mark_NonSpacing) out += ch;
  }
  return out.toCaseFolded();
}

namespace {

QString stateText(const ReceiptRow& r) {
  // generated outranks failed, here as in data() and the Failed filter: a row with both flags set
  // counts as generated.
  return r.generated ? "Generado" : r.failed ? "Con error" : "Pendiente";
}

}  // namespace

void ReceiptModel::setRows(std::vector<ReceiptRow> rows) {
  beginResetModel();
  rows_ = std::move(rows);
  search_.clear();
  payers_.clear();
  search_.reserve(rows_.size());
  payers_.reserve(rows_.size());
  for (const ReceiptRow& r : rows_) {
    const QString amount = amountText(r.cents);
    QString plain = amount;
    plain.remove('.');
    QString dotted = plain;
    dotted.replace(',', '.');
    const QString payer = foldedText(QString::fromStdString(r.payer));
    // The amount is stored in three spellings, so 123456 cents is found as "1.234,56", "1234,56"
    // or "1234.56". The newlines keep a one-line search from matching across two fields.
    search_.push_back(foldedText(QString::fromStdString(r.key)) + '\n' + payer + '\n' +
                      foldedText(QString::fromStdString(r.bank)) + '\n' +
                      QString::fromStdString(r.date) + '\n' + amount + '\n' + plain + '\n' +
                      dotted);
    payers_.push_back(payer);
  }
  endResetModel();
}

int ReceiptModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int ReceiptModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kReceiptColumns;
}

QVariant ReceiptModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const ReceiptRow& r = rows_[static_cast<size_t>(index.row())];
  const auto text = [](const std::string& s) { return QString::fromStdString(s); };
  if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole ||
      (role == kSortRole && index.column() != kAmountColumn)) {
    switch (index.column()) {
      case kKeyColumn:
        return text(r.key);
      case kDateColumn:
        return text(r.date);
      case kPayerColumn:
        return text(r.payer);
      case kAmountColumn:
        return amountText(r.cents);
      case kBankColumn:
        return text(r.bank);
      case kStateColumn:
        return stateText(r);
    }
    return {};
  }
  // Amounts sort as numbers; as text, "10,00" would come before "9,00".
  if (role == kSortRole) return QVariant::fromValue<qlonglong>(r.cents);
  if (role == Qt::TextAlignmentRole && index.column() == kAmountColumn) {
    return QVariant(Qt::AlignRight | Qt::AlignVCenter);
  }
  if (r.failed && !r.generated && index.column() == kStateColumn) {
    if (role == Qt::ForegroundRole) return QBrush(QColor(170, 0, 0));
    if (role == Qt::ToolTipRole) {
      QString reasons;
      for (const std::string& line : r.reasons) {
        reasons += (reasons.isEmpty() ? "" : "\n") + text(line);
      }
      return reasons.isEmpty() ? QString("Sin motivo en el registro de errores") : reasons;
    }
  }
  return {};
}

QVariant ReceiptModel::headerData(int section, Qt::Orientation o, int role) const {
  if (o != Qt::Horizontal || role != Qt::DisplayRole) return {};
  // section indexes this array directly, so it needs one name per column, in the order of the
  // column constants.
  static const char* const names[] = {"Clave", "Fecha", "Pagador", "Valor", "Banco", "Estado"};
  return section >= 0 && section < kReceiptColumns ? QString(names[section]) : QVariant();
}

void ReceiptFilter::setFilters(ReceiptShow show, const QString& from, const QString& to,
                               const QString& payer, const QString& text) {
  show_ = show;
  from_ = from;
  to_ = to;
  payer_ = foldedText(payer.trimmed());
  text_ = foldedText(text.trimmed());
  invalidateFilter();
}

bool ReceiptFilter::filterAcceptsRow(int sourceRow, const QModelIndex&) const {
  const ReceiptModel* m = receipts();
  const ReceiptRow& r = m->row(sourceRow);
  switch (show_) {
    case ReceiptShow::Pending:
      if (r.generated) return false;
      break;
    case ReceiptShow::Generated:
      if (!r.generated) return false;
      break;
    case ReceiptShow::Failed:
      if (r.generated || !r.failed) return false;
      break;
    case ReceiptShow::All:
      break;
  }
  const QString date = QString::fromStdString(r.date);
  if (!from_.isEmpty() && date < from_) return false;
  // Only as many characters as to_ has are compared. With year-first dates, a bound of just year
  // and month therefore keeps that whole month, where comparing the full date would drop its days.
  if (!to_.isEmpty() && date.left(to_.size()) > to_) return false;
  if (!payer_.isEmpty() && !m->foldedPayer(sourceRow).contains(payer_)) return false;
  if (!text_.isEmpty() && !m->searchText(sourceRow).contains(text_)) return false;
  return true;
}

}  // namespace ech31
