/*
 * Asks for the output device in a modal Qt dialog and writes the answers into the caller's
 * DeviceChoice once they are confirmed. A call from another thread is moved to the window thread
 * and waits there for the result. The widgets start from the given choice; the id of a destination
 * button is its index in kDestinations, and it decides which fields are enabled, which checks run
 * and which name is returned. Font and colour live in two locals that the pickers change and that
 * are read after the dialog closes. Confirming can also change the device name of the Printer
 * passed in.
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
#include <array>
#include <filesystem>

#include "platform/printer/printer.h"
#include "platform/printer/printer_directory.h"
#include "platform/window/desktop.h"

namespace ech31 {
namespace {

// The order matters: an index here is also the button's id and the index of its text in
// kDestinationTexts. The entries from kDisk on are the ones that take a file name.
constexpr std::array<const char*, 5> kDestinations = {"Pantalla", "Impresora", "Disco", "Archivo",
                                                      "MetaFile"};
// The buttons' texts, each with its own mnemonic in the dialog.
constexpr std::array<const char*, 5> kDestinationTexts = {"&Pantalla", "&Impresora", "&Disco",
                                                          "&Archivo", "&MetaFile"};
constexpr int kDisk = 2;
// Added to the weight in `fontstyle`, so one number carries both: 4796 is 4096 + 700, bold italic.
constexpr int kItalic = 4096;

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
  // -1 means nothing compared yet, so the first entry is taken whatever its distance. On a tie the
  // earlier entry stays, because the test below is strict.
  int bestDistance = -1;
  for (const Named& n : kNamed) {
    const int dr = c.red() - n.r, dg = c.green() - n.g, db = c.blue() - n.b;
    const int d = dr * dr + dg * dg + db * db;
    if (bestDistance < 0 || d < bestDistance) {
      best = &n;
      bestDistance = d;
    }
  }
  return bestDistance == 0 ? QString("color %1").arg(QString::fromUtf8(best->name))
                           : QString("color parecido al %1").arg(QString::fromUtf8(best->name));
}

// Builds the text beside the pickers, such as "Arial, 10 puntos, negrita, color negro". It has to
// be built again after each change of font or colour, since the label keeps no link to them.
QString styleText(const QFont& f, const QColor& c) {
  QString s = QString("%1, %2 puntos").arg(f.family()).arg(f.pointSize());
  if (f.weight() >= QFont::Bold) s += ", negrita";
  if (f.italic()) s += ", cursiva";
  return s + ", " + colourName(c);
}

}  // namespace

// The dialog itself, on the window thread.
static bool askDeviceHere(DeviceChoice& choice, Printer* printer);

// onWindowThread() returns only after the work has run, so the lambda can hold references to this
// call's locals and arguments.
bool askDeviceInWindow(DeviceChoice& choice, Printer* printer) {
  bool confirmed = false;
  onWindowThread([&] { confirmed = askDeviceHere(choice, printer); });
  return confirmed;
}

static bool askDeviceHere(DeviceChoice& choice, Printer* printer) {
  // Must come before the first widget, since Qt needs its application object by then; it returns
  // at once when one exists.
  startDesktop();
  QDialog dialog(dialogOwner());
  dialog.setEnabled(true);  // its owner takes no input while a run goes on; the dialog does
  dialog.setObjectName("deviceDialog");
  dialog.setWindowTitle("Salida de los comprobantes");
  dialog.setAccessibleName(dialog.windowTitle());
  auto* top = new QVBoxLayout(&dialog);

  auto* destBox = new QGroupBox("Destino", &dialog);
  auto* destLayout = new QHBoxLayout(destBox);
  auto* destinations = new QButtonGroup(&dialog);
  for (size_t i = 0; i < kDestinations.size(); ++i) {
    auto* b = new QRadioButton(kDestinationTexts[i], destBox);
    b->setObjectName(QString("destino.") + kDestinations[i]);
    b->setAccessibleName(kDestinations[i]);
    destinations->addButton(b, static_cast<int>(i));
    destLayout->addWidget(b);
    // The comparison is exact, so a destination in other letter case checks no button and the line
    // after the loop falls back to Pantalla.
    if (choice.destino == kDestinations[i]) b->setChecked(true);
  }
  if (!destinations->checkedButton()) destinations->button(0)->setChecked(true);
  top->addWidget(destBox);

  auto* form = new QFormLayout;
  // The printer: the CUPS printers as choices, or a name typed (none listed: typed only).
  auto* printers = new QComboBox(&dialog);
  printers->setObjectName("impresora");
  printers->setAccessibleName("Impresora");
  printers->setEditable(true);
  printers->setInsertPolicy(QComboBox::NoInsert);
  const auto directory = makeCupsPrinterDirectory();
  QStringList names;
  for (const std::string& n : directory->names()) names << QString::fromStdString(n);
  // The device already set on `printer` wins, then the choice's own printer, then the directory's
  // default. The name need not be in the list, because the box is editable.
  const QString current =
      printer && !printer->deviceName().empty() ? QString::fromStdString(printer->deviceName())
      : !choice.printer.empty()                 ? QString::fromStdString(choice.printer)
                                : QString::fromStdString(directory->defaultPrinter());
  printers->addItems(names);
  printers->setCurrentText(current);
  if (names.isEmpty()) {
    printers->lineEdit()->setPlaceholderText("no hay impresoras: escriba el nombre de una");
  }
  auto* printerLabel = new QLabel("Impre&sora:", &dialog);
  printerLabel->setBuddy(printers);
  form->addRow(printerLabel, printers);

  auto* stem = new QLineEdit(QString::fromStdString(choice.tmpfile), &dialog);
  stem->setObjectName("archivo");
  stem->setAccessibleName("Nombre de archivo");
  auto* browse = new QPushButton("E&xaminar...", &dialog);
  browse->setObjectName("examinar");
  browse->setAccessibleName("Examinar");
  // Push buttons in a dialog are auto-default unless told otherwise, and Enter could then open the
  // chooser instead of pressing Aceptar. The font and colour buttons are set the same way.
  browse->setAutoDefault(false);
  auto* stemRow = new QHBoxLayout;
  stemRow->addWidget(stem, 1);
  stemRow->addWidget(browse);
  auto* stemLabel = new QLabel("&Nombre de archivo:", &dialog);
  stemLabel->setBuddy(stem);
  form->addRow(stemLabel, stemRow);
  // The captures are references to locals of this function, which holds because the dialog runs
  // and closes before it returns.
  QObject::connect(browse, &QPushButton::clicked, &dialog, [&] {
    bool disk = destinations->checkedId() == kDisk;
    QString proposed = stem->text();
    // Only a name without a suffix gets ".pdf": "out/ech31" is proposed as "out/ech31.pdf", while
    // "informe.v2" stays as it is.
    if (disk && !proposed.isEmpty() && QFileInfo(proposed).suffix().isEmpty()) proposed += ".pdf";
    QFileDialog files(&dialog, "Archivo de salida", proposed);
    files.setObjectName("archivoDeSalida");
    files.setAcceptMode(QFileDialog::AcceptSave);
    files.setOption(QFileDialog::DontConfirmOverwrite);  // asked once, when Aceptar is pressed
    if (disk) {
      files.setDefaultSuffix("pdf");
      files.setNameFilter("Documentos PDF (*.pdf)");
      files.selectFile(proposed);
    }
    if (files.exec() == QDialog::Accepted && !files.selectedFiles().isEmpty()) {
      // Stored relative to the working folder: with /datos as that folder, /datos/out/a.pdf
      // becomes out/a.pdf.
      stem->setText(QDir::current().relativeFilePath(files.selectedFiles().first()));
    }
  });
  // Impresora asks a printer, not a file; Disco, Archivo and MetaFile a file name; every
  // destination but Disco may send the vouchers to the printer.
  auto fitFields = [&] {
    // Ids 0 and 1 (Pantalla, Impresora) turn the file fields off; 2 to 4 turn them on. The printer
    // is off for Disco alone.
    const int id = destinations->checkedId();
    const bool file = id >= kDisk;
    stem->setEnabled(file);
    browse->setEnabled(file);
    stemLabel->setEnabled(file);
    printers->setEnabled(id != kDisk);
    printerLabel->setEnabled(id != kDisk);
  };
  // Called once by hand because the signal connected below does not report the button checked
  // earlier.
  fitFields();
  // A change of destination signals twice, for the button released and for the one checked; only
  // the second is acted on.
  QObject::connect(destinations, &QButtonGroup::idToggled, &dialog, [&](int, bool on) {
    if (on) fitFields();
  });

  auto* copies = new QSpinBox(&dialog);
  copies->setObjectName("copias");
  copies->setAccessibleName("Copias");
  copies->setRange(1, 999);
  // A count outside the field's range is brought to its nearest end: 0 shows as 1.
  copies->setValue(std::clamp(choice.copies, 1, 999));
  auto* copiesLabel = new QLabel("C&opias:", &dialog);
  copiesLabel->setBuddy(copies);
  form->addRow(copiesLabel, copies);

  QFont font(choice.typeface.empty() ? QString("Arial") : QString::fromStdString(choice.typeface));
  font.setPointSize(choice.fontsize > 0 ? choice.fontsize : 10);
  // The remainder drops the italic part and leaves the weight: 4796 % 4096 is 700, so bold. Any
  // weight under 700 shows as normal.
  font.setWeight((choice.fontstyle % kItalic) >= 700 ? QFont::Bold : QFont::Normal);
  font.setItalic(choice.fontstyle >= kItalic);
  // Red is the lowest byte, so 0x0000A5FF gives red 255, green 165, blue 0. The result is packed
  // the same way at the end.
  QColor color(choice.fontcolor & 0xFF, (choice.fontcolor >> 8) & 0xFF,
               (choice.fontcolor >> 16) & 0xFF);
  auto* useFont = new QCheckBox("Cambiar la &letra del informe", &dialog);
  useFont->setObjectName("usarLetra");
  useFont->setAccessibleName("Cambiar la letra del informe");
  useFont->setChecked(choice.slcfont);
  auto* fontLabel = new QLabel(styleText(font, color), &dialog);
  fontLabel->setObjectName("letra");
  auto* pickFont = new QPushButton("Le&tra...", &dialog);
  pickFont->setObjectName("elegirLetra");
  pickFont->setAccessibleName("Elegir la letra");
  pickFont->setAutoDefault(false);
  auto* pickColor = new QPushButton("Colo&r...", &dialog);
  pickColor->setObjectName("elegirColor");
  pickColor->setAccessibleName("Elegir el color de la letra");
  pickColor->setAutoDefault(false);
  auto* fontRow = new QHBoxLayout;
  fontRow->addWidget(useFont);
  fontRow->addWidget(fontLabel, 1);
  fontRow->addWidget(pickFont);
  fontRow->addWidget(pickColor);
  form->addRow("Letra:", fontRow);
  QObject::connect(pickFont, &QPushButton::clicked, &dialog, [&] {
    bool ok = false;
    QFont f = QFontDialog::getFont(&ok, font, &dialog, "Letra del informe");
    if (!ok) return;
    font = f;
    // Picking a font also checks the box, because the font fields are copied back only while it is
    // checked. The colour picker does the same.
    useFont->setChecked(true);
    fontLabel->setText(styleText(font, color));
  });
  QObject::connect(pickColor, &QPushButton::clicked, &dialog, [&] {
    QColor c = QColorDialog::getColor(color, &dialog, "Color de la letra");
    // A cancelled colour dialog returns an invalid colour, and the earlier one is kept.
    if (!c.isValid()) return;
    color = c;
    useFont->setChecked(true);
    fontLabel->setText(styleText(font, color));
  });

  auto* landscape = new QCheckBox("Página &horizontal (apaisada)", &dialog);
  landscape->setObjectName("apaisado");
  landscape->setAccessibleName("Página horizontal");
  landscape->setChecked(choice.landscape);
  form->addRow("", landscape);
  top->addLayout(form);

  auto* buttons = new QDialogButtonBox(&dialog);
  auto* accept = buttons->addButton("Ac&eptar", QDialogButtonBox::AcceptRole);
  accept->setObjectName("aceptar");
  accept->setAccessibleName("Aceptar");
  auto* cancel = buttons->addButton("&Cancelar", QDialogButtonBox::RejectRole);
  cancel->setObjectName("cancelar");
  cancel->setAccessibleName("Cancelar");
  accept->setDefault(true);
  // Aceptar confirms a name that fits its field, and an existing file once the clerk agrees
  // to replace it; otherwise the dialog stays with the reason shown.
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, [&] {
    const int id = std::max(0, destinations->checkedId());
    if (id >= kDisk) {
      const QString name = stem->text().trimmed();
      // Counted in code points, not in QString's UTF-16 units, so a character that takes two units
      // counts as one against the limit of 60.
      const auto length = name.toUcs4().size();
      if (length > static_cast<qsizetype>(kOutputNameChars)) {
        QMessageBox box(QMessageBox::Warning, dialog.windowTitle(),
                        QString("El nombre de archivo tiene %1 caracteres y caben %2: escriba "
                                "uno más corto.")
                            .arg(length)
                            .arg(kOutputNameChars),
                        QMessageBox::Ok, &dialog);
        box.setObjectName("nombreLargo");
        box.button(QMessageBox::Ok)->setText("Aceptar");
        box.exec();
        stem->setFocus();
        return;
      }
      // A trial copy, used to work out which file would be replaced without touching `choice`. A
      // blank name stands for the one the dialog started with, as it does in the final answer.
      DeviceChoice named = choice;
      named.destino = kDestinations[static_cast<size_t>(id)];
      named.tmpfile = name.isEmpty() ? choice.tmpfile : name.toStdString();
      const std::string file = outputFileOf(named);
      std::error_code ec;
      // With the error code given, a path that cannot be examined raises no exception and counts
      // as no file, so no question is asked.
      if (!file.empty() && std::filesystem::is_regular_file(file, ec)) {
        QMessageBox box(QMessageBox::Question, dialog.windowTitle(),
                        QString("¿Reemplazar %1?\nYa existe un archivo con ese nombre.")
                            .arg(QString::fromStdString(file)),
                        QMessageBox::Yes | QMessageBox::No, &dialog);
        box.setObjectName("reemplazar");
        box.button(QMessageBox::Yes)->setText("&Reemplazar");
        box.button(QMessageBox::No)->setText("&No");
        // Enter and Escape both answer No, so replacing a file takes a deliberate press.
        box.setDefaultButton(QMessageBox::No);
        box.setEscapeButton(QMessageBox::No);
        if (box.exec() != QMessageBox::Yes) {
          stem->setFocus();
          return;
        }
      }
    }
    dialog.accept();
  });
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  top->addWidget(buttons);

  // Cancelling leaves both `choice` and `printer` untouched.
  if (dialog.exec() != QDialog::Accepted) return false;

  // Starting from a copy keeps the fields the dialog does not show, such as defaultStem, `print`
  // and the callbacks.
  DeviceChoice c = choice;
  c.destino = kDestinations[static_cast<size_t>(std::max(0, destinations->checkedId()))];
  c.tmpfile = stem->text().trimmed().toStdString();
  if (c.tmpfile.empty()) c.tmpfile = choice.tmpfile;
  c.copies = copies->value();
  c.slcfont = useFont->isChecked();
  // With the box unchecked, the typeface, size, style and colour keep the values they came with.
  if (c.slcfont) {
    c.typeface = font.family().left(20).toStdString();
    c.fontsize = font.pointSize() > 0 ? font.pointSize() : 10;
    // Weights are reduced to two values, 700 from bold up and 400 below, the split used when the
    // dialog was filled.
    c.fontstyle = (font.weight() >= QFont::Bold ? 700 : 400) + (font.italic() ? kItalic : 0);
    c.fontcolor = (color.blue() << 16) | (color.green() << 8) | color.red();
  }
  c.landscape = landscape->isChecked();
  const std::string chosen = printers->currentText().trimmed().toStdString();
  // A device destination records the full name in `printer` and up to 30 units of it in
  // `genprint`. Disco fills only `genprint` and leaves the device alone. A blank name changes
  // neither.
  if (c.destino != "Disco" && !chosen.empty()) {
    c.genprint = printers->currentText().trimmed().left(30).toStdString();
    c.printer = chosen;
    if (printer && chosen != printer->deviceName()) printer->setDeviceName(chosen);
  } else if (c.destino == "Disco" && !chosen.empty()) {
    c.genprint = printers->currentText().trimmed().left(30).toStdString();
  }
  choice = std::move(c);
  return true;
}

}  // namespace ech31
