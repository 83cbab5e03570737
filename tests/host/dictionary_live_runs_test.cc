// Runs alive: a run marked through one layer is seen by every layer of the database until the
// run ends, its layer goes or its process dies (SIGKILL included); an id no run makes is
// refused and never alive.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "tests/host/dictionary_fixture.h"

namespace ech31::testing {
namespace {

using Texts = std::vector<std::string>;

constexpr const char* kRunA = "20270105-011502-4242-a1b2c3";
constexpr const char* kRunB = "20270105-011503-4243-d4e5f6";

class LiveRuns : public DatabaseFixture {
 protected:
  Texts live(FileLayer& layer, const Texts& ids) {
    Texts out = {"sin tocar"};
    Status st = layer.liveRuns(ids, out);
    EXPECT_TRUE(st.ok()) << st.message;
    return out;
  }
  // A server ends the session of a client that died a moment after it died: asked again for
  // at most 10 s.
  static bool eventually(const std::function<bool()>& check) {
    for (int i = 0; i < 200; ++i) {
      if (check()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return check();
  }
  std::string lockFolder() const { return dir_ + "/datos.db-corridas"; }
};

TEST_P(LiveRuns, AMarkIsSeenByEveryLayerUntilItsRunEnds) {
  auto other = connectLayer();
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(live(*other, {kRunA}), Texts{});
  ASSERT_TRUE(db_->markRunAlive(kRunA).ok()) << db_->errorText();
  ASSERT_TRUE(db_->markRunAlive(kRunA).ok()) << "a run marked twice is one mark";
  ASSERT_TRUE(other->markRunAlive(kRunB).ok()) << other->errorText();
  // Each once, in the order given; the layer's own marks too.
  EXPECT_EQ(live(*other, {kRunB, "20270105-000000-1-000000", kRunA, kRunB}), Texts({kRunB, kRunA}));
  EXPECT_EQ(live(*db_, {kRunA, kRunB}), Texts({kRunA, kRunB}));
  EXPECT_EQ(live(*db_, {}), Texts{});

  db_->markRunEnded(kRunA);
  EXPECT_EQ(live(*other, {kRunA, kRunB}), Texts({kRunB}));
  db_->markRunEnded(kRunA);  // ended twice: nothing more
  // A layer that goes takes its marks with it.
  other.reset();
  EXPECT_TRUE(eventually([&] { return live(*db_, {kRunB}).empty(); }));
}

TEST_P(LiveRuns, IdsNoRunMakesAreRefusedAndNeverAlive) {
  for (const std::string& id :
       {std::string(), std::string("../fuera"), std::string("a/b"), std::string(".lock"),
        std::string("corrida con blancos"), std::string("corrida-ñ"), std::string(101, 'a')}) {
    EXPECT_FALSE(db_->markRunAlive(id).ok()) << "\"" << id << "\"";
    EXPECT_EQ(db_->errorCode(), db_->markRunAlive(id).code);
  }
  EXPECT_EQ(live(*db_, {"../fuera", "", "a/b"}), Texts{});
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/fuera.lock"));
  ASSERT_TRUE(db_->markRunAlive(std::string(100, 'a')).ok()) << db_->errorText();
}

TEST_P(LiveRuns, AKilledProcessLosesItsMarks) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(ready[0]);
    Status st;
    auto layer = connectFileLayer(url_, st);
    const char answer = layer && layer->markRunAlive(kRunA).ok() ? '1' : '0';
    if (write(ready[1], &answer, 1) != 1) _exit(1);
    for (;;) pause();
  }
  close(ready[1]);
  char answer = 0;
  const bool told = read(ready[0], &answer, 1) == 1;
  close(ready[0]);
  EXPECT_TRUE(told && answer == '1');
  EXPECT_EQ(live(*db_, {kRunA}), Texts({kRunA}));
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  EXPECT_TRUE(eventually([&] { return live(*db_, {kRunA}).empty(); }));
  if (GetParam() == "sqlite") {
    EXPECT_FALSE(std::filesystem::exists(lockFolder() + "/" + kRunA + ".lock"))
        << "the dead run's file stays after a look";
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, LiveRuns, ::testing::Values("sqlite", "postgresql"),
                         backendName);

class LiveRunsSqlite : public LiveRuns {};

TEST_P(LiveRunsSqlite, LockFilesFollowTheDatabaseFileAndADeadRunsFileGoes) {
  const std::string db = dir_ + "/datos.db";
  ASSERT_EQ(chmod(db.c_str(), 0640), 0);
  const mode_t mask = umask(077);  // what the database file allows, whatever the umask
  const Status marked = db_->markRunAlive(kRunA);
  umask(mask);
  ASSERT_TRUE(marked.ok()) << marked.message;
  const std::string mine = lockFolder() + "/" + kRunA + ".lock";
  struct stat folder {
  }, file{};
  ASSERT_EQ(stat(lockFolder().c_str(), &folder), 0);
  ASSERT_EQ(stat(mine.c_str(), &file), 0);
  EXPECT_EQ(folder.st_mode & 0777, 0750u);
  EXPECT_EQ(file.st_mode & 0777, 0640u);

  // A dead run's file (nobody holds its lock) goes with the next look; other files stay.
  const std::string dead = lockFolder() + "/" + kRunB + ".lock";
  const std::string other = lockFolder() + "/notas.txt";
  for (const std::string& p : {dead, other}) {
    const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
  }
  EXPECT_EQ(live(*db_, {kRunB, kRunA}), Texts({kRunA}));
  EXPECT_FALSE(std::filesystem::exists(dead));
  EXPECT_TRUE(std::filesystem::exists(other));
  EXPECT_TRUE(std::filesystem::exists(mine));

  // The same database reached through a link is one folder of runs.
  const std::string link = dir_ + "/enlace.db";
  std::filesystem::create_symlink(db, link);
  Status st;
  auto linked = connectFileLayer("sqlite:" + link, st);
  ASSERT_NE(linked, nullptr) << st.message;
  EXPECT_EQ(live(*linked, {kRunA}), Texts({kRunA}));

  db_->markRunEnded(kRunA);
  EXPECT_FALSE(std::filesystem::exists(mine));
  EXPECT_TRUE(std::filesystem::exists(other)) << "the folder went with what it held";
  // The folder goes with its last file: the next run makes it with the permissions of then.
  std::filesystem::remove(other);
  ASSERT_EQ(chmod(db.c_str(), 0666), 0);
  EXPECT_EQ(live(*db_, {kRunA}), Texts{});
  EXPECT_FALSE(std::filesystem::exists(lockFolder()));
  ASSERT_TRUE(db_->markRunAlive(kRunB).ok()) << db_->errorText();
  ASSERT_EQ(stat(lockFolder().c_str(), &folder), 0);
  EXPECT_EQ(folder.st_mode & 0777, 0777u);
  db_->markRunEnded(kRunB);
  EXPECT_FALSE(std::filesystem::exists(lockFolder()));
}

INSTANTIATE_TEST_SUITE_P(Backends, LiveRunsSqlite, ::testing::Values("sqlite"), backendName);

class LiveRunsPostgres : public LiveRuns {};

TEST_P(LiveRunsPostgres, AMarkOutlivesARollbackAndALostConnection) {
  auto other = connectLayer();
  ASSERT_NE(other, nullptr);
  ASSERT_TRUE(db_->begin(receiptFiles(), std::chrono::milliseconds(1000)).ok());
  EXPECT_EQ(db_->markRunAlive(kRunA).code, kAlreadyInTransaction);
  ASSERT_TRUE(db_->rollback().ok());
  ASSERT_TRUE(db_->markRunAlive(kRunA).ok()) << db_->errorText();
  ASSERT_TRUE(db_->begin(receiptFiles(), std::chrono::milliseconds(1000)).ok());
  CIGRecord c;
  c.CNSCIG = "R1";
  ASSERT_TRUE(db_->add(FileId::CIG, c.cref()).ok());
  ASSERT_TRUE(db_->rollback().ok());
  EXPECT_EQ(live(*other, {kRunA}), Texts({kRunA})) << "a rollback took the mark";

  // The server ends the connections (a restart, an administrator): each layer opens its own
  // again, and takes its marks again then.
  raw("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = '" + dbName_ +
      "' AND pid <> pg_backend_pid()");
  EXPECT_TRUE(eventually([&] { return live(*other, {kRunA}).empty(); }));
  EXPECT_EQ(live(*db_, {kRunA}), Texts({kRunA}));
  EXPECT_EQ(live(*other, {kRunA}), Texts({kRunA}));
}

INSTANTIATE_TEST_SUITE_P(Backends, LiveRunsPostgres, ::testing::Values("postgresql"), backendName);

}  // namespace
}  // namespace ech31::testing
