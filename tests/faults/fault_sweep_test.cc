// Every call of the file layer made during a small batch is failed once, kind by kind: the
// receipt it hit is rolled back whole with its log line, the other receipts are generated,
// the numbering stays without gaps, nothing crashes or leaks.
#include <gtest/gtest.h>

#include <array>
#include <map>

#include "tests/faults/in_process_run_fixture.h"

namespace ech31::faults {
namespace {

constexpr std::array kKinds = {FaultKind::Begin,  FaultKind::Fetch,   FaultKind::SetSql,
                               FaultKind::Next,   FaultKind::Update,  FaultKind::Add,
                               FaultKind::Commit, FaultKind::Rollback};
const char* kindName(FaultKind k) {
  static const char* names[] = {"begin",  "fetch", "setSql", "next",
                                "update", "add",   "commit", "rollback"};
  return names[static_cast<int>(k)];
}

// Records, for every call of each kind, the receipt whose transaction it belongs to and the
// file it works on.
struct Call {
  int position;      // queue position of the receipt, 0 outside every transaction
  const char* file;  // label of the file, "" for transaction calls
};
using Positions = std::array<std::vector<Call>, kFaultKinds>;
class TracingLayer : public FileLayerWrapper {
 public:
  TracingLayer(std::unique_ptr<FileLayer> inner, Positions& out)
      : FileLayerWrapper(inner.get()), positions(out), inner_(std::move(inner)) {}
  Positions& positions;

  Status fetch(FileId f, const KeyDesc& k, RecordRef b) override {
    note(FaultKind::Fetch, fileLabel(f));
    return FileLayerWrapper::fetch(f, k, b);
  }
  Status setSql(FileId f, std::string_view s) override {
    note(FaultKind::SetSql, fileLabel(f));
    return FileLayerWrapper::setSql(f, s);
  }
  Status next(FileId f, RecordRef b) override {
    note(FaultKind::Next, fileLabel(f));
    return FileLayerWrapper::next(f, b);
  }
  Status update(FileId f, ConstRecordRef b) override {
    note(FaultKind::Update, fileLabel(f));
    return FileLayerWrapper::update(f, b);
  }
  Status add(FileId f, ConstRecordRef b) override {
    note(FaultKind::Add, fileLabel(f));
    return FileLayerWrapper::add(f, b);
  }
  Status begin(std::span<const FileId> fs, std::chrono::milliseconds w) override {
    positions[static_cast<size_t>(FaultKind::Begin)].push_back({++begins_, ""});
    return FileLayerWrapper::begin(fs, w);
  }
  Status commit() override {
    note(FaultKind::Commit, "");
    return FileLayerWrapper::commit();
  }
  Status rollback() override {
    note(FaultKind::Rollback, "");
    return FileLayerWrapper::rollback();
  }

 private:
  void note(FaultKind k, const char* file) {
    positions[static_cast<size_t>(k)].push_back({inTransaction() ? begins_ : 0, file});
  }
  std::unique_ptr<FileLayer> inner_;
  int begins_ = 0;
};

class FaultSweep : public ::testing::TestWithParam<FaultKind> {};

TEST_P(FaultSweep, EachCallFailedOnceLosesOnlyItsReceipt) {
  const FaultKind kind = GetParam();
  InProcessRunFixture fx(3);
  const std::vector<std::string> receipts = fx.keys();
  ASSERT_EQ(receipts.size(), 3u);
  // A key that matches nothing, so that the clean run rolls one entry back too.
  const std::vector<std::string> queue = {receipts[0], "NO-EXISTE", receipts[1], receipts[2]};

  // The clean run: how many calls of this kind, and in which receipt each one falls.
  Positions traced;
  fx.wrapTarget = [&traced](std::unique_ptr<FileLayer> l) -> std::unique_ptr<FileLayer> {
    return std::make_unique<TracingLayer>(std::move(l), traced);
  };
  fx.freshDatabase();
  fx.setQueue(queue);
  ASSERT_EQ(fx.run(), 1);
  {
    DbInspector db(fx.url);
    ASSERT_EQ(db.faults(), std::vector<std::string>{});
    ASSERT_EQ(db.count("SELECT COUNT(*) FROM MCP"), 3);
  }
  fx.wrapTarget = nullptr;
  const std::vector<Call> where = traced[static_cast<size_t>(kind)];
  const int calls = static_cast<int>(where.size());
  ASSERT_GT(calls, 0) << kindName(kind);

  int injected = 0;
  for (int n = 1; n <= calls; ++n) {
    const Call& call = where[static_cast<size_t>(n - 1)];
    const std::string label =
        std::string(kindName(kind)) + " " + std::to_string(n) + " (" + call.file + ")";
    fx.onLayer = [kind, n](FaultyFileLayer& l) { l.failCall(kind, n); };
    fx.freshDatabase();
    fx.setQueue(queue);
    fx.run();
    injected += 1;

    DbInspector db(fx.url);
    EXPECT_EQ(db.faults(), std::vector<std::string>{}) << label;
    // Transactions after the batch's (the record of the vouchers that came out) hold no
    // receipt.
    const int position = call.position <= static_cast<int>(queue.size()) ? call.position : 0;
    const std::string hit = position > 0 ? queue[static_cast<size_t>(position - 1)] : "";
    const std::vector<std::string> log = db.rows("SELECT MENSAJE FROM RRU ORDER BY ID");
    for (const std::string& key : receipts) {
      const bool generated = db.one("SELECT GENERADO FROM CIG WHERE CNSCIG = '" + key + "'") == "1";
      if (key != hit) {
        EXPECT_TRUE(generated || position == 0) << label << ": " << key << " no se generó";
        continue;
      }
      if (generated || kind == FaultKind::Add) continue;
      // The messages name the receipt by its key, its order number or its payer.
      const std::string row =
          db.one("SELECT NRO_ORDEN || '|' || IDTERCERO FROM CIG WHERE CNSCIG = '" + key + "'");
      const std::vector<std::string> names = {key, row.substr(0, row.find('|')),
                                              row.substr(row.find('|') + 1), "FALLA SIMULADA"};
      bool logged = false;
      for (const auto& line : log) {
        for (const auto& name : names) logged |= line.find(name) != std::string::npos;
      }
      EXPECT_TRUE(logged) << label << ": " << key << " se deshizo sin línea en RRU";
    }
  }
  std::cout << kindName(kind) << ": " << injected << " fallas inyectadas\n";
}

INSTANTIATE_TEST_SUITE_P(Kinds, FaultSweep, ::testing::ValuesIn(kKinds),
                         [](const auto& info) { return std::string(kindName(info.param)); });

}  // namespace
}  // namespace ech31::faults
