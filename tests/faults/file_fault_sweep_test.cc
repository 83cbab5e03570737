// Every file call of a small batch's output is failed once, destination by destination and
// with each of ENOSPC, EIO and EACCES: the receipts stay generated with their movements, the
// run either says which file failed and why (exit status 3) or its output is whole anyway,
// and a reprint of the receipts brings the vouchers back.
#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <iostream>

#include "tests/faults/in_process_run_fixture.h"

namespace ech31::faults {
namespace {

namespace fs = std::filesystem;

constexpr int kReceipts = 5;
constexpr std::array kErrnos = {ENOSPC, EIO, EACCES};

struct Destination {
  const char* name;
  const char* destino;
  PreviewAnswer answer;
  bool printFile;  // the printer prints to the file "impresion.pdf" (through the run's Files)
};

const Destination kDestinations[] = {
    {"Disco", "Disco", PreviewAnswer::Print, true},
    {"MetaFile", "MetaFile", PreviewAnswer::Close, false},
    {"Archivo", "Archivo", PreviewAnswer::Close, false},
    {"ImpresoraArchivo", "Impresora", PreviewAnswer::Print, true},
    {"ImpresoraRegistro", "Impresora", PreviewAnswer::Print, false},
    {"PantallaCerrada", "Pantalla", PreviewAnswer::Close, false},
    {"PantallaImprimiendo", "Pantalla", PreviewAnswer::Print, true},
};

bool isOutput(const std::string& name) {
  return name.rfind("salida", 0) == 0 || name == "impresion.pdf";
}

// The files a run left behind for the user (the stem is the fixture's "salida").
std::vector<std::string> outputsIn(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (isOutput(e.path().filename().string())) out.push_back(e.path().string());
  }
  return out;
}

void removeOutputs(const std::string& dir) {
  for (const auto& e : fs::directory_iterator(dir)) {
    if (isOutput(e.path().filename().string())) fs::remove(e.path());
  }
}

class FileFaultSweep : public ::testing::TestWithParam<Destination> {
 protected:
  void SetUp() override {
    const Destination& d = GetParam();
    DeviceChoice choice;
    choice.destino = d.destino;
    choice.print = PrintIntent::Close;  // the preview's answer comes from `previews`
    fx = std::make_unique<InProcessRunFixture>(kReceipts, choice);
    fx->previews = makeConsolePreviews(d.answer);
    fx->printToFiles = d.printFile;
    if (d.printFile && std::string_view(d.destino) != "Disco") {
      fx->filePrinter->setPrintToFile(true);
      fx->filePrinter->setPrintFileName(fx->dir + "/impresion.pdf");
    }
    fx->install();
  }

  // A run of the whole batch with the files failing as set; the exit status `ech31 run`
  // gives for it.
  int runBatch() {
    removeOutputs(fx->dir);
    fx->freshDatabase();
    fx->setQueue(fx->keys());
    const int response = fx->run();
    return runExitStatus(response, lastRunSummary());
  }

  // Prints the vouchers of `keys` again to the disk, with no fault; true when they came out.
  bool reprint(const std::vector<std::string>& keys, std::string& why) {
    const DeviceChoice kept = fx->choice;
    const bool keptPrintFile = fx->printToFiles;
    fx->files.failCall(FileCall::kAny, 0, 0);
    fx->choice.destino = "Disco";
    fx->choice.tmpfile = fx->dir + "/reimpresion.pdf";
    fx->choice.print = PrintIntent::Print;
    fx->printToFiles = true;
    auto previews = std::move(fx->previews);
    fx->previews = makeConsolePreviews(PreviewAnswer::Print);
    fx->install();
    fx->setQueue(keys);
    shared()([](SharedValues& v) { v.GLO.STRING99 = "R"; });
    const int response = fx->run();
    const RunSummary summary = lastRunSummary();
    const int status = runExitStatus(response, summary);
    std::error_code ec;
    const auto size = fs::file_size(fx->choice.tmpfile, ec);
    why = "salida " + std::to_string(status) + ", " + std::to_string(summary.alreadyGenerated) +
          " reimpresos, " + (ec ? "sin archivo" : std::to_string(size) + " bytes");
    fs::remove(fx->choice.tmpfile, ec);
    fx->choice = kept;
    fx->printToFiles = keptPrintFile;
    fx->previews = std::move(previews);
    fx->install();
    return status == 0 && !ec && size > 0 &&
           summary.alreadyGenerated == static_cast<int>(keys.size());
  }

  std::unique_ptr<InProcessRunFixture> fx;
};

TEST_P(FileFaultSweep, EachFileCallFailedOnceKeepsTheReceiptsAndSaysWhatFailed) {
  const Destination& d = GetParam();
  const std::vector<std::string> keys = fx->keys();
  ASSERT_EQ(keys.size(), static_cast<size_t>(kReceipts));

  // The clean run: how many file calls, and on which files.
  fx->files.failCall(FileCall::kAny, 0, 0);
  // A preview closed without printing leaves the vouchers not printed (exit 3) but for
  // MetaFile, whose page images came out by themselves.
  const bool closedUnprinted =
      d.answer == PreviewAnswer::Close && std::string_view(d.destino) != "MetaFile";
  const int clean = runBatch();
  ASSERT_EQ(clean, closedUnprinted ? 3 : 0) << d.name;
  const std::vector<FaultyFiles::Call> calls = fx->files.log();
  const std::vector<std::string> outputs = outputsIn(fx->dir);

  int injected = 0, reported = 0, harmless = 0, reprinted = 0;
  for (int err : kErrnos) {
    for (int n = 1; n <= static_cast<int>(calls.size()); ++n) {
      const FaultyFiles::Call& call = calls[static_cast<size_t>(n - 1)];
      const std::string label = std::string(d.name) + " " + fileCallName(call.kind) + " " +
                                std::to_string(n) + " (" + call.path + ") " + strerrorname_np(err);
      fx->files.failCall(FileCall::kAny, n, err);
      const int status = runBatch();
      const RunSummary summary = lastRunSummary();
      injected += fx->files.injected();
      ASSERT_EQ(fx->files.injected(), 1) << label << ": the calls differ from the clean run's";

      DbInspector db(fx->url);
      EXPECT_EQ(db.faults(), std::vector<std::string>{}) << label;
      EXPECT_EQ(db.count("SELECT COUNT(*) FROM CIG WHERE GENERADO = 1"), kReceipts) << label;
      EXPECT_EQ(summary.committedKeys, keys) << label;

      std::string said;
      for (const std::string& p : summary.outputProblems) said += p + "\n";
      if (summary.outputProblems.empty()) {
        // Nothing said: then nothing may be missing.
        EXPECT_EQ(status, clean) << label;
        for (const std::string& f : outputs) {
          EXPECT_TRUE(fs::exists(f)) << label << ": falta " << f << " y la corrida no lo dijo";
        }
        ++harmless;
        continue;
      }
      ++reported;
      EXPECT_EQ(status, 3) << label;
      EXPECT_NE(said.find(fileErrorText(err)), std::string::npos) << label << ": " << said;
      const std::string file = fs::path(call.path).filename().string();
      const bool named = said.find(file) != std::string::npos ||
                         said.find(fs::path(call.path).parent_path().string()) != std::string::npos;
      EXPECT_TRUE(named) << label << ": " << said;
      const std::vector<std::string> log = db.rows("SELECT MENSAJE FROM RRU ORDER BY ID");
      bool logged = false;
      for (const std::string& line : log) {
        logged |= line.find("ERROR EN LA SALIDA DE LOS COMPROBANTES") != std::string::npos;
      }
      EXPECT_TRUE(logged) << label;
      // A reprint brings the vouchers back (once per call: the errno does not change it).
      if (err == kErrnos.front()) {
        std::string why;
        EXPECT_TRUE(reprint(summary.committedKeys.strings(), why)) << label << ": " << why;
        ++reprinted;
      }
    }
  }
  std::cout << d.name << ": " << calls.size() << " llamadas de archivo barridas x "
            << kErrnos.size() << " errores = " << injected << " fallas inyectadas; " << reported
            << " dichas (salida 3), " << harmless << " sin efecto en la salida, " << reprinted
            << " reimpresiones\n";
}

INSTANTIATE_TEST_SUITE_P(Destinations, FileFaultSweep, ::testing::ValuesIn(kDestinations),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ech31::faults
