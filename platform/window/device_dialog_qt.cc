#include <QButtonGroup>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFontDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <array>

#include "platform/printer/printer.h"
#include "platform/window/desktop.h"

namespace ech31 {
namespace {

constexpr std::array<const char*, 5> kDestinations = {"Pantalla", "Impresora", "Disco", "Archivo",
                                                      "MetaFile"};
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

QString styleText(const QFont& f, const QColor& c) {
  QString s = QString("%1, %2 puntos").arg(f.family()).arg(f.pointSize());
  if (f.weight() >= QFont::Bold) s += ", negrita";
  if (f.italic()) s += ", cursiva";
  return s + ", " + colourName(c);
}

}  // namespace

// The dialog itself, on the window thread.
static bool askDeviceHere(DeviceChoice& choice, Printer* printer);

bool askDeviceInWindow(DeviceChoice& choice, Printer* printer) {
  bool confirmed = false;
  onWindowThread([&] { confirmed = askDeviceHere(choice, printer); });
  return confirmed;
}

static bool askDeviceHere(DeviceChoice& choice, Printer* printer) {
  startDesktop();
  QDialog dialog;
  dialog.setObjectName("deviceDialog");
  dialog.setWindowTitle("Salida de los comprobantes");
  auto* top = new QVBoxLayout(&dialog);

  auto* destBox = new QGroupBox("Destino", &dialog);
  auto* destLayout = new QHBoxLayout(destBox);
  auto* destinations = new QButtonGroup(&dialog);
  for (size_t i = 0; i < kDestinations.size(); ++i) {
    auto* b = new QRadioButton(kDestinations[i], destBox);
    b->setObjectName(QString("destino.") + kDestinations[i]);
    destinations->addButton(b, static_cast<int>(i));
    destLayout->addWidget(b);
    if (choice.destino == kDestinations[i]) b->setChecked(true);
  }
  if (!destinations->checkedButton()) destinations->button(0)->setChecked(true);
  top->addWidget(destBox);

  auto* form = new QFormLayout;
  auto* printers = new QComboBox(&dialog);
  printers->setObjectName("impresora");
  const QStringList names = QPrinterInfo::availablePrinterNames();
  const QString current = printer && !printer->deviceName().empty()
                              ? QString::fromStdString(printer->deviceName())
                              : QPrinterInfo::defaultPrinterName();
  printers->addItems(names);
  if (names.isEmpty()) {
    printers->addItem("(no hay impresoras)");
    printers->setEnabled(false);
  } else if (int at = names.indexOf(current); at >= 0) {
    printers->setCurrentIndex(at);
  }
  form->addRow("Impresora:", printers);

  auto* stem = new QLineEdit(QString::fromStdString(choice.tmpfile), &dialog);
  stem->setObjectName("archivo");
  stem->setMaxLength(60);
  auto* browse = new QPushButton("Examinar...", &dialog);
  browse->setObjectName("examinar");
  auto* stemRow = new QHBoxLayout;
  stemRow->addWidget(stem, 1);
  stemRow->addWidget(browse);
  form->addRow("Archivo:", stemRow);
  QObject::connect(browse, &QPushButton::clicked, &dialog, [&] {
    bool disk = destinations->checkedId() == 2;
    QFileDialog files(&dialog, "Archivo de salida", stem->text());
    files.setAcceptMode(QFileDialog::AcceptSave);
    if (disk) {
      files.setDefaultSuffix("pdf");
      files.setNameFilter("Documentos PDF (*.pdf)");
    }
    if (files.exec() == QDialog::Accepted && !files.selectedFiles().isEmpty()) {
      stem->setText(QDir::current().relativeFilePath(files.selectedFiles().first()));
    }
  });

  auto* copies = new QSpinBox(&dialog);
  copies->setObjectName("copias");
  copies->setRange(1, 999);
  copies->setValue(std::clamp(choice.copies, 1, 999));
  form->addRow("Copias:", copies);

  QFont font(choice.typeface.empty() ? QString("Arial") : QString::fromStdString(choice.typeface));
  font.setPointSize(choice.fontsize > 0 ? choice.fontsize : 10);
  font.setWeight((choice.fontstyle % kItalic) >= 700 ? QFont::Bold : QFont::Normal);
  font.setItalic(choice.fontstyle >= kItalic);
  QColor color(choice.fontcolor & 0xFF, (choice.fontcolor >> 8) & 0xFF,
               (choice.fontcolor >> 16) & 0xFF);
  auto* useFont = new QCheckBox("Cambiar la letra del informe", &dialog);
  useFont->setObjectName("usarLetra");
  useFont->setChecked(choice.slcfont);
  auto* fontLabel = new QLabel(styleText(font, color), &dialog);
  fontLabel->setObjectName("letra");
  auto* pickFont = new QPushButton("Letra...", &dialog);
  pickFont->setObjectName("elegirLetra");
  auto* pickColor = new QPushButton("Color...", &dialog);
  pickColor->setObjectName("elegirColor");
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
    useFont->setChecked(true);
    fontLabel->setText(styleText(font, color));
  });
  QObject::connect(pickColor, &QPushButton::clicked, &dialog, [&] {
    QColor c = QColorDialog::getColor(color, &dialog, "Color de la letra");
    if (!c.isValid()) return;
    color = c;
    useFont->setChecked(true);
    fontLabel->setText(styleText(font, color));
  });

  auto* landscape = new QCheckBox("Página horizontal (apaisada)", &dialog);
  landscape->setObjectName("apaisado");
  landscape->setChecked(choice.landscape);
  form->addRow("", landscape);
  top->addLayout(form);

  auto* buttons = new QDialogButtonBox(&dialog);
  auto* accept = buttons->addButton("Aceptar", QDialogButtonBox::AcceptRole);
  accept->setObjectName("aceptar");
  auto* cancel = buttons->addButton("Cancelar", QDialogButtonBox::RejectRole);
  cancel->setObjectName("cancelar");
  accept->setDefault(true);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  top->addWidget(buttons);

  if (dialog.exec() != QDialog::Accepted) return false;

  DeviceChoice c = choice;
  c.destino = kDestinations[static_cast<size_t>(std::max(0, destinations->checkedId()))];
  c.tmpfile = stem->text().trimmed().toStdString();
  if (c.tmpfile.empty()) c.tmpfile = choice.tmpfile;
  c.copies = copies->value();
  c.slcfont = useFont->isChecked();
  if (c.slcfont) {
    c.typeface = font.family().left(20).toStdString();
    c.fontsize = font.pointSize() > 0 ? font.pointSize() : 10;
    c.fontstyle = (font.weight() >= QFont::Bold ? 700 : 400) + (font.italic() ? kItalic : 0);
    c.fontcolor = (color.blue() << 16) | (color.green() << 8) | color.red();
  }
  c.landscape = landscape->isChecked();
  if (printers->isEnabled()) {
    std::string chosen = printers->currentText().toStdString();
    c.genprint = printers->currentText().left(30).toStdString();
    if (printer && c.destino != "Disco" && chosen != printer->deviceName()) {
      printer->setDeviceName(chosen);
    }
  }
  choice = std::move(c);
  return true;
}

}  // namespace ech31
