/*
 * Lists the receipts of a ReceiptDesk in a sortable, filtered table and runs the desk on the rows
 * the user selects. reload() refills the table and ends in applyFilter(), which hides rows and
 * ends in updateCounts(), which sets the buttons. The table is the only store: keys, dates and the
 * generated flag are read back from its cells, so those methods need fully filled rows.
 * runSelected() blocks in the desk's run, shows the outcome and reloads, so the states come from
 * the desk again.
 */
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSplitter>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWidget>

#include "platform/window/desktop.h"
#include "platform/window/host_window.h"

namespace ech31 {
namespace {

// The values are the column positions, so their order must match the header labels; kColumns is
// the column count.
enum Column { kKey, kDate, kPayer, kAmount, kBank, kState, kColumns };
// In the order of the entries of the `estado` combo box, whose index is cast to this type.
enum class Show { Pending, Generated, All };

// Formats cents with dots between thousands and a decimal comma: -123456789 splits into 1234567
// and 89 and gives "-1.234.567,89".
QString amountText(int64_t cents) {
  bool negative = cents < 0;
  // The lowest int64_t has no positive counterpart, so 1 is added before negating and given back
  // in unsigned arithmetic.
  uint64_t c = negative ? static_cast<uint64_t>(-(cents + 1)) + 1 : static_cast<uint64_t>(cents);
  QString whole = QString::number(c / 100);
  for (int i = whole.size() - 3; i > 0; i -= 3) whole.insert(i, '.');
  return (negative ? "-" : "") + whole + "," + QString("%1").arg(c % 100, 2, 10, QChar('0'));
}

// A cell that sorts by the value it keeps (the amount in cents) rather than by its text.
class AmountItem : public QTableWidgetItem {
 public:
  explicit AmountItem(int64_t cents) : QTableWidgetItem(amountText(cents)), cents_(cents) {
    setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
  }
  // Compared as text, "1.000,00" would come before "200,00". A cell of another type falls back to
  // the ordinary comparison.
  bool operator<(const QTableWidgetItem& other) const override {
    if (auto* o = dynamic_cast<const AmountItem*>(&other)) return cents_ < o->cents_;
    return QTableWidgetItem::operator<(other);
  }

 private:
  int64_t cents_;
};

class HostWindow : public QWidget {
 public:
  explicit HostWindow(ReceiptDesk& desk) : desk_(desk) {
    setObjectName("hostWindow");
    // The window deletes itself once a close is accepted, so it must be made with new.
    // runHostWindow() relies on that deletion to end its loop.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QString::fromStdString("Comprobantes de Ingreso: compañía " + desk.company()));
    resize(980, 680);
    auto* top = new QVBoxLayout(this);

    auto* filters = new QGridLayout;
    // Accepts unfinished dates such as "2024" or "2024-05", which applyFilter() treats as
    // prefixes. It checks the shape only, not whether the month or day exists.
    auto* dateCheck = new QRegularExpressionValidator(
        QRegularExpression("\\d{0,4}(-\\d{0,2}(-\\d{0,2})?)?"), this);
    from_ = field("desde", "AAAA-MM-DD", dateCheck);
    to_ = field("hasta", "AAAA-MM-DD", dateCheck);
    payer_ = field("pagador", "nombre del pagador", nullptr);
    text_ = field("buscar", "clave, pagador o banco", nullptr);
    show_ = new QComboBox(this);
    show_->setObjectName("estado");
    // Same order as Show.
    show_->addItems({"Pendientes", "Generados", "Todos"});
    filters->addWidget(new QLabel("Desde:", this), 0, 0);
    filters->addWidget(from_, 0, 1);
    filters->addWidget(new QLabel("Hasta:", this), 0, 2);
    filters->addWidget(to_, 0, 3);
    filters->addWidget(new QLabel("Mostrar:", this), 0, 4);
    filters->addWidget(show_, 0, 5);
    filters->addWidget(new QLabel("Pagador:", this), 1, 0);
    filters->addWidget(payer_, 1, 1, 1, 3);
    filters->addWidget(new QLabel("Texto:", this), 1, 4);
    filters->addWidget(text_, 1, 5);
    top->addLayout(filters);

    auto* split = new QSplitter(Qt::Vertical, this);
    table_ = new QTableWidget(0, kColumns, split);
    table_->setObjectName("recibos");
    table_->setHorizontalHeaderLabels({"Clave", "Fecha", "Pagador", "Valor", "Banco", "Estado"});
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->verticalHeader()->setVisible(false);
    table_->horizontalHeader()->setSectionResizeMode(kPayer, QHeaderView::Stretch);
    // Set before sorting is enabled, because enabling it sorts at once by the indicated column.
    table_->horizontalHeader()->setSortIndicator(kKey, Qt::AscendingOrder);
    table_->setSortingEnabled(true);
    auto* results = new QWidget(split);
    auto* resultsLayout = new QVBoxLayout(results);
    resultsLayout->setContentsMargins(0, 0, 0, 0);
    summary_ = new QLabel("Seleccione los recibos y pulse Generar.", results);
    summary_->setObjectName("resumen");
    summary_->setWordWrap(true);
    failures_ = new QTreeWidget(results);
    failures_->setObjectName("fallas");
    failures_->setHeaderLabels({"Recibos con error y motivos del registro de errores"});
    resultsLayout->addWidget(summary_);
    resultsLayout->addWidget(failures_, 1);
    split->addWidget(table_);
    split->addWidget(results);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 1);
    top->addWidget(split, 1);

    auto* buttons = new QHBoxLayout;
    count_ = new QLabel(this);
    count_->setObjectName("cuenta");
    auto* all = button("todos", "Seleccionar todos");
    auto* none = button("ninguno", "Ninguno");
    generate_ = button("generar", "Generar");
    reprint_ = button("reimprimir", "Reimprimir");
    auto* refresh = button("actualizar", "Actualizar");
    buttons->addWidget(count_, 1);
    for (QPushButton* b : {all, none, refresh, reprint_, generate_}) buttons->addWidget(b);
    top->addLayout(buttons);

    // The filters act on each change of text; there is no apply button.
    for (QLineEdit* e : {from_, to_, payer_, text_}) {
      connect(e, &QLineEdit::textChanged, this, [this] { applyFilter(); });
    }
    connect(show_, &QComboBox::currentIndexChanged, this, [this] { applyFilter(); });
    connect(all, &QPushButton::clicked, this, [this] { table_->selectAll(); });
    connect(none, &QPushButton::clicked, this, [this] { table_->clearSelection(); });
    connect(refresh, &QPushButton::clicked, this, [this] { reload(); });
    connect(generate_, &QPushButton::clicked, this, [this] { runSelected(false); });
    connect(reprint_, &QPushButton::clicked, this, [this] { runSelected(true); });
    connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { updateCounts(); });
    // Called last, since it uses the table, the filters, the count label and both run buttons.
    reload();
  }

 protected:
  // The window stays while a run it started goes on (the run returns to it).
  void closeEvent(QCloseEvent* e) override {
    // Disabling the window does not stop a close request from the window manager, and the run lets
    // events through. Closing then would delete the object that runSelected() is about to return
    // to.
    if (running_) {
      e->ignore();
      return;
    }
    QWidget::closeEvent(e);
  }

 private:
  QLineEdit* field(const char* name, const char* hint, QValidator* v) {
    auto* e = new QLineEdit(this);
    e->setObjectName(name);
    e->setPlaceholderText(hint);
    e->setClearButtonEnabled(true);
    if (v) e->setValidator(v);
    return e;
  }
  QPushButton* button(const char* name, const char* text) {
    auto* b = new QPushButton(text, this);
    b->setObjectName(name);
    return b;
  }

  // After an error the table is still refilled from whatever the desk left in `rows`, so an error
  // without rows empties it. The selection is lost on each reload, while the filters stay.
  void reload() {
    std::vector<ReceiptRow> rows;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    std::string error = desk_.list(rows);
    QApplication::restoreOverrideCursor();
    if (!error.empty()) {
      QMessageBox::warning(this, "Recibos", QString::fromStdString(error));
    }
    // With sorting on, setting a cell in the sorted column could move the row, and the remaining
    // cells would land in another one.
    table_->setSortingEnabled(false);
    table_->clearContents();
    table_->setRowCount(static_cast<int>(rows.size()));
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
      const ReceiptRow& r = rows[static_cast<size_t>(i)];
      auto text = [](const std::string& s) {
        return new QTableWidgetItem(QString::fromStdString(s));
      };
      table_->setItem(i, kKey, text(r.key));
      table_->setItem(i, kDate, text(r.date));
      table_->setItem(i, kPayer, text(r.payer));
      table_->setItem(i, kAmount, new AmountItem(r.cents));
      table_->setItem(i, kBank, text(r.bank));
      auto* state = new QTableWidgetItem(r.generated ? "Generado" : "Pendiente");
      // The flag is kept beside the label, so the filter and the selection do not depend on the
      // displayed word.
      state->setData(Qt::UserRole, r.generated);
      table_->setItem(i, kState, state);
    }
    table_->setSortingEnabled(true);
    table_->resizeColumnToContents(kKey);
    table_->resizeColumnToContents(kDate);
    table_->resizeColumnToContents(kAmount);
    // Comes after sorting is back on, when the rows have their final positions.
    applyFilter();
  }

  bool generated(int row) const { return table_->item(row, kState)->data(Qt::UserRole).toBool(); }

  void applyFilter() {
    const QString from = from_->text(), to = to_->text();
    const QString payer = payer_->text().trimmed(), text = text_->text().trimmed();
    const auto show = static_cast<Show>(show_->currentIndex());
    for (int i = 0; i < table_->rowCount(); ++i) {
      const QString date = table_->item(i, kDate)->text();
      // For Pendientes the comparison with Generated is false, so it matches just the rows whose
      // flag is false.
      bool visible = (show == Show::All) || (show == Show::Generated) == generated(i);
      // Dates in YYYY-MM-DD order compare correctly as text. A partial start works too: "2024-05"
      // keeps 2024-05-01 and hides 2024-04-30.
      if (!from.isEmpty() && date < from) visible = false;
      // Only as many characters as were typed are compared, so an end of "2024-05" includes
      // 2024-05-31 and hides 2024-06-01.
      if (!to.isEmpty() && date.left(to.size()) > to) visible = false;
      if (!payer.isEmpty() &&
          !table_->item(i, kPayer)->text().contains(payer, Qt::CaseInsensitive)) {
        visible = false;
      }
      if (!text.isEmpty()) {
        bool found = false;
        // Matches the text as displayed: an amount is found by "1.234" but not by "1234".
        for (int c : {kKey, kPayer, kBank, kAmount, kDate}) {
          if (table_->item(i, c)->text().contains(text, Qt::CaseInsensitive)) found = true;
        }
        if (!found) visible = false;
      }
      // A row leaving the view is deselected, so it does not come back selected when the filter is
      // relaxed.
      if (!visible && table_->item(i, kKey)->isSelected()) {
        table_->selectionModel()->select(table_->model()->index(i, 0),
                                         QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
      }
      table_->setRowHidden(i, !visible);
    }
    // Needed even if no selection changed, because the number of visible rows may have.
    updateCounts();
  }

  // The selected rows in view, in the order shown, that are (not) generated yet.
  std::vector<std::string> selectedKeys(bool wantGenerated) const {
    std::vector<std::string> keys;
    for (int i = 0; i < table_->rowCount(); ++i) {
      // Hidden rows are tested again here, since a selection made after filtering can span them.
      if (table_->isRowHidden(i) || !table_->item(i, kKey)->isSelected()) continue;
      if (generated(i) != wantGenerated) continue;
      keys.push_back(table_->item(i, kKey)->text().toStdString());
    }
    return keys;
  }

  void updateCounts() {
    int shown = 0;
    for (int i = 0; i < table_->rowCount(); ++i) shown += table_->isRowHidden(i) ? 0 : 1;
    // Uses the same selection that runSelected() takes, so each button is enabled just when its
    // run would have keys.
    const size_t pending = selectedKeys(false).size(), done = selectedKeys(true).size();
    count_->setText(QString("%1 recibos en la lista, %2 pendientes y %3 generados seleccionados")
                        .arg(shown)
                        .arg(pending)
                        .arg(done));
    generate_->setEnabled(pending > 0);
    reprint_->setEnabled(done > 0);
  }

  // `reprint` also picks the rows: false takes the selected pending ones, true the selected
  // generated ones. A mixed selection is thus split between the two buttons.
  void runSelected(bool reprint) {
    std::vector<std::string> keys = selectedKeys(reprint);
    if (keys.empty()) return;
    // Blocks a second run or a reload from this window while the current run processes events. The
    // device dialog has no parent, so it stays usable.
    setEnabled(false);
    running_ = true;
    BatchOutcome outcome = desk_.run(keys, reprint);
    running_ = false;
    setEnabled(true);
    summary_->setText(QString::fromStdString(outcome.summary));
    failures_->clear();
    for (const ReceiptFailure& f : outcome.failures) {
      auto* item = new QTreeWidgetItem(failures_, {QString::fromStdString("Recibo " + f.key)});
      for (const std::string& r : f.reasons) new QTreeWidgetItem(item, {QString::fromStdString(r)});
      // A failure without log lines still gets a child that says so.
      if (f.reasons.empty()) new QTreeWidgetItem(item, {"(sin motivo en el registro de errores)"});
      item->setExpanded(true);
    }
    if (!outcome.otherProblems.empty()) {
      auto* item = new QTreeWidgetItem(failures_, {"Salida de los comprobantes"});
      for (const std::string& r : outcome.otherProblems) {
        new QTreeWidgetItem(item, {QString::fromStdString(r)});
      }
      item->setExpanded(true);
    }
    // Leaves the summary and failures in place. Under the Pendientes filter, receipts the desk now
    // reports as generated drop out of view.
    reload();
  }

  // Held by reference: the desk must outlive the window.
  ReceiptDesk& desk_;
  // These widgets belong to their Qt parents and are never deleted here.
  QLineEdit *from_ = nullptr, *to_ = nullptr, *payer_ = nullptr, *text_ = nullptr;
  QComboBox* show_ = nullptr;
  QTableWidget* table_ = nullptr;
  QLabel *summary_ = nullptr, *count_ = nullptr;
  QTreeWidget* failures_ = nullptr;
  QPushButton *generate_ = nullptr, *reprint_ = nullptr;
  // True only during desk_.run(); closeEvent() tests it.
  bool running_ = false;
};

}  // namespace

// The application must exist before any QWidget is constructed. The caller must not use the
// pointer after the window closes.
QWidget* makeHostWindow(ReceiptDesk& desk) {
  startDesktop();
  return new HostWindow(desk);
}

int runHostWindow(ReceiptDesk& desk) {
  QWidget* w = makeHostWindow(desk);
  w->show();
  // The loop ends when the window is destroyed, not merely asked to close, so a close refused
  // during a run keeps it going.
  QObject::connect(w, &QObject::destroyed, qApp, &QCoreApplication::quit);
  return QApplication::exec();
}

}  // namespace ech31
