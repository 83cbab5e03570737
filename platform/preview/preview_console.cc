#include <iostream>

#include "data/text.h"
#include "platform/preview/console_preview.h"
#include "platform/preview/preview.h"
#include "platform/window/console_terminal.h"

namespace ech31 {
namespace {

class ConsolePreview : public Preview {
 public:
  explicit ConsolePreview(PreviewAnswer answer) : answer_(answer) {}
  bool showsPages() const override {
    return answer_ == PreviewAnswer::Ask && interactiveTerminal();
  }
  bool mayPrint() const override { return answer_ == PreviewAnswer::Print || showsPages(); }

 protected:
  uint8_t doDisplay(const Queue<QPREVIEWEntry>& pages) override {
    switch (answer_) {
      case PreviewAnswer::Print:
        return 1;
      case PreviewAnswer::Close:
        return 0;
      case PreviewAnswer::Ask:
        break;
    }
    if (!interactiveTerminal()) return 0;
    std::vector<std::string> names;
    names.reserve(pages.count());
    for (const auto& e : pages) names.push_back(e.FILENAME.trimmed());
    return askToPrint(std::cin, std::cerr, names, document_);
  }

 private:
  PreviewAnswer answer_;
};

class ConsolePreviews : public PreviewFactory {
 public:
  explicit ConsolePreviews(PreviewAnswer answer) : answer_(answer) {}
  std::unique_ptr<Preview> create() override { return std::make_unique<ConsolePreview>(answer_); }

 private:
  PreviewAnswer answer_;
};

}  // namespace

uint8_t askToPrint(std::istream& in, std::ostream& out, const std::vector<std::string>& pages,
                   const std::string& document) {
  out << "\nVista previa: " << pages.size() << (pages.size() == 1 ? " página" : " páginas") << "\n";
  for (size_t i = 0; i < pages.size(); ++i) out << "  " << (i + 1) << ": " << pages[i] << "\n";
  if (!document.empty()) out << "  Documento PDF: " << document << "\n";
  out << "¿Imprimir los comprobantes? [s/N] " << std::flush;
  std::string line;
  if (!std::getline(in, line)) return 0;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  std::string a = toUpperAscii(trimLeft(trimRight(line)));
  return (a == "S" || a == "SI" || a == "SÍ" || a == "Sí") ? 1 : 0;
}

std::unique_ptr<PreviewFactory> makeConsolePreviews(PreviewAnswer answer) {
  return std::make_unique<ConsolePreviews>(answer);
}

}  // namespace ech31
