// SQLite: the WAL file is written over from its start once checkpointed, so that a long batch
// of commits does not make it grow (a growing file costs every sync the file's new size too).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "data/records.h"
#include "tests/host/dictionary_fixture.h"

namespace ech31 {
namespace {

using testing::DatabaseFixture;
using testing::receiptFiles;

class WalTest : public DatabaseFixture {};

TEST_P(WalTest, ManyCommitsKeepTheWalFileBounded) {
  const auto pageRows = raw("PRAGMA page_size");
  ASSERT_EQ(pageRows.size(), 2u);
  const uintmax_t frame = std::stoul(pageRows[1][0]) + 24;
  // Each commit writes a receipt of 9,000 characters (some five pages) and its detail row:
  // 1,500 of them write about 8,000 frames, twice what a checkpoint lets through.
  for (int i = 0; i < 1500; ++i) {
    ASSERT_TRUE(db_->begin(receiptFiles(), std::chrono::milliseconds(1000)).ok())
        << db_->errorText();
    CIGRecord c;
    c.CNSCIG = "R" + std::to_string(i);
    c.OBSERVACIONES = std::string(9000, static_cast<char>('a' + i % 26));
    ASSERT_TRUE(db_->add(FileId::CIG, c.cref()).ok()) << db_->errorText();
    CIGDRecord d;
    d.CNSCIG = c.CNSCIG;
    d.CNSFCT = "F" + std::to_string(i);
    ASSERT_TRUE(db_->add(FileId::CIGD, d.cref()).ok()) << db_->errorText();
    ASSERT_TRUE(db_->commit().ok()) << db_->errorText();
  }
  const uintmax_t wal = std::filesystem::file_size(dir_ + "/datos.db-wal");
  EXPECT_LE(wal, 5000 * frame) << "frames: " << wal / frame;
  EXPECT_EQ(rawCount("CIG"), 1500u);
}

INSTANTIATE_TEST_SUITE_P(Sqlite, WalTest, ::testing::Values("sqlite"));

}  // namespace
}  // namespace ech31
