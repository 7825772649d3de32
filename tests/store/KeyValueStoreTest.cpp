/*
 * Tests a key-value store kept in an SQLite file: values written through one KeyValueStore are
 * read back through a second one, through OnDisk or through plain SQLite calls. The fixture gives
 * a test its own folder and gathers logged errors, so a case can check the values, the files left
 * behind and the number of complaints together. Damaged files are made by hand, locks are taken by
 * a second connection, and crashes are imitated with CommitGate or by killing a child process. The
 * last test needs no folder and swaps the global store instead.
 */
#include "platform/store/KeyValueStore.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/Log.h"
#include "support/CommitGate.h"
#include "support/StoreOnDisk.h"

namespace lw {
namespace {
namespace fs = std::filesystem;
using lw::testing::CommitGate;
using lw::testing::OnDisk;

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The seed fixes the bytes, so a damage case that fails will fail the same way again.
std::string RandomBytes(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng() & 0xff);
  return s;
}

// A fresh folder per test, and the error lines logged meanwhile.
class KeyValueStoreTest : public ::testing::Test {
 public:
  void SetUp() override {
    std::string templ = (fs::temp_directory_path() / "lumiwen-kv-XXXXXX").string();
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    dir = templ;
    // Only the path is made here; a test that opens it straight away starts without a file.
    file = (dir / "store.db").string();
    token = Log::AddListener([this](LogLevel level, std::string_view text) {
      std::lock_guard lock(errorsMutex);
      if (level == LogLevel::Error) errors.emplace_back(text);
    });
  }
  void TearDown() override {
    Log::RemoveListener(token);
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  // Finds journals set aside as well as stores, since both carry the marker in their names.
  std::vector<fs::path> AsideFiles() const {
    std::vector<fs::path> found;
    for (const auto& e : fs::directory_iterator(dir)) {
      if (e.path().filename().string().find(".damaged-") != std::string::npos) found.push_back(e.path());
    }
    std::sort(found.begin(), found.end());
    return found;
  }
  // Returns a copy, so callers can go through the lines without holding the mutex.
  std::vector<std::string> Errors() {
    std::lock_guard lock(errorsMutex);
    return errors;
  }

  // A real store file with enough rows to span several pages, closed.
  std::string MakeRealStore() {
    {
      // The inner block closes the store before the file is read. On the last close SQLite moves
      // the journal into the main file and deletes it, so the bytes returned are the complete
      // store. 300 texts of 100 bytes make 30000 bytes, more than seven pages of 4096.
      KeyValueStore s;
      EXPECT_TRUE(s.Open(file));
      for (int i = 0; i < 300; ++i) s.SetString("key" + std::to_string(i), std::string(100, 'a' + i % 26));
      s.SetInt("BiggestPlayLevelKey", 42);
    }
    EXPECT_FALSE(fs::exists(file + "-wal"));
    return ReadAll(file);
  }

  fs::path dir;
  std::string file;
  int token = 0;
  std::mutex errorsMutex;
  std::vector<std::string> errors;
};

TEST_F(KeyValueStoreTest, ValuesSurviveReopen) {
  {
    KeyValueStore s;
    ASSERT_TRUE(s.Open(file));
    EXPECT_EQ(s.path(), file);
    s.SetInt("level", 12);
    // The smallest int, written as a subtraction because 2147483648 by itself does not fit an int.
    s.SetInt("negative", -2147483647 - 1);
    s.SetString("json", R"({"a": [1, 2]})");
    s.SetInt("gone", 5);
    s.DeleteKey("gone");
    s.SetInt("overwritten", 1);
    s.SetInt("overwritten", 2);
    // No Save: every write is already committed.
  }
  KeyValueStore s;
  ASSERT_TRUE(s.Open(file));
  EXPECT_EQ(s.GetInt("level"), 12);
  EXPECT_EQ(s.GetInt("negative"), -2147483647 - 1);
  EXPECT_EQ(s.GetString("json"), R"({"a": [1, 2]})");
  EXPECT_FALSE(s.HasKey("gone"));
  EXPECT_EQ(s.GetInt("gone", 77), 77);
  EXPECT_EQ(s.GetInt("overwritten"), 2);
  EXPECT_TRUE(s.Save());
  EXPECT_TRUE(Errors().empty());
}

TEST_F(KeyValueStoreTest, KindsAreKeptApart) {
  KeyValueStore s;  // in memory: same rules as on disk
  EXPECT_EQ(s.path(), "");
  EXPECT_FALSE(s.Save());  // nothing is durable in memory
  s.SetString("t", "12");
  s.SetInt("i", 12);
  // The text "12" is not parsed as a number: a read of the wrong kind gives the caller's default,
  // just as an absent key does.
  EXPECT_EQ(s.GetInt("t", -1), -1);
  EXPECT_EQ(s.GetString("i", "dflt"), "dflt");
  EXPECT_TRUE(s.HasKey("t"));
  EXPECT_TRUE(s.HasKey("i"));
  EXPECT_EQ(s.GetInt("absent", 9), 9);
  EXPECT_EQ(s.GetString("absent", "x"), "x");

  // A write of the other kind replaces the value and its kind.
  s.SetInt("t", 3);
  EXPECT_EQ(s.GetInt("t"), 3);
  EXPECT_EQ(s.GetString("t", "none"), "none");
  s.SetString("t", "");
  // An empty text is a stored value, so the default must not take its place.
  EXPECT_EQ(s.GetString("t", "none"), "");
  EXPECT_EQ(s.GetInt("t", -5), -5);
}

TEST_F(KeyValueStoreTest, KeysAndTextsAreStoredVerbatim) {
  const std::vector<std::string> keys = {
      "it's",
      "\"quoted\"",
      "'); DROP TABLE kv; --",
      "x' OR '1'='1",
      "%_*?[]",
      "ключ 鍵 🔑",
      "",
      " spaced ",
      std::string(5000, 'k'),
  };
  const std::vector<std::string> texts = {
      "'; DELETE FROM kv; --",
      std::string("nul\0inside", 10),
      "\xff\xfe not utf-8",
      "line\nbreak",
      "",
      std::string(100000, 'v'),
  };
  {
    KeyValueStore s;
    ASSERT_TRUE(s.Open(file));
    // Nine keys share six texts, so the index wraps: key 6, the empty one, gets text 0 again.
    for (std::size_t i = 0; i < keys.size(); ++i) s.SetString(keys[i], texts[i % texts.size()]);
    // The suffix makes separate keys; an integer under the same key would replace the text just
    // written.
    for (std::size_t i = 0; i < keys.size(); ++i) s.SetInt(keys[i] + "#int", static_cast<int>(i));
  }
  KeyValueStore s;
  ASSERT_TRUE(s.Open(file));
  for (std::size_t i = 0; i < keys.size(); ++i) {
    EXPECT_EQ(s.GetString(keys[i], "missing"), texts[i % texts.size()]) << "key #" << i;
  }
  for (std::size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(s.GetInt(keys[i] + "#int", -1), static_cast<int>(i));
  // Similar-looking keys stay distinct.
  EXPECT_FALSE(s.HasKey("it"));
  EXPECT_FALSE(s.HasKey("x"));
  EXPECT_TRUE(Errors().empty());
  EXPECT_TRUE(AsideFiles().empty());
}

TEST_F(KeyValueStoreTest, KeyWithNulIsRefused) {
  KeyValueStore s;
  // Taken as a C string this key would shrink to "a", and the write of 2 would land on the value 1
  // stored there.
  const std::string bad("a\0b", 3);
  s.SetInt("a", 1);
  s.SetInt(bad, 2);
  EXPECT_EQ(s.GetInt("a"), 1);
  EXPECT_EQ(s.GetInt(bad, -1), -1);
  EXPECT_FALSE(s.HasKey(bad));
  // One line each for the refused SetInt, GetInt and HasKey.
  ASSERT_EQ(Errors().size(), 3u);
  EXPECT_NE(Errors()[0].find("NUL"), std::string::npos);
}

// The bytes come from a function that is given the fixture, because some cases must first build a
// real store in the test's folder. It runs only when its turn comes, after the folder has been
// emptied.
struct DamageCase {
  const char* name;
  std::function<std::string(KeyValueStoreTest&)> bytes;
};

TEST_F(KeyValueStoreTest, DamagedFileIsSetAsideAndDefaultsRead) {
  const DamageCase cases[] = {
      {"random bytes", [](KeyValueStoreTest&) { return RandomBytes(8192, 1); }},
      {"a few random bytes", [](KeyValueStoreTest&) { return RandomBytes(7, 2); }},
      {"database header then garbage",
       [](KeyValueStoreTest&) { return std::string("SQLite format 3\0", 16) + RandomBytes(4080, 3); }},
      {"real store cut in half",
       [](KeyValueStoreTest& t) {
         std::string b = t.MakeRealStore();
         return b.substr(0, b.size() / 2);
       }},
      {"real store cut to one page", [](KeyValueStoreTest& t) { return t.MakeRealStore().substr(0, 4096); }},
      {"real store cut inside the header", [](KeyValueStoreTest& t) { return t.MakeRealStore().substr(0, 60); }},
      {"real store with a page scribbled over",
       [](KeyValueStoreTest& t) {
         std::string b = t.MakeRealStore();
         std::string junk = RandomBytes(4096, 4);
         // Replaces the third page, bytes 8192 to 12287. The header and the first page stay
         // intact, so a look at the start of the file would not reveal this damage.
         b.replace(2 * 4096, 4096, junk);
         return b;
       }},
      {"another program's database",
       [](KeyValueStoreTest& t) {
         // A sound SQLite file without the store's own table must be treated like a damaged one,
         // not written into.
         sqlite3* db = nullptr;
         sqlite3_open(t.file.c_str(), &db);
         sqlite3_exec(db, "CREATE TABLE scores (name TEXT, points INTEGER); INSERT INTO scores VALUES ('a', 1);",
                      nullptr, nullptr, nullptr);
         sqlite3_close(db);
         return ReadAll(t.file);
       }},
  };
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Files and errors of the previous case must go first, or the counts of one below would
    // include them.
    for (const auto& e : fs::directory_iterator(dir)) fs::remove(e.path());
    {
      std::lock_guard lock(errorsMutex);
      errors.clear();
    }
    // Building the bytes may leave a real store at the same path; WriteAll then truncates it and
    // puts the damaged bytes there.
    const std::string original = c.bytes(*this);
    WriteAll(file, original);
    {
      KeyValueStore s;
      // Open still succeeds, because a fresh store takes the place of the one set aside.
      ASSERT_TRUE(s.Open(file));
      // The real store holds 42 here, so reading 1 shows that nothing was salvaged from the
      // damaged file.
      EXPECT_EQ(s.GetInt("BiggestPlayLevelKey", 1), 1);
      EXPECT_FALSE(s.HasKey("key1"));
      s.SetInt("after", 7);
    }
    std::vector<fs::path> aside = AsideFiles();
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(ReadAll(aside[0]), original);
    // "store.db" has 8 characters and ".damaged-" has 9, which makes 17.
    EXPECT_EQ(aside[0].filename().string().substr(0, 17), "store.db.damaged-");
    std::vector<std::string> lines = Errors();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(file), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(aside[0].string()), std::string::npos) << lines[0];

    // The fresh store in its place is sound and keeps what is written to it.
    KeyValueStore again;
    ASSERT_TRUE(again.Open(file));
    EXPECT_EQ(again.GetInt("after"), 7);
    // Still one: the second Open accepted the fresh store and set nothing aside.
    EXPECT_EQ(AsideFiles().size(), 1u);
  }
}

TEST_F(KeyValueStoreTest, SetAsideNeverOverwritesAnEarlierOne) {
  const std::string first = RandomBytes(3000, 10);
  const std::string second = RandomBytes(3000, 11);
  const std::string walBytes = RandomBytes(500, 12);
  WriteAll(file, first);
  // A journal lying beside a damaged store belongs to it and has to move along, or it would sit
  // next to the fresh store.
  WriteAll(file + "-wal", walBytes);
  { KeyValueStore s; ASSERT_TRUE(s.Open(file)); }
  // The first Open left a fresh store at this path; damaging it again forces a second move aside
  // within the same test.
  WriteAll(file, second);
  { KeyValueStore s; ASSERT_TRUE(s.Open(file)); }

  std::vector<fs::path> aside = AsideFiles();
  ASSERT_EQ(aside.size(), 3u);  // two stores, and the first one's journal beside it
  std::vector<std::string> contents;
  for (const fs::path& p : aside) contents.push_back(ReadAll(p));
  EXPECT_EQ(std::count(contents.begin(), contents.end(), first), 1);
  EXPECT_EQ(std::count(contents.begin(), contents.end(), second), 1);
  EXPECT_EQ(std::count(contents.begin(), contents.end(), walBytes), 1);
  // The journal keeps its suffix next to the store it came with.
  for (const fs::path& p : aside) {
    if (ReadAll(p) == walBytes) {
      std::string walName = p.string();
      ASSERT_EQ(walName.substr(walName.size() - 4), "-wal");
      // Cutting the 4 characters of "-wal" must give the name of the first store, so that SQLite
      // would still find the two as a pair.
      EXPECT_EQ(ReadAll(walName.substr(0, walName.size() - 4)), first);
    }
  }
}

TEST_F(KeyValueStoreTest, EmptyFileIsAStoreNotYetCreated) {
  // SQLite takes a file of zero bytes for a new database, so there is nothing to rescue or report.
  WriteAll(file, "");
  KeyValueStore s;
  ASSERT_TRUE(s.Open(file));
  s.SetInt("a", 1);
  EXPECT_EQ(s.GetInt("a"), 1);
  EXPECT_TRUE(AsideFiles().empty());
  EXPECT_TRUE(Errors().empty());
}

TEST_F(KeyValueStoreTest, JournalWithoutItsStoreIsSetAside) {
  std::string walBytes;
  {
    // The journal has to be read while this store is open, since closing it would delete the
    // journal.
    KeyValueStore s;
    ASSERT_TRUE(s.Open(file));
    s.SetInt("old", 1);
    // Keep the journal as a crash would leave it, then lose the main file.
    walBytes = ReadAll(file + "-wal");
    ASSERT_FALSE(walBytes.empty());
  }
  fs::remove(file);
  WriteAll(file + "-wal", walBytes);

  KeyValueStore s;
  ASSERT_TRUE(s.Open(file));
  // The stale journal must not be replayed into the new store, which would bring the old value
  // back.
  EXPECT_FALSE(s.HasKey("old"));
  std::vector<fs::path> aside = AsideFiles();
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(ReadAll(aside[0]), walBytes);
}

TEST_F(KeyValueStoreTest, UnreachableFileFallsBackToMemoryAndIsLeftAlone) {
  const std::string inMissingFolder = (dir / "missing" / "store.db").string();
  const std::string isFolder = (dir / "folder.db").string();
  fs::create_directory(isFolder);
  for (const std::string& target : {inMissingFolder, isFolder, std::string()}) {
    SCOPED_TRACE(target);
    KeyValueStore s;
    s.SetInt("before", 1);
    // A failed Open still leaves a usable store, but an empty one in memory: the path is blank and
    // Save reports false.
    EXPECT_FALSE(s.Open(target));
    EXPECT_EQ(s.path(), "");
    EXPECT_FALSE(s.HasKey("before"));  // a new store, in memory
    s.SetInt("x", 3);
    EXPECT_EQ(s.GetInt("x"), 3);
    EXPECT_FALSE(s.Save());
  }
  // Open neither creates missing parent folders nor moves a folder out of its way.
  EXPECT_FALSE(fs::exists(dir / "missing"));
  EXPECT_TRUE(fs::is_directory(isFolder));
  EXPECT_TRUE(fs::is_empty(isFolder));
  EXPECT_TRUE(AsideFiles().empty());
  EXPECT_EQ(Errors().size(), 3u);
}

// Another program takes the write lock and keeps it until the test says the
// store's calls have returned (or, should they never return while it holds
// it, until it gives up). The store is told to wait far longer than that for
// a lock; a call that waited would therefore return only after the release.
class LockHolder {
 public:
  explicit LockHolder(const std::string& file) {
    thread_ = std::thread([this, file] {
      sqlite3* db = nullptr;
      sqlite3_open(file.c_str(), &db);
      int rc = sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr);
      std::unique_lock lock(m_);
      locked_ = rc == SQLITE_OK;
      started_ = true;
      cv_.notify_all();
      // The predicate covers both a spurious wake-up and a Release that came before the wait
      // began. After 10 seconds the thread lets go by itself, so a blocked store call ends in a
      // failed check instead of a hang.
      cv_.wait_for(lock, std::chrono::seconds(10), [this] { return done_; });
      lock.unlock();
      sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
      sqlite3_close(db);
      lock.lock();
      released_ = true;
    });
    // Returns only once the thread has tried for the lock, so locked() gives the final answer from
    // the start.
    std::unique_lock lock(m_);
    cv_.wait(lock, [this] { return started_; });
  }
  ~LockHolder() { Release(); }
  // Read without the mutex: locked_ is written once, before the constructor sees started_ and
  // returns.
  bool locked() const { return locked_; }
  // True when the lock was still held at this call, i.e. everything before it
  // returned without waiting for the lock.
  bool StillHeld() {
    std::lock_guard lock(m_);
    return !released_;
  }
  // On return the lock is gone, because the thread rolls back and closes before it can be joined.
  // A second call, such as the destructor's after an explicit one, finds nothing left to join.
  void Release() {
    {
      std::lock_guard lock(m_);
      done_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool started_ = false, locked_ = false, done_ = false, released_ = false;
  std::thread thread_;
};

TEST_F(KeyValueStoreTest, WriteRefusedByALockIsKeptAndRetried) {
  KeyValueStore s;
  ASSERT_TRUE(s.Open(file));
  s.SetBusyTimeout(100);  // how long Save waits for the lock
  s.SetInt("a", 1);
  s.SetInt("b", 1);

  // Another program holds the write lock.
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &other), SQLITE_OK);
  // Takes the write lock at once, without waiting for a first write.
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  s.SetInt("a", 5);
  s.DeleteKey("b");
  EXPECT_EQ(s.GetInt("a"), 5);  // reads see the write at once all the same
  EXPECT_FALSE(s.HasKey("b"));
  // Save waits its 100 ms and gives up, but the two refused changes stay queued for the next try.
  EXPECT_FALSE(s.Save());
  EXPECT_GE(Errors().size(), 2u);
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);

  s.SetInt("c", 3);  // joins the waiting values, after them
  EXPECT_TRUE(s.Save());
  {
    // A second store sees only what was committed; s itself would show its waiting values either
    // way.
    KeyValueStore reader;
    ASSERT_TRUE(reader.Open(file));
    EXPECT_EQ(reader.GetInt("a"), 5);
    EXPECT_FALSE(reader.HasKey("b"));
    EXPECT_EQ(reader.GetInt("c"), 3);
  }
}

TEST_F(KeyValueStoreTest, ClosingWhileLockedSaysWhatIsLost) {
  // Held by pointer so that the test can close the store while the lock is in place.
  auto s = std::make_unique<KeyValueStore>();
  ASSERT_TRUE(s->Open(file));
  s->SetBusyTimeout(50);
  s->SetInt("kept", 1);
  LockHolder other(file);
  ASSERT_TRUE(other.locked());
  s->SetInt("a", 2);
  s->SetInt("b", 2);
  s.reset();  // closed while the lock is still held
  other.Release();
  std::vector<std::string> lines = Errors();
  ASSERT_FALSE(lines.empty());
  // The two are a and b; "kept" was committed before the lock was taken and is not counted.
  EXPECT_NE(lines.back().find("2 value(s) could not be saved to " + file + " and are lost"), std::string::npos)
      << lines.back();
  EXPECT_EQ(OnDisk(file, {"kept", "a"}), "kept=1 a absent");
}

// Values written inside a transaction reach the disk in one commit: a kill
// after any commit leaves all of them or none.
TEST_F(KeyValueStoreTest, TransactionCommitsItsValuesTogether) {
  // Must exist before the stores are opened, as it hooks only connections opened during its
  // lifetime.
  CommitGate gate;
  const std::vector<std::string> keys = {"a", "b", "c"};
  for (int allowed : {0, 1, 2}) {
    SCOPED_TRACE("commits before the kill: " + std::to_string(allowed));
    for (const auto& e : fs::directory_iterator(dir)) fs::remove(e.path());
    KeyValueStore s;
    ASSERT_TRUE(s.Open(file));
    s.SetBusyTimeout(100);
    s.SetInt("a", 1);
    s.SetInt("b", 1);
    // Set only now, so that creating the store and writing the starting values use up none of the
    // allowed commits.
    gate.Allow(allowed);
    {
      KeyValueStore::Transaction outer(s);
      s.SetInt("a", 2);
      {
        KeyValueStore::Transaction inner(s);  // joins the outer one
        s.SetString("c", "x");
      }
      // Also shows that the end of the inner transaction committed nothing; the values wait for
      // the outer one to end.
      EXPECT_EQ(OnDisk(file, keys), "a=1 b=1 c absent");  // nothing yet
      s.DeleteKey("b");
      EXPECT_EQ(s.GetInt("a"), 2);  // reads see the values at once
      EXPECT_FALSE(s.HasKey("b"));
    }
    const std::string disk = OnDisk(file, keys);
    // With 0 commits allowed the old state remains, with 1 or 2 the new one is there. Had the
    // values gone out one by one, a single allowed commit would leave a mixture such as "a=2 b=1 c
    // absent", which matches neither.
    EXPECT_TRUE(disk == "a=1 b=1 c absent" || disk == "a=2 b absent c=\"x\"") << disk;
    // Lets commits through again, so that Save can write what the gate refused, and the next round
    // can create its store.
    gate.Open();
    EXPECT_TRUE(s.Save());
    EXPECT_EQ(OnDisk(file, keys), "a=2 b absent c=\"x\"");
  }
}

TEST_F(KeyValueStoreTest, WriteUnderAnotherProgramsLockNeitherWaitsNorIsLost) {
  KeyValueStore s;
  ASSERT_TRUE(s.Open(file));
  s.SetInt("a", 1);
  s.SetInt("b", 1);
  // Ten minutes, far beyond the 10 seconds after which the holder lets go: a write that waited
  // would return with the lock already released, and StillHeld would be false.
  s.SetBusyTimeout(600000);
  {
    LockHolder other(file);
    ASSERT_TRUE(other.locked());
    s.SetInt("a", 2);
    s.SetString("c", "x");
    s.DeleteKey("b");
    s.SetInt("a", 3);
    EXPECT_TRUE(other.StillHeld()) << "a write waited for the lock";
    // Reads see the waiting values; the file still holds the old ones.
    EXPECT_EQ(s.GetInt("a"), 3);
    EXPECT_EQ(s.GetString("c"), "x");
    EXPECT_FALSE(s.HasKey("b"));
    EXPECT_EQ(OnDisk(file, {"a", "b", "c"}), "a=1 b=1 c absent");
  }
  // The lock is gone: the waiting values reach the disk, the last one of each
  // key winning.
  EXPECT_TRUE(s.Save());
  EXPECT_EQ(OnDisk(file, {"a", "b", "c"}), "a=3 b absent c=\"x\"");
  EXPECT_EQ(s.GetInt("a"), 3);
}

TEST_F(KeyValueStoreTest, UnreadableIntegerIsReportedOnceAndReadsAsTheDefault) {
  struct Case {
    const char* key;
    const char* storedSql;  // what another program left in the integer column
  };
  // None of these is a whole number that fits an int. 9999999999 is above 2147483647 and must not
  // be cut down to some other number, nor 2.5 to 2.
  const Case cases[] = {
      {"word", "'twelve'"},
      {"empty", "''"},
      {"null", "NULL"},
      {"fraction", "2.5"},
      {"huge", "9999999999"},
      {"blob", "x'0102'"},
  };
  {
    KeyValueStore s;
    ASSERT_TRUE(s.Open(file));
    // The rows must exist as integers first: the UPDATE below changes only the value column, and
    // would succeed without effect on an absent key.
    for (const Case& c : cases) s.SetInt(c.key, 1);
    s.SetInt("fine", 7);
  }
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  for (const Case& c : cases) {
    std::string sql = std::string("UPDATE kv SET int_value = ") + c.storedSql + " WHERE key = '" + c.key + "'";
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql;
  }
  sqlite3_close(db);

  KeyValueStore s;
  ASSERT_TRUE(s.Open(file));
  // Three rounds over six bad keys make 18 failing reads, yet only six error lines may result.
  for (int round = 0; round < 3; ++round) {
    for (const Case& c : cases) EXPECT_EQ(s.GetInt(c.key, -4), -4) << c.key;
    EXPECT_EQ(s.GetInt("fine"), 7);
  }
  std::vector<std::string> lines = Errors();
  for (const Case& c : cases) {
    // The quotes keep a key such as "null" from matching the same word elsewhere in a message.
    const std::string quoted = std::string("\"") + c.key + "\"";
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [&](const std::string& l) { return l.find(quoted) != std::string::npos; }),
              1)
        << c.key;
  }
  EXPECT_EQ(lines.size(), std::size(cases));
  EXPECT_TRUE(AsideFiles().empty());  // a bad value is not a damaged store

  // Writing the key replaces the bad value.
  s.SetInt("word", 3);
  EXPECT_EQ(s.GetInt("word"), 3);
  EXPECT_EQ(OnDisk(file, {"word"}), "word=3");
}

// Reads one whole int from a pipe. A read may deliver fewer bytes than asked for or be interrupted
// by a signal, so it goes on until all have arrived. False means the writers are gone or the read
// failed; value may then be partly filled.
bool ReadInt(int fd, int& value) {
  char* p = reinterpret_cast<char*>(&value);
  std::size_t got = 0;
  while (got < sizeof value) {
    ssize_t n = ::read(fd, p + got, sizeof value - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

// A writer child counts up, telling us each value once SetInt has returned,
// and is killed at a random moment; the value it last acknowledged must be
// there afterwards, in a store that opens clean.
TEST_F(KeyValueStoreTest, KilledWriterLosesNoAcknowledgedValue) {
  // The seed appears in a failure message, so the same draws can be repeated, though the timing of
  // the processes still varies.
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  int stored = 0;
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(fds[0]);
      KeyValueStore s;
      // The child leaves through _exit, which skips the fixture's teardown; otherwise it would
      // delete the folder the parent is still using.
      if (!s.Open(file)) ::_exit(2);
      int v = s.GetInt("counter");
      for (;;) {
        ++v;
        s.SetInt("counter", v);
        // POSIX makes so small a pipe write atomic, so the kill cannot leave half a number for the
        // parent.
        if (::write(fds[1], &v, sizeof v) != static_cast<ssize_t>(sizeof v)) ::_exit(3);
      }
    }
    ::close(fds[1]);
    // The first rounds kill during start-up, before any value is acknowledged.
    const int wantAcks = round < 2 ? 0 : std::uniform_int_distribution<int>(1, 200)(rng);
    int lastAck = 0;
    for (int i = 0; i < wantAcks; ++i) {
      int v;
      ASSERT_TRUE(ReadInt(fds[0], v)) << "writer died early";
      lastAck = v;
    }
    ::usleep(std::uniform_int_distribution<unsigned>(0, 3000)(rng));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Ends because the parent has closed its own writing end and the child is dead; with a writer
    // still open, the read would block.
    for (int v; ReadInt(fds[0], v);) lastAck = v;  // acknowledged before the kill landed
    ::close(fds[0]);
    // A normal exit means the child failed by itself: code 2 for Open, 3 for the pipe.
    ASSERT_TRUE(WIFSIGNALED(status)) << "writer exited with " << WEXITSTATUS(status);

    KeyValueStore s;
    ASSERT_TRUE(s.Open(file));
    int now = s.GetInt("counter");
    // More than the last acknowledged value is allowed: if the kill lands between SetInt and the
    // pipe write, 58 may be stored while 57 was the last one reported.
    EXPECT_GE(now, lastAck);
    // The child counts on from the stored value, so a kill during start-up must not lose what
    // earlier rounds left.
    EXPECT_GE(now, stored);
    stored = now;
  }
  EXPECT_TRUE(AsideFiles().empty());
  EXPECT_TRUE(Errors().empty());
  // From the third round on at least one value is awaited, so zero would mean the test had proved
  // nothing.
  EXPECT_GT(stored, 0);
}

TEST(KeyValueStoreGlobalTest, SetStoreReplacesAndRestoresTheDefault) {
  KeyValueStore& original = Store();
  original.SetInt("globalProbe", 1);
  KeyValueStore mine;
  SetStore(&mine);
  EXPECT_EQ(&Store(), &mine);
  EXPECT_FALSE(Store().HasKey("globalProbe"));
  Store().SetInt("globalProbe", 2);
  // Must come before mine goes out of scope, since the global store would otherwise refer to a
  // destroyed object.
  SetStore(nullptr);
  EXPECT_EQ(&Store(), &original);
  // Still 1: the 2 written in between went to the replacement alone.
  EXPECT_EQ(Store().GetInt("globalProbe"), 1);
  // The default store outlives this test, so the probe is removed for those that follow.
  original.DeleteKey("globalProbe");
}

}  // namespace
}  // namespace lw
