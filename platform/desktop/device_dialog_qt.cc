/*
 * Asks the clerk, in a modal Qt dialog, where the vouchers go: destination, printer, file name,
 * copies, font and page orientation. askDeviceInWindow() hands the work to the window thread and
 * waits for the answer. There askDeviceHere() fills a DeviceDialog from the caller's DeviceChoice,
 * runs it, and writes the result back only when it is confirmed. The rows of kDestinations drive
 * the radio buttons: a button's id is its row, and the row's `file` value decides which fields can
 * be used and whether Aceptar checks the file name.
 */
#include <QButtonGroup>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <filesystem>
#include <iterator>
#include <memory>

#include "data/destinations.h"
#include "platform/desktop/desktop.h"
#include "platform/printer/printer.h"
#include "platform/printer/printer_directory.h"

namespace ech31 {
namespace {

// Added to the weight in `fontstyle` to mark italics: 400 is plain, 700 bold, and 4796 (700 +
// 4096) bold italic.
constexpr int kItalic = 4096;

QString nameOf(const Destination& d) {
  // The length goes along with the pointer, so the name need not end in a null character.
  return QString::fromUtf8(d.name.data(), static_cast<qsizetype>(d.name.size()));
}

// The destination whose button is checked (each button's id is its row in the table).
const Destination& checkedDestination(const QButtonGroup* group) {
  // checkedId() is -1 while no button is checked; max() turns that into row 0, so the index never
  // goes negative.
  return kDestinations[static_cast<size_t>(std::max(0, group->checkedId()))];
}

// The colour in words a clerk reads: its name when it is one of the common ones, otherwise the
// common colour nearest to it.
QString colourName(const QColor& c) {
  struct Named {
    const char* name;
    int r, g, b;
  };
  static const Named kNamed[] = {{"negro", 0, 0, 0},        {"blanco", 255, 255, 255},
                                 {"gris", 128, 128, 128},   {"gris claro", 192, 192, 192},
                                 {"rojo", 255, 0, 0},       {"granate", 128, 0, 0},
                                 {"verde", 0, 128, 0},      {"verde claro", 0, 255, 0},
                                 {"azul", 0, 0, 255},       {"azul marino", 0, 0, 128},
                                 {"amarillo", 255, 255, 0}, {"naranja", 255, 165, 0},
                                 {"morado", 128, 0, 128},   {"fucsia", 255, 0, 255},
                                 {"turquesa", 0, 255, 255}, {"verde azulado", 0, 128, 128},
                                 {"marrón", 139, 69, 19}};
  const Named* best = &kNamed[0];
  // -1 says that nothing has been compared yet, so the first entry is taken whatever its distance.
  int bestDistance = -1;
  for (const Named& n : kNamed) {
    const int dr = c.red() - n.r, dg = c.green() - n.g, db = c.blue() - n.b;
    // Squared distance in RGB, enough for comparing: (130, 0, 0) is 4 away from granate and reads
    // "color parecido al granate".
    const int d = dr * dr + dg * dg + db * db;
    // Strictly less, so a tie goes to the earlier entry: (160, 160, 160) is 3072 from both gris
    // and gris claro and is called gris.
    if (bestDistance < 0 || d < bestDistance) {
      best = &n;
      bestDistance = d;
    }
  }
  return bestDistance == 0 ? QString("color %1").arg(QString::fromUtf8(best->name))
                           : QString("color parecido al %1").arg(QString::fromUtf8(best->name));
}

QString styleText(const QFont& f, const QColor& c) {
  QString s = QString("%1, %2 puntos").arg(f.family()).arg(f.pointSize());
  // The same limit at which toChoice() stores 700, so the label says negrita exactly when bold is
  // saved.
  if (f.weight() >= QFont::Bold) s += ", negrita";
  if (f.italic()) s += ", cursiva";
  return s + ", " + colourName(c);
}

// The output-device dialog: its fields built in the constructor, its values in through
// fromChoice() and out through toChoice(). Aceptar confirms a name that fits its field, and an
// existing file once the clerk agrees to replace it; otherwise the dialog stays with the
// reason shown.
class DeviceDialog : public QDialog {
 public:
  DeviceDialog(QWidget* owner, Printer* printer);
  void fromChoice(const DeviceChoice& choice);
  DeviceChoice toChoice() const;
  // The printer typed or picked for vouchers printed to a device (empty for Disco or none).
  std::string printerChosen() const;

 private:
  void addDestinations(QVBoxLayout* top);
  void addPrinterRow(QFormLayout* form);
  void addFileRow(QFormLayout* form);
  void addCopiesRow(QFormLayout* form);
  void addFontRow(QFormLayout* form);
  void addButtons(QVBoxLayout* top);
  void browseFile();
  // Impresora asks a printer, not a file; Disco, Archivo and MetaFile a file name; every
  // destination but Disco may send the vouchers to the printer.
  void fitFields();
  void tryAccept();
  void showFont();

  // May be null. When set, its device name is the first proposal for the printer field.
  Printer* printer_;
  std::unique_ptr<PrinterDirectory> directory_;
  // The choice as it came in. toChoice() starts from it, so values without a field here go back
  // unchanged, and its file name stands in when the field is left empty.
  DeviceChoice choice_;
  QButtonGroup* destinations_ = nullptr;
  QComboBox* printers_ = nullptr;
  QLabel* printerLabel_ = nullptr;
  QLineEdit* stem_ = nullptr;
  QPushButton* browse_ = nullptr;
  QLabel* stemLabel_ = nullptr;
  QSpinBox* copies_ = nullptr;
  QCheckBox* useFont_ = nullptr;
  QLabel* fontLabel_ = nullptr;
  QCheckBox* landscape_ = nullptr;
  // Font and colour are kept here and not in a widget; the label only shows them, so a change to
  // either must be followed by showFont().
  QFont font_;
  QColor color_;
};

DeviceDialog::DeviceDialog(QWidget* owner, Printer* printer)
    : QDialog(owner), printer_(printer), directory_(makeCupsPrinterDirectory()) {
  setEnabled(true);  // its owner takes no input while a run goes on; the dialog does
  setObjectName("deviceDialog");
  setWindowTitle("Salida de los comprobantes");
  setAccessibleName(windowTitle());
  auto* top = new QVBoxLayout(this);
  addDestinations(top);
  auto* form = new QFormLayout;
  addPrinterRow(form);
  addFileRow(form);
  // Connected only after the printer and file rows exist, because fitFields() touches their
  // widgets. Changing destination toggles two buttons, one off and one on; reacting to the one
  // switched on runs fitFields() once.
  QObject::connect(destinations_, &QButtonGroup::idToggled, this, [this](int, bool on) {
    if (on) fitFields();
  });
  addCopiesRow(form);
  addFontRow(form);
  landscape_ = new QCheckBox("Página &horizontal (apaisada)", this);
  landscape_->setObjectName("apaisado");
  landscape_->setAccessibleName("Página horizontal");
  form->addRow("", landscape_);
  top->addLayout(form);
  addButtons(top);
}

void DeviceDialog::addDestinations(QVBoxLayout* top) {
  auto* destBox = new QGroupBox("Destino", this);
  auto* destLayout = new QHBoxLayout(destBox);
  destinations_ = new QButtonGroup(this);
  for (size_t i = 0; i < std::size(kDestinations); ++i) {
    const Destination& d = kDestinations[i];
    // Each name is its own mnemonic: the initials differ.
    auto* b = new QRadioButton("&" + nameOf(d), destBox);
    b->setObjectName("destino." + nameOf(d));
    b->setAccessibleName(nameOf(d));
    // The id must stay the row number: checkedDestination() indexes the table with it and
    // fromChoice() finds the button by it.
    destinations_->addButton(b, static_cast<int>(i));
    destLayout->addWidget(b);
  }
  top->addWidget(destBox);
}

// The printer: the CUPS printers as choices, or a name typed (none listed: typed only).
void DeviceDialog::addPrinterRow(QFormLayout* form) {
  printers_ = new QComboBox(this);
  printers_->setObjectName("impresora");
  printers_->setAccessibleName("Impresora");
  printers_->setEditable(true);
  // A typed name is used as it stands but is not added to the list.
  printers_->setInsertPolicy(QComboBox::NoInsert);
  QStringList names;
  for (const std::string& n : directory_->names()) names << QString::fromStdString(n);
  printers_->addItems(names);
  if (names.isEmpty()) {
    // lineEdit() is null unless the box is editable, so this relies on setEditable(true) above.
    printers_->lineEdit()->setPlaceholderText("no hay impresoras: escriba el nombre de una");
  }
  printerLabel_ = new QLabel("Impre&sora:", this);
  printerLabel_->setBuddy(printers_);
  form->addRow(printerLabel_, printers_);
}

void DeviceDialog::addFileRow(QFormLayout* form) {
  stem_ = new QLineEdit(this);
  stem_->setObjectName("archivo");
  stem_->setAccessibleName("Nombre de archivo");
  browse_ = new QPushButton("E&xaminar...", this);
  browse_->setObjectName("examinar");
  browse_->setAccessibleName("Examinar");
  // Push buttons in a QDialog are auto-default and would take Enter while they have the focus;
  // with this off, Enter stays with Aceptar. The font and colour buttons do the same.
  browse_->setAutoDefault(false);
  auto* stemRow = new QHBoxLayout;
  stemRow->addWidget(stem_, 1);
  stemRow->addWidget(browse_);
  stemLabel_ = new QLabel("&Nombre de archivo:", this);
  stemLabel_->setBuddy(stem_);
  form->addRow(stemLabel_, stemRow);
  QObject::connect(browse_, &QPushButton::clicked, this, [this] { browseFile(); });
}

void DeviceDialog::addCopiesRow(QFormLayout* form) {
  copies_ = new QSpinBox(this);
  copies_->setObjectName("copias");
  copies_->setAccessibleName("Copias");
  // The same bounds as the clamp in fromChoice(); toChoice() can therefore return only 1 to 999.
  copies_->setRange(1, 999);
  auto* copiesLabel = new QLabel("C&opias:", this);
  copiesLabel->setBuddy(copies_);
  form->addRow(copiesLabel, copies_);
}

void DeviceDialog::addFontRow(QFormLayout* form) {
  useFont_ = new QCheckBox("Cambiar la &letra del informe", this);
  useFont_->setObjectName("usarLetra");
  useFont_->setAccessibleName("Cambiar la letra del informe");
  fontLabel_ = new QLabel(this);
  fontLabel_->setObjectName("letra");
  auto* pickFont = new QPushButton("Le&tra...", this);
  pickFont->setObjectName("elegirLetra");
  pickFont->setAccessibleName("Elegir la letra");
  pickFont->setAutoDefault(false);
  auto* pickColor = new QPushButton("Colo&r...", this);
  pickColor->setObjectName("elegirColor");
  pickColor->setAccessibleName("Elegir el color de la letra");
  pickColor->setAutoDefault(false);
  auto* fontRow = new QHBoxLayout;
  fontRow->addWidget(useFont_);
  fontRow->addWidget(fontLabel_, 1);
  fontRow->addWidget(pickFont);
  fontRow->addWidget(pickColor);
  form->addRow("Letra:", fontRow);
  QObject::connect(pickFont, &QPushButton::clicked, this, [this] {
    bool ok = false;
    QFont f = QFontDialog::getFont(&ok, font_, this, "Letra del informe");
    // Cancelled: font, check box and label stay as they were.
    if (!ok) return;
    font_ = f;
    // Picking a font or a colour implies wanting it, so the box is ticked for the clerk; without
    // the tick toChoice() would drop the pick.
    useFont_->setChecked(true);
    showFont();
  });
  QObject::connect(pickColor, &QPushButton::clicked, this, [this] {
    QColor c = QColorDialog::getColor(color_, this, "Color de la letra");
    // getColor() returns an invalid colour when it is cancelled.
    if (!c.isValid()) return;
    color_ = c;
    useFont_->setChecked(true);
    showFont();
  });
}

void DeviceDialog::addButtons(QVBoxLayout* top) {
  auto* buttons = new QDialogButtonBox(this);
  auto* accept = buttons->addButton("Ac&eptar", QDialogButtonBox::AcceptRole);
  accept->setObjectName("aceptar");
  accept->setAccessibleName("Aceptar");
  auto* cancel = buttons->addButton("&Cancelar", QDialogButtonBox::RejectRole);
  cancel->setObjectName("cancelar");
  cancel->setAccessibleName("Cancelar");
  accept->setDefault(true);
  // Goes through tryAccept() and not straight to accept(), so the dialog cannot be confirmed by
  // this button before the file name has been checked.
  QObject::connect(buttons, &QDialogButtonBox::accepted, this, [this] { tryAccept(); });
  QObject::connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  top->addWidget(buttons);
}

void DeviceDialog::fromChoice(const DeviceChoice& choice) {
  choice_ = choice;
  for (size_t i = 0; i < std::size(kDestinations); ++i) {
    if (choice.destino == kDestinations[i].name) {
      destinations_->button(static_cast<int>(i))->setChecked(true);
    }
  }
  // A destination that matches no row of the table falls back to the first one, so a button is
  // checked from here on.
  if (!destinations_->checkedButton()) destinations_->button(0)->setChecked(true);
  // First the name the printer object already has, then the one saved in the choice, then the
  // directory's default printer.
  const QString current =
      printer_ && !printer_->deviceName().empty() ? QString::fromStdString(printer_->deviceName())
      : !choice.printer.empty()                   ? QString::fromStdString(choice.printer)
                                : QString::fromStdString(directory_->defaultPrinter());
  // In an editable box this sets the text itself, so a printer that is not in the list is shown
  // too.
  printers_->setCurrentText(current);
  stem_->setText(QString::fromStdString(choice.tmpfile));
  // Called outright because idToggled is silent when the wanted button was already checked.
  fitFields();
  copies_->setValue(std::clamp(choice.copies, 1, 999));
  font_ =
      QFont(choice.typeface.empty() ? QString("Arial") : QString::fromStdString(choice.typeface));
  font_.setPointSize(choice.fontsize > 0 ? choice.fontsize : 10);
  // The remainder strips the italic mark: 4796 % 4096 = 700, bold, and 4796 >= 4096, italic.
  font_.setWeight((choice.fontstyle % kItalic) >= 700 ? QFont::Bold : QFont::Normal);
  font_.setItalic(choice.fontstyle >= kItalic);
  // Red is in the lowest byte, then green, then blue: 8388608 is 0x800000, which gives (0, 0,
  // 128), azul marino.
  color_ = QColor(choice.fontcolor & 0xFF, (choice.fontcolor >> 8) & 0xFF,
                  (choice.fontcolor >> 16) & 0xFF);
  useFont_->setChecked(choice.slcfont);
  showFont();
  landscape_->setChecked(choice.landscape);
}

DeviceChoice DeviceDialog::toChoice() const {
  DeviceChoice c = choice_;
  const bool disk = checkedDestination(destinations_).file == DestinationFile::PrintFile;
  c.destino = checkedDestination(destinations_).name;
  c.tmpfile = stem_->text().trimmed().toStdString();
  // An empty field means the name that came in, not "no name"; tryAccept() applies the same rule
  // to the name it checks.
  if (c.tmpfile.empty()) c.tmpfile = choice_.tmpfile;
  c.copies = copies_->value();
  c.slcfont = useFont_->isChecked();
  // With the box unticked the four font values stay as they came in, even if the label shows
  // another font.
  if (c.slcfont) {
    c.typeface = font_.family().left(20).toStdString();
    // pointSize() is -1 for a font sized in pixels; 10 is then stored, as fromChoice() does for a
    // size that is not positive.
    c.fontsize = font_.pointSize() > 0 ? font_.pointSize() : 10;
    // Only two weights are stored: a semi-bold font goes back as 400, and anything from bold up as
    // 700.
    c.fontstyle = (font_.weight() >= QFont::Bold ? 700 : 400) + (font_.italic() ? kItalic : 0);
    c.fontcolor = (color_.blue() << 16) | (color_.green() << 8) | color_.red();
  }
  c.landscape = landscape_->isChecked();
  const std::string chosen = printers_->currentText().trimmed().toStdString();
  // `genprint` takes at most the first 30 characters and is set for every destination; `printer`
  // takes the whole name and is left alone for a PrintFile destination. An empty field changes
  // neither.
  if (!chosen.empty()) c.genprint = printers_->currentText().trimmed().left(30).toStdString();
  if (!disk && !chosen.empty()) c.printer = chosen;
  return c;
}

std::string DeviceDialog::printerChosen() const {
  if (checkedDestination(destinations_).file == DestinationFile::PrintFile) return {};
  return printers_->currentText().trimmed().toStdString();
}

void DeviceDialog::showFont() {
  fontLabel_->setText(styleText(font_, color_));
}

void DeviceDialog::fitFields() {
  const DestinationFile writes = checkedDestination(destinations_).file;
  // Two separate tests: only None switches the file fields off and only PrintFile the printer
  // fields, so a destination with any other value has both.
  const bool file = writes != DestinationFile::None;
  stem_->setEnabled(file);
  browse_->setEnabled(file);
  stemLabel_->setEnabled(file);
  printers_->setEnabled(writes != DestinationFile::PrintFile);
  printerLabel_->setEnabled(writes != DestinationFile::PrintFile);
}

void DeviceDialog::browseFile() {
  bool disk = checkedDestination(destinations_).file == DestinationFile::PrintFile;
  QString proposed = stem_->text();
  // Proposes a PDF name only where no suffix was typed: "recibos" becomes "recibos.pdf",
  // "recibos.txt" stays.
  if (disk && !proposed.isEmpty() && QFileInfo(proposed).suffix().isEmpty()) proposed += ".pdf";
  QFileDialog files(this, "Archivo de salida", proposed);
  files.setObjectName("archivoDeSalida");
  files.setAcceptMode(QFileDialog::AcceptSave);
  files.setOption(QFileDialog::DontConfirmOverwrite);  // asked once, when Aceptar is pressed
  if (disk) {
    files.setDefaultSuffix("pdf");
    files.setNameFilter("Documentos PDF (*.pdf)");
    files.selectFile(proposed);
  }
  if (files.exec() == QDialog::Accepted && !files.selectedFiles().isEmpty()) {
    // Kept relative to the working directory: from /home/datos, a pick of /home/salida/x.pdf is
    // shown as ../salida/x.pdf.
    stem_->setText(QDir::current().relativeFilePath(files.selectedFiles().first()));
  }
}

void DeviceDialog::tryAccept() {
  const Destination& chosen = checkedDestination(destinations_);
  if (chosen.file != DestinationFile::None) {
    const QString name = stem_->text().trimmed();
    // Counted in code points, not in QString's UTF-16 units, so a character outside the basic
    // plane counts as one and not two.
    const auto length = name.toUcs4().size();
    if (length > static_cast<qsizetype>(kOutputNameChars)) {
      QMessageBox box(QMessageBox::Warning, windowTitle(),
                      QString("El nombre de archivo tiene %1 caracteres y caben %2: escriba "
                              "uno más corto.")
                          .arg(length)
                          .arg(kOutputNameChars),
                      QMessageBox::Ok, this);
      box.setObjectName("nombreLargo");
      box.button(QMessageBox::Ok)->setText("Aceptar");
      box.exec();
      stem_->setFocus();
      return;
    }
    // Builds just enough of the final choice for outputFileOf() to give the name of the file to be
    // written, with the same fallback for an empty field as toChoice().
    DeviceChoice named = choice_;
    named.destino = chosen.name;
    named.tmpfile = name.isEmpty() ? choice_.tmpfile : name.toStdString();
    const std::string file = outputFileOf(named);
    std::error_code ec;
    // The overload with an error code does not throw; a path that cannot be examined counts as no
    // file, and nothing is asked.
    if (!file.empty() && std::filesystem::is_regular_file(file, ec)) {
      QMessageBox box(QMessageBox::Question, windowTitle(),
                      QString("¿Reemplazar %1?\nYa existe un archivo con ese nombre.")
                          .arg(QString::fromStdString(file)),
                      QMessageBox::Yes | QMessageBox::No, this);
      box.setObjectName("reemplazar");
      box.button(QMessageBox::Yes)->setText("&Reemplazar");
      box.button(QMessageBox::No)->setText("&No");
      // Neither a hasty Enter nor Escape replaces the file: both answer No.
      box.setDefaultButton(QMessageBox::No);
      box.setEscapeButton(QMessageBox::No);
      if (box.exec() != QMessageBox::Yes) {
        stem_->setFocus();
        // Leaving without accept() keeps the dialog open with everything the clerk entered.
        return;
      }
    }
  }
  accept();
}

// The dialog itself, on the window thread.
bool askDeviceHere(DeviceChoice& choice, Printer* printer) {
  // Must come first: Qt allows no widget before its application object exists.
  startDesktop();
  DeviceDialog dialog(dialogOwner(), printer);
  dialog.fromChoice(choice);
  // On cancel nothing has been written yet, so the caller's choice and the printer stay as they
  // were.
  if (dialog.exec() != QDialog::Accepted) return false;
  const std::string chosen = dialog.printerChosen();
  DeviceChoice c = dialog.toChoice();
  // printerChosen() is empty for a PrintFile destination, so choosing one leaves the printer's
  // device name untouched.
  if (printer && !chosen.empty() && chosen != printer->deviceName()) printer->setDeviceName(chosen);
  choice = std::move(c);
  return true;
}

}  // namespace

bool askDeviceInWindow(DeviceChoice& choice, Printer* printer) {
  bool confirmed = false;
  // onWindowThread() returns only after the work is done, so capturing the locals and the caller's
  // references is sound, and `confirmed` is set before it is read.
  onWindowThread([&] { confirmed = askDeviceHere(choice, printer); });
  return confirmed;
}

}  // namespace ech31
