// What a run writes for each kind of output: the page sinks a destination and its preview
// attach (page images as files, in the page spool or not at all; the run's PDF or not), what
// each left in the run's folder, that a preview that shows the pages can open every one, and
// that the values of a band nobody draws are not even read.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "output/destinations.h"
#include "output/layouts.h"
#include "platform/render/wmf_reader.h"
#include "tests/support/recording_printer.h"

namespace ech31 {
namespace {

namespace fs = std::filesystem;

class ScriptedPreview : public Preview {
 public:
  ScriptedPreview(bool shows, bool prints) : shows_(shows), prints_(prints) {}
  bool showsPages() const override { return shows_; }
  bool mayPrint() const override { return prints_; }
  int opened = 0;  // pages whose image could be read back when displayed

 protected:
  uint8_t doDisplay(const Queue<QPREVIEWEntry>& pages) override {
    for (const auto& e : pages) {
      if (!shows_) break;
      std::ifstream in(e.FILENAME.trimmed(), std::ios::binary);
      const std::string bytes(std::istreambuf_iterator<char>(in), {});
      WmfFile file;
      if (in && readWmf(bytes, file).empty() && !file.texts.empty()) ++opened;
    }
    return prints_ ? 1 : 0;
  }

 private:
  bool shows_, prints_;
};

// The files of the run's folder (p-XXXXXX under the work folder) by kind.
struct RunFiles {
  int images = 0;
  bool spool = false;
  bool pdf = false;
};

RunFiles runFiles(const fs::path& workDir) {
  RunFiles out;
  for (const auto& run : fs::directory_iterator(workDir)) {
    for (const auto& f : fs::directory_iterator(run.path())) {
      const std::string name = f.path().filename().string();
      if (f.path().extension() == ".wmf") ++out.images;
      if (name == "pages.wmfs") out.spool = true;
      if (name == "vouchers-1.pdf") out.pdf = true;
    }
  }
  return out;
}

TEST(DestinationSinks, EachOutputWritesOnlyWhatItsReadersOpen) {
  struct Case {
    const char* name;
    bool exported;                                 // MetaFile
    std::optional<std::pair<bool, bool>> preview;  // shows the pages, may answer print
    RunFiles written;                              // after the last page, before the preview
    int opened;                                    // pages the preview could read back
    size_t printed;                                // print jobs
    bool read;                                     // the bands' values were read
  };
  const Case cases[] = {
      {"MetaFile, vista cerrada", true, std::pair{false, false}, {2, false, false}, 0, 0, true},
      {"MetaFile, vista que muestra", true, std::pair{true, false}, {2, false, true}, 2, 0, true},
      {"Pantalla, vista que muestra", false, std::pair{true, true}, {0, true, true}, 2, 1, true},
      {"Pantalla, vista cerrada", false, std::pair{false, false}, {0, false, false}, 0, 0, false},
      {"Disco, vista que imprime", false, std::pair{false, true}, {0, false, true}, 0, 1, true},
      {"sin vista previa", false, std::nullopt, {0, false, false}, 0, 0, false},
  };
  auto factory = makeReportFactory();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir =
        fs::temp_directory_path() / ("destination_sinks_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::unique_ptr<ScriptedPreview> preview;
    if (c.preview) preview = std::make_unique<ScriptedPreview>(c.preview->first, c.preview->second);
    int reads = 0;
    std::vector<Binding> bindings = {{"EPR:RAZON", [&reads]() -> BoundValue {
                                        ++reads;
                                        return std::string("Empresa");
                                      }}};
    auto report = factory->create(voucherReportLayout(), std::move(bindings), dir.string());
    Queue<QPREVIEWEntry> queue;
    attachPreviewQueue(*report, queue, c.exported, preview.get());
    report->open();
    for (const char* key : {"1", "2", "3"}) report->printDetail(key);
    report->endPage();
    EXPECT_TRUE(report->pageFailure().ok()) << report->pageFailure().message;
    EXPECT_EQ(queue.count(), 2u);  // every page is named, whatever is written
    EXPECT_EQ(reads, c.read ? 3 : 0);

    const RunFiles w = runFiles(dir);
    EXPECT_EQ(w.images, c.written.images);
    EXPECT_EQ(w.spool, c.written.spool);
    EXPECT_EQ(w.pdf, c.written.pdf);
    EXPECT_EQ(report->documentPath().empty(), !c.written.pdf);

    RecordingPrinter printer("vpdf");
    std::string printError;
    previewAndPrint(preview.get(), queue, *report, &printer, &printError);
    EXPECT_EQ(printError, "");
    EXPECT_EQ(preview ? preview->opened : 0, c.opened);
    EXPECT_EQ(printer.jobs().size(), c.printed);
    report->close();
    EXPECT_TRUE(fs::is_empty(dir));
    fs::remove_all(dir);
  }
}

}  // namespace
}  // namespace ech31
