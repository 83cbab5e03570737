/*
 * Shows the receipts of a ReceiptDesk in a window and starts runs over the selected ones. Rows
 * read from the desk go into a ReceiptModel; a ReceiptFilter over it narrows what the table shows,
 * so table row numbers are the filter's and are mapped back before a receipt is read. Generating
 * and reprinting both end in runKeys(), which locks the window, calls the desk, shows the outcome
 * and reads the list again. The selection drives updateCounts(), which decides what the buttons
 * and Enter can do. runHostWindow() stays in Qt's event loop until the window is destroyed.
 */
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSet>
#include <QShortcut>
#include <QSplitter>
#include <QTableView>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>

#include "platform/desktop/desktop.h"
#include "platform/window/host_window.h"
#include "platform/window/receipt_table_qt.h"

namespace ech31 {
namespace {

class HostWindow : public QWidget {
 public:
  explicit HostWindow(ReceiptDesk& desk) : desk_(desk) {
    setObjectName("hostWindow");
    // Closing the window deletes it, and its destroyed signal is what ends the loop in
    // runHostWindow().
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QString::fromStdString("Comprobantes de Ingreso: compañía " + desk.company()));
    setAccessibleName(windowTitle());
    resize(980, 680);
    auto* top = new QVBoxLayout(this);
    top->addLayout(makeFilters());
    top->addWidget(makeLists(), 1);
    top->addLayout(makeButtons());

    // The signals are connected only now because their slots use the table, the filter and the
    // buttons, which the three make functions above create.
    for (QLineEdit* e : {from_, to_, payer_, text_}) {
      connect(e, &QLineEdit::textChanged, this, [this] { applyFilter(); });
    }
    connect(show_, &QComboBox::currentIndexChanged, this, [this] { applyFilter(); });
    // Belongs to the selection model that setModel() created; another setModel() on the table
    // would bring a new one, and this would have to be connected again.
    connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { updateCounts(); });
    connect(filter_, &QAbstractItemModel::modelReset, this, [this] { updateCounts(); });
    auto* f5 = new QShortcut(QKeySequence(Qt::Key_F5), this);
    connect(f5, &QShortcut::activated, this, [this] { reload(); });
    // Reads the rows only. applyFilter() is not called on opening, so the list starts with the
    // state ReceiptFilter itself begins with.
    reload();
    showListFailures();
    from_->setFocus();
  }

 protected:
  // The window stays while a run it started goes on (the run returns to it).
  void closeEvent(QCloseEvent* e) override {
    // runKeys() is still on the stack then; letting the close through could delete the window it
    // is about to write its results to.
    if (running_) {
      e->ignore();
      return;
    }
    QWidget::closeEvent(e);
  }
  // Enter, where no field takes it (the list, a filter): the default button, Generar, or
  // Reimprimir when only generated receipts are selected.
  void keyPressEvent(QKeyEvent* e) override {
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) &&
        e->modifiers() == Qt::NoModifier) {
      // With a mixed selection Generar wins: 2 pending and 1 generated press Generar. With nothing
      // selected both buttons are off and the key does nothing.
      if (generate_->isEnabled()) {
        generate_->click();
      } else if (reprint_->isEnabled()) {
        reprint_->click();
      }
      return;
    }
    QWidget::keyPressEvent(e);
  }

 private:
  // The filters over the list: dates, state, payer and any text.
  QGridLayout* makeFilters() {
    auto* filters = new QGridLayout;
    // Every part is optional so that a date can be typed digit by digit; each keystroke reaches
    // the filter, which therefore also gets beginnings such as "2024" or "2024-05-".
    auto* dateCheck = new QRegularExpressionValidator(
        QRegularExpression("\\d{0,4}(-\\d{0,2}(-\\d{0,2})?)?"), this);
    from_ = field("desde", "AAAA-MM-DD", "Fecha desde", dateCheck);
    to_ = field("hasta", "AAAA-MM-DD", "Fecha hasta", dateCheck);
    payer_ = field("pagador", "nombre del pagador", "Pagador", nullptr);
    text_ = field("buscar", "clave, pagador, banco o valor", "Texto a buscar", nullptr);
    show_ = new QComboBox(this);
    show_->setObjectName("estado");
    show_->setAccessibleName("Mostrar");
    // The order must follow the values of ReceiptShow: applyFilter() casts the index of the chosen
    // entry to that type.
    show_->addItems({"Pendientes", "Generados", "Todos", "Con error"});
    filters->addWidget(label("&Desde:", from_), 0, 0);
    filters->addWidget(from_, 0, 1);
    filters->addWidget(label("&Hasta:", to_), 0, 2);
    filters->addWidget(to_, 0, 3);
    filters->addWidget(label("&Mostrar:", show_), 0, 4);
    filters->addWidget(show_, 0, 5);
    filters->addWidget(label("&Pagador:", payer_), 1, 0);
    filters->addWidget(payer_, 1, 1, 1, 3);
    filters->addWidget(label("Te&xto:", text_), 1, 4);
    filters->addWidget(text_, 1, 5);
    return filters;
  }

  // The receipts over the results of the last run (its summary and failed receipts).
  QSplitter* makeLists() {
    auto* split = new QSplitter(Qt::Vertical, this);
    auto* list = new QWidget(split);
    auto* listLayout = new QVBoxLayout(list);
    listLayout->setContentsMargins(0, 0, 0, 0);
    model_ = new ReceiptModel(this);
    filter_ = new ReceiptFilter(this);
    // The chain is model, filter, table. Whatever the table reports, selection included, is in the
    // filter's rows.
    filter_->setSourceModel(model_);
    table_ = new QTableView(list);
    table_->setObjectName("recibos");
    table_->setAccessibleName("Recibos");
    table_->setModel(filter_);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setTabKeyNavigation(false);  // Tab leaves the list; the arrows move in it
    table_->verticalHeader()->setVisible(false);
    // Setting the mode of a single column needs that column to exist in the header, so this comes
    // after setModel().
    table_->horizontalHeader()->setSectionResizeMode(kPayerColumn, QHeaderView::Stretch);
    for (int c : {kKeyColumn, kDateColumn, kAmountColumn, kStateColumn}) {
      table_->horizontalHeader()->setSectionResizeMode(c, QHeaderView::ResizeToContents);
    }
    table_->setSortingEnabled(true);
    table_->sortByColumn(kKeyColumn, Qt::AscendingOrder);
    listLayout->addWidget(label("Re&cibos:", table_));
    listLayout->addWidget(table_, 1);
    auto* results = new QWidget(split);
    auto* resultsLayout = new QVBoxLayout(results);
    resultsLayout->setContentsMargins(0, 0, 0, 0);
    summary_ = new QLabel("Seleccione los recibos y pulse Generar.", results);
    summary_->setObjectName("resumen");
    summary_->setWordWrap(true);
    failures_ = new QTreeWidget(results);
    failures_->setObjectName("fallas");
    failures_->setAccessibleName("Recibos con error y motivos");
    failures_->setHeaderLabels({"Recibos con error y motivos del registro de errores"});
    resultsLayout->addWidget(summary_);
    resultsLayout->addWidget(label("Recibos con &error:", failures_));
    resultsLayout->addWidget(failures_, 1);
    split->addWidget(list);
    split->addWidget(results);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 1);
    return split;
  }

  // The row of buttons, and the order Tab follows.
  QHBoxLayout* makeButtons() {
    auto* buttons = new QHBoxLayout;
    count_ = new QLabel(this);
    count_->setObjectName("cuenta");
    auto* all = button("todos", "Seleccionar &todos", "Seleccionar todos");
    auto* none = button("ninguno", "&Ninguno", "Ninguno");
    auto* refresh = button("actualizar", "&Actualizar", "Actualizar la lista");
    reprint_ = button("reimprimir", "&Reimprimir", "Reimprimir");
    auto* unprinted = button("noImpresos", "Reimprimir no &impresos",
                             "Reimprimir los comprobantes que no salieron");
    generate_ = button("generar", "&Generar", "Generar");
    // Enter for a default button is handled by QDialog; in this plain QWidget keyPressEvent() does
    // that part.
    generate_->setDefault(true);
    buttons->addWidget(count_, 1);
    for (QPushButton* b : {all, none, refresh, unprinted, reprint_, generate_}) {
      buttons->addWidget(b);
    }

    // Tab follows the screen: the filters row by row, the list, the failures, the buttons.
    QWidget* order[] = {from_, to_,  show_,   payer_,    text_,    table_,   failures_,
                        all,   none, refresh, unprinted, reprint_, generate_};
    // Links neighbours in pairs, 12 calls for the 13 widgets. All of them must exist by now, which
    // is why makeButtons() is called last.
    for (size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);

    connect(all, &QPushButton::clicked, this, [this] {
      // Selects what the filter lets through; receipts filtered out are not part of the view and
      // stay out of the run.
      table_->selectAll();
      table_->setFocus();
    });
    connect(none, &QPushButton::clicked, this, [this] { table_->clearSelection(); });
    connect(refresh, &QPushButton::clicked, this, [this] { reload(); });
    connect(generate_, &QPushButton::clicked, this, [this] { runSelected(false); });
    connect(reprint_, &QPushButton::clicked, this, [this] { runSelected(true); });
    connect(unprinted, &QPushButton::clicked, this, [this] { reprintUnprinted(); });
    return buttons;
  }

  QLineEdit* field(const char* name, const char* hint, const char* accessible, QValidator* v) {
    auto* e = new QLineEdit(this);
    e->setObjectName(name);
    e->setPlaceholderText(hint);
    e->setAccessibleName(accessible);
    e->setClearButtonEnabled(true);
    // Without a validator the field takes any text.
    if (v) e->setValidator(v);
    return e;
  }
  QLabel* label(const char* text, QWidget* buddy) {
    auto* l = new QLabel(text, this);
    // The letter after & in the label moves the focus to this widget.
    l->setBuddy(buddy);
    return l;
  }
  QPushButton* button(const char* name, const char* text, const char* accessible) {
    auto* b = new QPushButton(text, this);
    b->setObjectName(name);
    b->setAccessibleName(accessible);
    return b;
  }

  // Reads the list again; the receipts in `keep` that are still in view stay selected.
  void reload(const QSet<QString>& keep = {}) {
    std::vector<ReceiptRow> rows;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const Status listed = desk_.list(rows);
    QApplication::restoreOverrideCursor();
    if (!listed.ok()) {
      // Only a warning: the rows that list() did deliver, perhaps none, still replace the old ones
      // below.
      QMessageBox::warning(this, "Recibos", QString::fromStdString(listed.message));
    }
    model_->setRows(std::move(rows));
    // Matched by key and not by row number, since after a new read a receipt may stand elsewhere
    // or be gone.
    if (!keep.isEmpty()) {
      // Collected first and applied in one go, so selectionChanged, and with it updateCounts(), is
      // not raised for each receipt.
      QItemSelection selection;
      for (int i = 0; i < filter_->rowCount(); ++i) {
        const QModelIndex at = filter_->index(i, kKeyColumn);
        if (keep.contains(at.data().toString())) selection.select(at, at);
      }
      // Only the key cell was collected; the Rows flag widens it to the whole row, which
      // selectedRows() requires.
      table_->selectionModel()->select(selection,
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    // Needed even if the selection did not change, because the number of rows in the list may
    // have.
    updateCounts();
  }

  void applyFilter() {
    filter_->setFilters(static_cast<ReceiptShow>(show_->currentIndex()), from_->text(), to_->text(),
                        payer_->text(), text_->text());
    updateCounts();
  }

  // The selected rows in view, in the order shown (source rows).
  std::vector<int> selectedRows() const {
    std::vector<int> rows;
    for (const QModelIndex& i : table_->selectionModel()->selectedRows()) rows.push_back(i.row());
    // Qt gives the selected rows in no promised order. Sorting must come before the mapping: view
    // rows 4 and 1 become 1 and 4, then perhaps source rows 7 and 0, and the receipts keep the
    // order on the screen.
    std::sort(rows.begin(), rows.end());
    for (int& r : rows) r = filter_->mapToSource(filter_->index(r, 0)).row();
    return rows;
  }

  std::vector<std::string> selectedKeys(bool wantGenerated) const {
    std::vector<std::string> keys;
    for (int r : selectedRows()) {
      const ReceiptRow& row = model_->row(r);
      // A mixed selection is split here: Generar takes the receipts not yet generated, Reimprimir
      // the generated ones.
      if (row.generated == wantGenerated) keys.push_back(row.key);
    }
    return keys;
  }

  void updateCounts() {
    size_t pending = 0, done = 0;
    int64_t cents = 0;
    for (int r : selectedRows()) {
      const ReceiptRow& row = model_->row(r);
      // The conditional yields the counter itself, so the increment lands in `done` or `pending`.
      // The total below adds up both kinds.
      ++(row.generated ? done : pending);
      cents += row.cents;
    }
    count_->setText(QString("%1 recibos en la lista; %2 seleccionados (%3 pendientes, %4 "
                            "generados), total %5")
                        .arg(filter_->rowCount())
                        .arg(pending + done)
                        .arg(pending)
                        .arg(done)
                        .arg(amountText(cents)));
    // These two states are also what keyPressEvent() tests, so they decide what Enter does.
    generate_->setEnabled(pending > 0);
    reprint_->setEnabled(done > 0);
  }

  // The failed receipts of the list with their reasons (the window just opened or read the
  // list again without a run).
  void showListFailures() {
    failures_->clear();
    // Goes over the model and not the filter, so failures show even for receipts the filters hide.
    for (int i = 0; i < model_->rowCount(); ++i) {
      const ReceiptRow& r = model_->row(i);
      // A receipt that failed once but has since been generated is no longer listed.
      if (r.failed && !r.generated) addFailure(r.key, r.reasons);
    }
  }

  void addFailure(const std::string& key, const std::vector<std::string>& reasons) {
    // Items made with a parent belong to the tree, and failures_->clear() deletes them.
    auto* item = new QTreeWidgetItem(failures_, {QString::fromStdString("Recibo " + key)});
    for (const std::string& r : reasons) new QTreeWidgetItem(item, {QString::fromStdString(r)});
    if (reasons.empty()) new QTreeWidgetItem(item, {"(sin motivo en el registro de errores)"});
    item->setExpanded(true);
  }

  void runSelected(bool reprint) {
    std::vector<std::string> keys = selectedKeys(reprint);
    if (keys.empty()) return;
    QSet<QString> selected;
    // The whole selection, not just `keys`: with 3 pending and 2 generated selected, Generar runs
    // 3, but all 5 are selected again if nothing ran.
    for (int r : selectedRows()) selected.insert(QString::fromStdString(model_->row(r).key));
    runKeys(keys, reprint, selected, {});
  }

  // The vouchers that never came out, printed again (nothing is posted).
  void reprintUnprinted() {
    std::vector<std::string> keys;
    std::string note;
    // The keys come from the desk, whatever is selected; a failure goes to the summary label and
    // no run is started.
    if (const Status found = desk_.unprinted(keys, note); !found.ok()) {
      summary_->setText(QString::fromStdString(found.message));
      return;
    }
    if (keys.empty()) {
      summary_->setText(QString::fromStdString("No hay comprobantes sin imprimir." +
                                               (note.empty() ? std::string() : " " + note)));
      return;
    }
    // Kept only to restore the clerk's selection if the run does not take place.
    QSet<QString> selected;
    for (int r : selectedRows()) selected.insert(QString::fromStdString(model_->row(r).key));
    runKeys(keys, true, selected, note);
  }

  void runKeys(const std::vector<std::string>& keys, bool reprint, const QSet<QString>& selected,
               const std::string& note) {
    // The desk may let window events through while it works; a disabled window takes no click that
    // would start a second run inside this one. Closing is not stopped by this, hence `running_`
    // for closeEvent().
    setEnabled(false);
    running_ = true;
    // Dialogs that ask for dialogOwner() during the run, such as the output-device one, open over
    // this window.
    setDialogOwner(this);
    BatchOutcome outcome = desk_.run(keys, reprint);
    setDialogOwner(nullptr);
    running_ = false;
    setEnabled(true);
    summary_->setText(
        QString::fromStdString(note.empty() ? outcome.summary : note + "\n" + outcome.summary));
    // The old failures go in any case, so the tree never mixes the results of two runs.
    failures_->clear();
    for (const ReceiptFailure& f : outcome.failures) addFailure(f.key, f.reasons);
    if (!outcome.otherProblems.empty()) {
      auto* item = new QTreeWidgetItem(failures_, {"Salida de los comprobantes"});
      for (const std::string& r : outcome.otherProblems) {
        new QTreeWidgetItem(item, {QString::fromStdString(r)});
      }
      item->setExpanded(true);
    }
    // Nothing ran (the dialog abandoned, the access refused): the selection stays as it was.
    reload(outcome.ran ? QSet<QString>() : selected);
    // The tree was emptied above; when nothing ran and nothing was reported, it gets back the
    // failures known from the list. This reads the model, so it must follow reload().
    if (!outcome.ran && outcome.failures.empty()) showListFailures();
    // Disabling the window took the focus from its widgets, so it is given back to the list.
    table_->setFocus();
  }

  // Held by reference, not owned: the desk must outlive the window.
  ReceiptDesk& desk_;
  QLineEdit *from_ = nullptr, *to_ = nullptr, *payer_ = nullptr, *text_ = nullptr;
  QComboBox* show_ = nullptr;
  ReceiptModel* model_ = nullptr;
  ReceiptFilter* filter_ = nullptr;
  QTableView* table_ = nullptr;
  QLabel *summary_ = nullptr, *count_ = nullptr;
  QTreeWidget* failures_ = nullptr;
  QPushButton *generate_ = nullptr, *reprint_ = nullptr;
  // True only while desk_.run() is going on; closeEvent() refuses to close during that time.
  bool running_ = false;
};

}  // namespace

QWidget* makeHostWindow(ReceiptDesk& desk) {
  // The application object must exist before the first widget is made.
  startDesktop();
  return new HostWindow(desk);
}

int runHostWindow(ReceiptDesk& desk) {
  // Has no parent and is not deleted here: it deletes itself on closing, so `w` must not be used
  // once exec() has returned.
  QWidget* w = makeHostWindow(desk);
  w->show();
  // startDesktop() turns off Qt's own quitting with the last window, so without this connection
  // exec() would go on after the window is closed.
  QObject::connect(w, &QObject::destroyed, qApp, &QCoreApplication::quit);
  return QApplication::exec();
}

}  // namespace ech31
