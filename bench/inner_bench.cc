// Inner parts of a run, one at a time: display pictures, the amount in words, the split of
// the observations, and one voucher page drawn by each renderer (PDF, PNG, metafile).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bench/voucher_values.h"
#include "data/picture.h"
#include "host/accounting/accounting.h"
#include "output/layouts.h"
#include "platform/fonts/font_metrics.h"
#include "platform/render/page.h"
#include "platform/render/pdf_document.h"
#include "platform/render/png_renderer.h"
#include "platform/render/wmf_writer.h"
#include "platform/report/report.h"
#include "voucher/observation_lines.h"

namespace {

// Values that take different paths through the number formatting: zero, negatives, amounts with
// many digit groups, and 2000000.005 and -0.004, which fall between two cents and have to be
// rounded.
const std::vector<double> kAmounts = {0.0,        1.0,         15.5,        999999.99,
                                      1234567.89, -87654.321,  2000000.005, 150000.0,
                                      7.0e11,     31000000.45, -0.004,      100.0};

// The picture is parsed once before the loop, so only the formatting is timed;
// BM_PictureParseAndFormat pays for both.
void BM_PictureGroupedAmount(benchmark::State& state) {
  const ech31::Picture p = ech31::parsePicture("N21.2b");
  size_t i = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(ech31::formatNumber(p, kAmounts[i++ % kAmounts.size()]));
}
BENCHMARK(BM_PictureGroupedAmount);

void BM_PictureParseAndFormat(benchmark::State& state) {
  const char* pictures[] = {"N21.2b", "n4b", "$N15.2", "n010", "s20"};
  size_t i = 0;
  for (auto _ : state) {
    // The 5 must stay equal to the number of pictures above. As 5 and the 12 amounts share no
    // factor, 60 passes go by before a picture meets the same amount again.
    benchmark::DoNotOptimize(ech31::formatPicture(pictures[i % 5], kAmounts[i % kAmounts.size()]));
    ++i;
  }
}
BENCHMARK(BM_PictureParseAndFormat);

void BM_PictureText(benchmark::State& state) {
  // Parsed outside the loop; the value has 68 characters, accented letters among them, so each
  // pass works on a long text that is not plain ASCII.
  const ech31::Picture p = ech31::parsePicture("s45");
  const std::string value = "Consignación Ferretería La Montaña S.A.S. sucursal Chapinero, Bogotá";
  for (auto _ : state) benchmark::DoNotOptimize(ech31::formatText(p, value));
}
BENCHMARK(BM_PictureText);

void BM_PictureDate(benchmark::State& state) {
  const ech31::Picture p = ech31::parsePicture("d6.");
  int32_t day = 80000;
  // The day moves on at each pass, so no two neighbouring passes format the same date.
  for (auto _ : state) benchmark::DoNotOptimize(ech31::formatDate(p, day++));
}
BENCHMARK(BM_PictureDate);

// The amount changes at each pass (150000.00, then 157919.01, ...), so the wording varies;
// computing it is part of the time measured, though it is only a little arithmetic.
void BM_AmountInWords(benchmark::State& state) {
  size_t i = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(
        ech31::amountInWords(ech31::bench::voucherAmount(static_cast<int>(i++))));
}
BENCHMARK(BM_AmountInWords);

void BM_ObservationSplit(benchmark::State& state) {
  const std::string text =
      "Pago de facturas FV-100231 y FV-100232\rConsignado en cheque de gerencia\r"
      "Favor confirmar recibo al área de cartera\rGracias por su pago oportuno     ";
  // Declared outside the loop, so each pass writes over the previous result in the same object.
  ech31::ObservationLines lines;
  for (auto _ : state) benchmark::DoNotOptimize(ech31::splitObservations(text, lines));
}
BENCHMARK(BM_ObservationSplit);

// One full page (two vouchers) as the engine lays it out.
const ech31::Page& voucherPage() {
  // A static local, so the engine runs on the first call only and later callers share the same
  // page. The benchmarks call this before their timed loop, which keeps the layout out of their
  // figures.
  static const ech31::Page page = [] {
    ech31::Page captured;
    const std::string dir = std::filesystem::temp_directory_path().string();
    const std::string logo = dir + "/inner-bench-logo.png";
    ech31::bench::writeBenchLogo(logo);
    // The callback receives the finished pages; the test on texts keeps the first page that has
    // any and ignores the ones after it.
    auto factory = ech31::makeReportFactory([&](const ech31::Page& p) {
      if (captured.texts.empty()) captured = p;
    });
    const ech31::ReportLayout& layout = ech31::voucherReportLayout();
    ech31::bench::VoucherValues values(layout);
    auto report = factory->create(layout, values.bindings(), dir);
    report->setImage("?LOGO", logo);
    report->open();
    for (int i = 0; i < 2; ++i) {
      // The bindings read the values current at the moment of drawing, so select must come before
      // the printDetail of the same voucher.
      values.select(i);
      report->printDetail(values.key());
    }
    report->endPage();
    report->close();
    // The logo is deleted after the report is closed, so the file exists during the whole drawing;
    // the error code keeps a failed removal from throwing.
    std::error_code ec;
    std::filesystem::remove(logo, ec);
    return captured;
  }();
  return page;
}

// Times the engine in steady state: one report stays open for the whole loop and each pass adds
// two vouchers, a page's worth. Opening, the last endPage and close fall outside the timed loop.
void BM_EngineTwoVouchers(benchmark::State& state) {
  const std::string dir = std::filesystem::temp_directory_path().string();
  auto factory = ech31::makeReportFactory();
  const ech31::ReportLayout& layout = ech31::voucherReportLayout();
  ech31::bench::VoucherValues values(layout);
  auto report = factory->create(layout, values.bindings(), dir);
  report->open();
  int i = 0;
  for (auto _ : state) {
    values.select(i++);
    report->printDetail(values.key());
    values.select(i++);
    report->printDetail(values.key());
  }
  report->endPage();
  report->close();
  // The counter grows by two at each pass, so the reported rate is vouchers per second, not pages:
  // 1000 passes count as 2000 items.
  state.SetItemsProcessed(i);
}
BENCHMARK(BM_EngineTwoVouchers)->Unit(benchmark::kMicrosecond);

void BM_PdfPage(benchmark::State& state) {
  const ech31::Page& page = voucherPage();
  ech31::FontMetrics metrics;
  const std::string path = std::filesystem::temp_directory_path().string() + "/inner-bench.pdf";
  {
    // One document takes the same page again and again, so opening and finishing it are not timed.
    // The inner block destroys the document before its file is removed.
    ech31::PdfDocument pdf(path);
    for (auto _ : state) benchmark::DoNotOptimize(pdf.addPage(page));
    pdf.finish();
  }
  std::error_code ec;
  std::filesystem::remove(path, ec);
}
BENCHMARK(BM_PdfPage)->Unit(benchmark::kMicrosecond);

void BM_PngPage(benchmark::State& state) {
  const ech31::Page& page = voucherPage();
  const std::string path = std::filesystem::temp_directory_path().string() + "/inner-bench.png";
  // All passes use one path, so a single file is left to remove at the end.
  for (auto _ : state) benchmark::DoNotOptimize(ech31::renderPng(page, path, 96));
  std::error_code ec;
  std::filesystem::remove(path, ec);
}
BENCHMARK(BM_PngPage)->Unit(benchmark::kMicrosecond);

void BM_WmfPage(benchmark::State& state) {
  const ech31::Page& page = voucherPage();
  // Produces the bytes in memory only; set beside BM_WmfPageFile, it shows what going through a
  // file adds.
  for (auto _ : state) benchmark::DoNotOptimize(ech31::wmfBytes(page));
}
BENCHMARK(BM_WmfPage)->Unit(benchmark::kMicrosecond);

void BM_WmfPageFile(benchmark::State& state) {
  const ech31::Page& page = voucherPage();
  const std::string path = std::filesystem::temp_directory_path().string() + "/inner-bench.wmf";
  for (auto _ : state) benchmark::DoNotOptimize(ech31::writeWmfFile(page, path));
  std::error_code ec;
  std::filesystem::remove(path, ec);
}
BENCHMARK(BM_WmfPageFile)->Unit(benchmark::kMicrosecond);

}  // namespace

// Supplies main, which runs the benchmarks that the BENCHMARK lines registered during static
// initialization.
BENCHMARK_MAIN();
