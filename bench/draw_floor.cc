// Drawing alone, no database: N vouchers bound to realistic values go through the report
// engine, two per page, as a run of ECH31 would draw them.
//
//   draw_floor N [WORKDIR]
//
// Prints one "name seconds vouchers_per_second" line per measure:
//   engine_pdf       the engine as every run uses it (layout + the PDF streamed to disk)
//   engine_metafile  the same with the page queue attached (a page image per page as well)
//   render_pdf       the finished pages alone written to a PDF (no layout)
//   render_wmf       the finished pages alone turned into metafile bytes (no layout)
//   layout_only      engine_pdf minus render_pdf: measuring, cutting and placing the texts
// The page display lists for the render_* lines are taken from the engine's own pages. The
// size of the render_pdf file goes to standard error; with DRAW_FLOOR_KEEP set the file
// (WORKDIR/draw-floor.pdf) is kept.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/voucher_values.h"
#include "data/queue.h"
#include "data/working_data.h"
#include "output/layouts.h"
#include "platform/fonts/font_metrics.h"
#include "platform/render/page.h"
#include "platform/render/pdf_document.h"
#include "platform/render/wmf_writer.h"
#include "platform/report/report.h"

namespace {

using Clock = std::chrono::steady_clock;
using ech31::Page;

double seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

void line(const char* name, double secs, int vouchers) {
  std::printf("%-16s %10.4f %12.1f\n", name, secs, secs > 0 ? vouchers / secs : 0.0);
}

// Runs the engine over `n` vouchers; keeps up to `keep` finished pages in `pages`.
double runEngine(int n, bool metafile, const std::string& workDir, const std::string& logo,
                 std::vector<Page>* pages, size_t keep) {
  auto factory = ech31::makeReportFactory([pages, keep](const Page& p) {
    if (pages && pages->size() < keep) pages->push_back(p);
  });
  const ech31::ReportLayout& layout = ech31::voucherReportLayout();
  ech31::bench::VoucherValues values(layout);
  ech31::Queue<ech31::QPREVIEWEntry> queue;
  const auto start = Clock::now();
  auto report = factory->create(layout, values.bindings(), workDir);
  if (!logo.empty()) report->setImage("?LOGO", logo);
  if (metafile) report->attachPageQueue(&queue);
  report->open();
  for (int i = 0; i < n; ++i) {
    values.select(i);
    report->printDetail(values.key());
  }
  report->endPage();
  report->close();
  return seconds(start);
}

}  // namespace

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::atoi(argv[1]) : 1000;
  std::string workDir = argc > 2 ? argv[2] : std::filesystem::temp_directory_path().string();
  if (n <= 0) {
    std::fprintf(stderr, "uso: draw_floor N [CARPETA]\n");
    return 1;
  }
  std::error_code ec;
  std::filesystem::create_directories(workDir, ec);
  const std::string logo = workDir + "/draw-floor-logo.png";
  if (!ech31::bench::writeBenchLogo(logo)) {
    std::fprintf(stderr, "draw_floor: no se pudo escribir el logo en %s\n", logo.c_str());
    return 1;
  }

  // A first short run loads the fonts, so no measure pays for it.
  runEngine(4, false, workDir, logo, nullptr, 0);

  std::vector<Page> pages;
  const size_t keep = 64;
  const double enginePdf = runEngine(n, false, workDir, logo, &pages, keep);
  line("engine_pdf", enginePdf, n);
  line("engine_metafile", runEngine(n, true, workDir, logo, nullptr, 0), n);
  if (pages.empty()) {
    std::fprintf(stderr, "draw_floor: el motor no terminó ninguna página\n");
    return 1;
  }

  const size_t pageCount = static_cast<size_t>(n + 1) / 2;
  {
    ech31::FontMetrics metrics;
    const std::string path = workDir + "/draw-floor.pdf";
    auto start = Clock::now();
    {
      ech31::PdfDocument pdf(path);
      for (size_t k = 0; k < pageCount; ++k) {
        Page& p = pages[k % pages.size()];  // the kept pages, renumbered: no copy is timed
        p.number = static_cast<int>(k + 1);
        if (std::string e = pdf.addPage(p).message; !e.empty()) {
          std::fprintf(stderr, "draw_floor: %s\n", e.c_str());
          return 1;
        }
      }
      pdf.finish();
    }
    const double renderPdf = seconds(start);
    line("render_pdf", renderPdf, n);
    line("layout_only", enginePdf > renderPdf ? enginePdf - renderPdf : 0.0, n);
    // The size goes to standard error: standard output keeps one measure a line.
    const auto bytes = std::filesystem::file_size(path, ec);
    if (!ec) {
      std::fprintf(stderr, "draw_floor: render_pdf %zu pages, %ju bytes (%.0f a page)\n", pageCount,
                   static_cast<uintmax_t>(bytes), double(bytes) / double(pageCount));
    }
    if (!std::getenv("DRAW_FLOOR_KEEP")) std::filesystem::remove(path, ec);
  }
  {
    size_t bytes = 0;
    auto start = Clock::now();
    for (size_t k = 0; k < pageCount; ++k) bytes += ech31::wmfBytes(pages[k % pages.size()]).size();
    line("render_wmf", seconds(start), n);
    if (bytes == 0) return 1;
  }
  std::filesystem::remove(logo, ec);
  return 0;
}
