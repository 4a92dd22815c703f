// Batched writes on the service's database: requests' transactions inside one commit, each kept
// or rolled back on its own, and a batch that cannot be committed reported as lost.
#include "service/Database.h"
#include "support/files/Files.h"

#include <gtest/gtest.h>

using service::Database;
using service::DatabaseError;
using service::Transaction;

namespace {

int64_t countRows(Database& db, char const* where) {
  auto st = db.prepare(std::string("SELECT COUNT(*) FROM items WHERE ") + where);
  st.step();
  return st.integer(0);
}

void openWithItems(Database& db, testsupport::TempDir const& dir) {
  db.open(dir / "db.sqlite");
  db.exec("CREATE TABLE owners(id INTEGER PRIMARY KEY)");
  db.exec(
      "CREATE TABLE items(id INTEGER PRIMARY KEY, name TEXT UNIQUE, "
      "owner INTEGER REFERENCES owners(id) DEFERRABLE INITIALLY DEFERRED)");
}

void insert(Database& db, char const* name) { db.prepare("INSERT INTO items(name) VALUES(?1)").bind(1, name).run(); }

// One request's write.
void insertAlone(Database& db, char const* name) {
  Transaction tx(db);
  insert(db, name);
  tx.commit();
}

}  // namespace

TEST(ServiceDatabase, BatchedWritesShareOneCommitAndAFailingOneTakesOnlyItsOwnChanges) {
  testsupport::TempDir dir;
  Database db;
  openWithItems(db, dir);
  db.batchWrites(true);
  insertAlone(db, "a");
  // Its first statement stays only until the second fails: the request's whole savepoint goes.
  EXPECT_THROW(
      {
        Transaction tx(db);
        insert(db, "b");
        insert(db, "a");
        tx.commit();
      },
      DatabaseError);
  {
    Transaction tx(db);
    insert(db, "c");
    // Left without commit(): rolled back, the others stay.
    Transaction inner(db);
    insert(db, "d");
  }
  insertAlone(db, "e");
  EXPECT_EQ(db.commits(), 2u);

  // Another connection sees nothing until the batch is committed, then all of it at once.
  Database other;
  other.open(dir / "db.sqlite");
  EXPECT_EQ(countRows(other, "1"), 0);
  db.commitBatch();
  EXPECT_EQ(db.syncLog(), 2u);
  EXPECT_EQ(countRows(other, "name IN ('a','e')"), 2);
  EXPECT_EQ(countRows(other, "1"), 2);
  EXPECT_FALSE(db.lost(1));
  EXPECT_FALSE(db.lost(2));

  // The next batch starts afresh on the next write.
  insertAlone(db, "f");
  db.batchWrites(false);  // commits what is open
  EXPECT_EQ(countRows(other, "name='f'"), 1);
  EXPECT_EQ(db.syncLog(), 3u);

  // Unbatched, every Transaction is its own commit again.
  insertAlone(db, "g");
  EXPECT_EQ(countRows(other, "name='g'"), 1);
  EXPECT_EQ(db.syncLog(), 4u);
}

TEST(ServiceDatabase, ABatchWhoseCommitFailsIsLostWholeAndTheNextStandsAlone) {
  testsupport::TempDir dir;
  Database db;
  openWithItems(db, dir);
  db.batchWrites(true);
  insertAlone(db, "a");
  {
    // Checked only at the batch's COMMIT: the whole batch fails there.
    Transaction tx(db);
    db.prepare("INSERT INTO items(name, owner) VALUES('b', 99)").run();
    tx.commit();
  }
  EXPECT_EQ(db.commits(), 2u);
  db.commitBatch();
  EXPECT_TRUE(db.lost(1));
  EXPECT_TRUE(db.lost(2));
  EXPECT_EQ(db.syncLog(), 2u) << "lost writes are settled too, so their waiters hear of it";
  EXPECT_EQ(countRows(db, "1"), 0);

  insertAlone(db, "c");
  db.commitBatch();
  EXPECT_FALSE(db.lost(3));
  EXPECT_EQ(countRows(db, "1"), 1);
  EXPECT_EQ(db.syncLog(), 3u);
}

// A request that lets the connection go for a while (to hash, to write a file) may hold a read
// open meanwhile; the batch's commit leaves that read going.
TEST(ServiceDatabase, ABatchCommitsPastAReadStillOpen) {
  testsupport::TempDir dir;
  Database db;
  openWithItems(db, dir);
  for (char const* name : {"a", "b", "c"}) insertAlone(db, name);
  db.batchWrites(true);
  auto read = db.prepare("SELECT name FROM items ORDER BY name");
  ASSERT_TRUE(read.step());
  EXPECT_EQ(read.text(0), "a");
  insertAlone(db, "d");
  db.commitBatch();
  EXPECT_FALSE(db.lost(4));
  Database other;
  other.open(dir / "db.sqlite");
  EXPECT_EQ(countRows(other, "name='d'"), 1);
  ASSERT_TRUE(read.step());
  EXPECT_EQ(read.text(0), "b");
}

// What waits for a commit (a file the batch's rows stop naming) runs once they are committed and
// a sync of the log after that succeeded, and never when the batch is lost: then the rows that
// name it stand.
TEST(ServiceDatabase, WorkAfterACommitWaitsForTheBatchAndGoesWithALostOne) {
  testsupport::TempDir dir;
  Database db;
  openWithItems(db, dir);
  int ran = 0;
  db.afterCommit([&] { ++ran; });
  EXPECT_EQ(ran, 1) << "nothing is open: at once";

  db.batchWrites(true);
  db.afterCommit([&] { ++ran; });
  EXPECT_EQ(ran, 2) << "no batch open yet: at once";
  insertAlone(db, "a");
  db.afterCommit([&] { ++ran; });
  EXPECT_EQ(ran, 2) << "the write it follows is not committed yet";
  db.commitBatch();
  EXPECT_EQ(ran, 2) << "committed, not yet synced";
  db.runAfterSync();
  EXPECT_EQ(ran, 3);

  {
    Transaction tx(db);
    db.prepare("INSERT INTO items(name, owner) VALUES('b', 99)").run();
    tx.commit();
  }
  db.afterCommit([&] { ++ran; });
  db.commitBatch();
  db.runAfterSync();
  EXPECT_TRUE(db.lost(2));
  EXPECT_EQ(ran, 3) << "the batch was lost";
  insertAlone(db, "c");
  db.commitBatch();
  db.runAfterSync();
  EXPECT_EQ(ran, 3) << "a lost batch's work does not come with the next one";
  db.commitBatch();

  {
    Transaction refused(db);
    insert(db, "d");
    db.afterCommit([&] { ++ran; });
    EXPECT_EQ(ran, 3) << "the open request may still commit";
  }
  EXPECT_EQ(ran, 3);
  db.afterCommit([&] { ++ran; });
  EXPECT_EQ(ran, 3) << "every request in the batch rolled back, but the commits before are not on disk yet";
  ASSERT_EQ(db.syncLog(), db.inLog());
  db.runAfterSync(db.inLog());
  EXPECT_EQ(ran, 4);
  db.afterCommit([&] { ++ran; });
  EXPECT_EQ(ran, 5) << "every request in the batch rolled back and the log is synced: nothing to wait for";
  db.commitBatch();
  db.runAfterSync();
  EXPECT_EQ(ran, 6);

  // A batch committed after a sync took its measure of the log waits for the next sync.
  insertAlone(db, "e");
  db.afterCommit([&] { ++ran; });
  db.commitBatch();
  uint64_t const covered = db.syncLog();
  ASSERT_EQ(covered, db.inLog());
  insertAlone(db, "f");
  db.afterCommit([&] { ran += 10; });
  db.commitBatch();
  db.runAfterSync(covered);
  EXPECT_EQ(ran, 7) << "the later batch is not covered by that sync";
  EXPECT_TRUE(db.workAfterSync());
  db.runAfterSync(db.syncLog());
  EXPECT_EQ(ran, 17);
  EXPECT_FALSE(db.workAfterSync());
}
