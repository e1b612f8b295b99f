// The rollback journal: a command over several market files is all or nothing,
// whatever write or sync fails, whether the program rolls back or dies there.
#include "store/journal.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/byte_helpers.h"
#include "fakes/failing_files.h"
#include "fakes/power_cut_files.h"
#include "platform/files.h"

namespace bv::store {
namespace {

using data::test::Bytes;
using data::test::TempDir;
using testing::FailingFiles;
using testing::PowerCutFiles;
using Snapshot = std::map<std::string, Bytes>;

// Recovery at a node's start, on the files of dir as they are on disk.
bool recover_in(const std::string& dir) {
  return JournaledFiles::recover(*platform::make_directory_files(dir));
}

Bytes rec(std::size_t n, char c) {
  return Bytes(n, static_cast<std::uint8_t>(c));
}
Bytes recs(std::size_t n, const std::string& fills) {
  Bytes out;
  for (char c : fills) {
    Bytes r = rec(n, c);
    out.insert(out.end(), r.begin(), r.end());
  }
  return out;
}

// The market as it stands before the command, and after it.
const Snapshot kBefore = {{"BVOWNERS.dat", recs(12, "pqrs")},
                          {"BVPMSG.dat", recs(78, "mn")},
                          {"BVTRADER.dat", recs(48, "abc")}};
const Snapshot kAfter = {{"BVOWNERS.dat", recs(12, "PqRST")},
                         {"BVPMSG.dat", recs(78, "MnO")},
                         {"BVTRADER.dat", recs(48, "aXc")}};

// The four market files stay open for the session; the message file is opened by
// the call that uses it.
struct Open {
  explicit Open(platform::FileSystem& fs)
      : fs(fs),
        traders(fs.open_random("BVTRADER.dat", 48)),
        owners(fs.open_random("BVOWNERS.dat", 12)) {}
  // Overwrites (one record twice), an append beyond the end, a header update and a
  // message file opened and closed inside the command.
  void command() {
    traders->write(2, rec(48, 'B').data());
    owners->write(3, rec(12, 'R').data());
    owners->write(5, rec(12, 'T').data());
    owners->write(4, rec(12, 'S').data());  // 3 to 5 now run on past the original end
    owners->write(1, rec(12, 'P').data());
    traders->write(2, rec(48, 'X').data());
    auto messages = fs.open_random("BVPMSG.DAT", 78);
    messages->write(3, rec(78, 'O').data());
    messages->write(1, rec(78, 'M').data());
  }
  platform::FileSystem& fs;
  std::unique_ptr<platform::RecordFile> traders, owners;
};

class JournalTest : public ::testing::Test {
 protected:
  void SetUp() override { seed(); }
  void seed() {
    for (const std::string& name : dir.entries()) std::filesystem::remove(dir.file(name));
    for (const auto& [name, bytes] : kBefore) dir.write(name, bytes);
  }
  Snapshot snapshot() const {
    Snapshot s;
    for (const std::string& name : dir.entries())
      if (name != kJournalName) s[name] = dir.read(name);
    return s;
  }
  // A hot journal: one that recovery would roll back. The file itself stays.
  bool journal_present() const { return JournaledFiles::hot(*plain); }
  // The operations of the whole command and its commit, failing none (the flush the
  // commit leaves owed is not among them).
  std::vector<std::string> reference_log(JournalOptions opt) {
    seed();
    FailingFiles ff(*plain);
    std::vector<std::string> log;
    {
      JournaledFiles jf(ff, opt);
      Open o(jf);
      jf.begin();
      o.command();
      jf.commit();
      log = ff.log();
    }
    EXPECT_EQ(snapshot(), kAfter);
    seed();
    return log;
  }

  TempDir dir;
  std::unique_ptr<platform::FileSystem> plain = platform::make_directory_files(dir.path());
};

// The operation that makes the journal cold, counted from 1: the commit point of a
// program that fails there and lives on (it rolls back whatever failed before). It
// is the journal's last write.
long commit_point_of(const std::vector<std::string>& ops) {
  auto last = std::find(ops.rbegin(), ops.rend(), "write BVJOURNAL");
  return static_cast<long>(ops.rend() - last);
}
// The commit point of a program that dies: the last write before the data files are
// synced (the last data write, or the journal's checks after the last spill). From
// there on recovery finds every write of the command in the files and keeps it.
long death_commit_point_of(const std::vector<std::string>& ops) {
  auto first_sync = std::find_if(ops.begin(), ops.end(), [](const std::string& op) {
    return op.rfind("sync ", 0) == 0 && op != "sync BVJOURNAL";
  });
  auto last = std::find_if(std::make_reverse_iterator(first_sync), ops.rend(),
                           [](const std::string& op) { return op.rfind("write ", 0) == 0; });
  return static_cast<long>(ops.rend() - last);
}

struct CrashCase {
  const char* name;
  std::size_t spill_bytes;  // 1: every write goes to disk at once, behind its own entry
  bool tear;                // the failing write leaves half its bytes
};
const CrashCase kCrashCases[] = {
    {"held until commit", 1 << 20, false},
    {"held until commit, torn", 1 << 20, true},
    {"written at once", 1, false},
    {"written at once, torn", 1, true},
};

// The program dies at the k-th disk operation, for every k: after recovery every
// file is as before the command, or every file as after it. After exactly when its
// last data write (the commit point of a death) happened.
TEST_F(JournalTest, DeathAtEveryOperationLeavesBeforeOrAfter) {
  for (const CrashCase& c : kCrashCases) {
    SCOPED_TRACE(c.name);
    JournalOptions opt;
    opt.spill_bytes = c.spill_bytes;
    const std::vector<std::string> ops = reference_log(opt);
    const long commit_point = death_commit_point_of(ops);
    ASSERT_LT(commit_point, static_cast<long>(ops.size()));
    for (long k = 1; k <= static_cast<long>(ops.size()); ++k) {
      SCOPED_TRACE("dies at operation " + std::to_string(k) + ": " + ops[k - 1]);
      seed();
      {
        FailingFiles ff(*plain);
        JournaledFiles jf(ff, opt);
        Open o(jf);
        jf.begin();
        ff.fail_at(k, c.tear, /*sticky=*/true);
        EXPECT_THROW(
            {
              o.command();
              jf.commit();
            },
            platform::FileError);
      }  // abandoned: nothing more reaches the disk
      recover_in(dir.path());
      EXPECT_FALSE(journal_present());
      EXPECT_EQ(snapshot(), k > commit_point ? kAfter : kBefore);
    }
  }
}

// Two more commands after the first, for the power-loss tests: each meets the journal
// the one before it kept.
const Snapshot kAfter2 = {{"BVOWNERS.dat", recs(12, "PYRSTW")},
                          {"BVPMSG.dat", recs(78, "MNO")},
                          {"BVTRADER.dat", recs(48, "ZXc")}};
const Snapshot kAfter3 = {{"BVOWNERS.dat", recs(12, "VYRSTW")},
                          {"BVPMSG.dat", recs(78, "MNO")},
                          {"BVTRADER.dat", recs(48, "ZXQ")}};
void second_command(Open& o) {
  o.traders->write(1, rec(48, 'Z').data());
  o.owners->write(2, rec(12, 'Y').data());
  o.owners->write(6, rec(12, 'W').data());
  auto messages = o.fs.open_random("BVPMSG.DAT", 78);
  messages->write(2, rec(78, 'N').data());
}
void third_command(Open& o) {
  o.traders->write(3, rec(48, 'Q').data());
  o.owners->write(1, rec(12, 'V').data());
}

// The power goes at the k-th disk operation of a command, for every k, and every
// write no flush had reached is lost. After recovery every file is as before the
// command or as after it, and after it whenever commit() had returned. The second
// case is the group commit: one node's commit still owes its last flush (it gave the
// lock back first, then died) while the next node's command runs; its work may be
// lost only until the next journal reaches the disk, and never half of it.
TEST_F(JournalTest, PowerCutAtEveryOperationLosesNoConfirmedCommand) {
  auto committed_first = [&] {
    seed();
    JournaledFiles jf(*plain);
    Open o(jf);
    jf.begin();
    o.command();
    jf.commit();
  };
  for (const CrashCase& c : kCrashCases) {
    if (c.tear) continue;  // the cut loses what a torn write left anyway
    for (const bool owed : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (owed ? ", the command before owing its flush" : ""));
      JournalOptions opt;
      opt.spill_bytes = c.spill_bytes;
      // Runs the command under a cut at operation k; whether commit() returned.
      auto run = [&](long k, long* operations) {
        committed_first();
        PowerCutFiles pc(*plain, dir.entries());
        FailingFiles first(pc);
        std::unique_ptr<JournaledFiles> before;
        if (owed) {
          before = std::make_unique<JournaledFiles>(first, opt);
          Open o(*before);
          before->begin();
          second_command(o);
          before->commit();
          first.fail_at(1, false, true);  // its node dies: the flush never comes
        }
        FailingFiles ff(pc);
        bool done = false;
        {
          JournaledFiles jf(ff, opt);
          Open o(jf);
          jf.begin();
          if (k > 0) ff.fail_at(k, false, true);
          try {
            owed ? third_command(o) : second_command(o);
            jf.commit();
            done = true;
          } catch (const platform::FileError&) {
          }
        }
        before.reset();
        if (operations) *operations = ff.operations();
        pc.cut();
        recover_in(dir.path());
        return done;
      };
      long operations = 0;
      ASSERT_TRUE(run(0, &operations));
      EXPECT_EQ(snapshot(), owed ? kAfter3 : kAfter2);
      for (long k = 1; k <= operations; ++k) {
        SCOPED_TRACE("the power goes at operation " + std::to_string(k));
        const bool done = run(k, nullptr);
        EXPECT_FALSE(journal_present());
        const Snapshot now = snapshot();
        if (owed) {
          EXPECT_TRUE(now == kAfter || now == kAfter2 || now == kAfter3);
          if (done) {
            EXPECT_EQ(now, kAfter3);
          }
        } else {
          EXPECT_TRUE(now == kAfter || now == kAfter2);
          if (done) {
            EXPECT_EQ(now, kAfter2);
          }
        }
      }
    }
  }
}

// Rule 8: a write outside a transaction pays the last flush a commit owes before it
// reaches its file, pieces of work that wrote nothing having come in between or not.
// Were the journal still hot on the disk behind the write, a power cut would leave
// recovery a journal whose checks fail and roll the confirmed command back.
TEST_F(JournalTest, AWriteOutsideATransactionFirstPaysTheFlushACommitOwes) {
  for (const int reads_between : {0, 2}) {
    SCOPED_TRACE(std::to_string(reads_between) + " pieces of work that only read in between");
    seed();
    PowerCutFiles pc(*plain, dir.entries());
    {
      JournaledFiles jf(pc);
      Open o(jf);
      jf.begin();
      o.command();
      jf.commit();
      std::uint8_t got[48];
      for (int i = 0; i < reads_between; ++i) {
        jf.begin();
        o.traders->read(2, got);
        jf.commit();
      }
      o.owners->write(1, rec(12, 'Z').data());
      o.owners->sync();
      pc.cut();
    }
    recover_in(dir.path());
    Snapshot expected = kAfter;
    expected["BVOWNERS.dat"] = recs(12, "ZqRST");
    EXPECT_EQ(snapshot(), expected);
  }
}

// The same failures, survived: the command's error path rolls back in-process.
TEST_F(JournalTest, FailureAtEveryOperationRolledBackInProcess) {
  for (const CrashCase& c : kCrashCases) {
    SCOPED_TRACE(c.name);
    JournalOptions opt;
    opt.spill_bytes = c.spill_bytes;
    const std::vector<std::string> ops = reference_log(opt);
    const long commit_point = commit_point_of(ops);
    for (long k = 1; k <= static_cast<long>(ops.size()); ++k) {
      SCOPED_TRACE("fails at operation " + std::to_string(k) + ": " + ops[k - 1]);
      seed();
      FailingFiles ff(*plain);
      JournaledFiles jf(ff, opt);
      Open o(jf);
      jf.begin();
      ff.fail_at(k, c.tear, /*sticky=*/false);
      try {
        o.command();
        jf.commit();
        ADD_FAILURE() << "no operation failed";
      } catch (const platform::FileError&) {
        if (jf.in_transaction()) {
          EXPECT_THROW(jf.commit(), platform::FileError);
        }
        jf.rollback();
      }
      EXPECT_FALSE(jf.in_transaction());
      EXPECT_FALSE(journal_present());
      EXPECT_EQ(snapshot(), k > commit_point ? kAfter : kBefore);
      // What the program reads afterwards is what the disk holds.
      std::uint8_t got[48];
      o.traders->read(2, got);
      EXPECT_EQ(Bytes(got, got + 48), rec(48, k > commit_point ? 'X' : 'b'));
      EXPECT_EQ(o.owners->records(), k > commit_point ? 5 : 4);
    }
  }
}

// Rules 1 and 4 in the order of the operations: the journal entry is written and
// synced (its new directory entry too) before the data it protects, the checks of
// the new bytes with the last entries; every data file is synced before the journal
// is made cold, and the cold journal's flush is left owed. A journal kept from an
// earlier command is written over: no directory flush, nor the owed one.
TEST_F(JournalTest, JournalReachesTheDiskBeforeTheDataItProtects) {
  struct Case {
    const char* name;
    std::size_t spill_bytes;
    std::vector<std::string> log;
  };
  const Case cases[] = {
      // Trader records 2 and 3 lie side by side: one write takes both.
      {"held until commit",
       1 << 20,
       {"write BVJOURNAL", "sync BVJOURNAL", "sync-dir", "write BVTRADER.dat", "write BVOWNERS.dat",
        "sync BVTRADER.dat", "sync BVOWNERS.dat", "write BVJOURNAL"}},
      // The second write of trader record 2 needs no entry: its original is saved.
      {"written at once",
       1,
       {"write BVJOURNAL", "sync BVJOURNAL", "sync-dir", "write BVTRADER.dat", "write BVJOURNAL",
        "sync BVJOURNAL", "write BVTRADER.dat", "write BVTRADER.dat", "write BVJOURNAL",
        "sync BVJOURNAL", "write BVOWNERS.dat", "write BVJOURNAL", "sync BVJOURNAL",
        "sync BVTRADER.dat", "sync BVOWNERS.dat", "write BVJOURNAL"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    seed();
    FailingFiles ff(*plain);
    JournalOptions opt;
    opt.spill_bytes = c.spill_bytes;
    JournaledFiles jf(ff, opt);
    Open o(jf);
    jf.begin();
    o.traders->write(2, rec(48, 'B').data());
    o.traders->write(3, rec(48, 'C').data());
    o.traders->write(2, rec(48, 'X').data());
    o.owners->write(5, rec(12, 'T').data());  // beyond the end: only the size is journaled
    jf.commit();
    EXPECT_EQ(ff.log(), c.log);
    EXPECT_EQ(dir.read("BVTRADER.dat"), recs(48, "aXC"));
    EXPECT_EQ(dir.read("BVOWNERS.dat"), recs(12, "pqrsT"));

    // The next command writes over the kept journal: the same, without sync-dir.
    ff.clear_log();
    jf.begin();
    o.traders->write(2, rec(48, 'B').data());
    o.traders->write(3, rec(48, 'C').data());
    o.traders->write(2, rec(48, 'X').data());
    o.owners->write(6, rec(12, 'U').data());
    jf.commit();
    std::vector<std::string> again = c.log;
    again.erase(std::find(again.begin(), again.end(), "sync-dir"));
    EXPECT_EQ(ff.log(), again);
    EXPECT_EQ(dir.read("BVOWNERS.dat"), recs(12, "pqrsTU"));
  }
}

TEST_F(JournalTest, JournalLayout) {
  {
    FailingFiles ff(*plain);
    JournaledFiles jf(ff);
    Open o(jf);
    jf.begin();
    o.traders->write(2, rec(48, 'B').data());
    o.owners->write(5, rec(12, 'T').data());
    ff.fail_at(4, false, true);  // the journal is written and synced, the data not
    EXPECT_THROW(jf.commit(), platform::FileError);
  }
  Bytes j = dir.read(kJournalName);
  ASSERT_EQ(j.size(), 16u + 29 + 56 + 56 + 32 + 80 + 32);
  auto part = [&](std::size_t at, std::size_t n) {
    return Bytes(j.begin() + at, j.begin() + at + n);
  };
  const Bytes trader_name(std::begin("BVTRADER.dat"), std::end("BVTRADER.dat") - 1);
  const Bytes owner_name(std::begin("BVOWNERS.dat"), std::end("BVOWNERS.dat") - 1);
  const Bytes journal_name(std::begin("BVJOURNAL"), std::end("BVJOURNAL") - 1);
  EXPECT_EQ(part(0, 8), Bytes({'B', 'V', 'J', 'O', 'U', 'R', 'N', '1'}));
  // The end entry: the transaction's entries end at byte 301.
  EXPECT_EQ(part(16, 16), Bytes({'E', 9, 0, 0, 0, 0, 0, 0, 0x2D, 1, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(part(32, 9), journal_name);
  // The checks: the trader file stays 144 bytes, record 2 (bytes 48 to 95) written;
  // the holdings file grows to 60 bytes, record 5 (bytes 48 to 59) written.
  EXPECT_EQ(part(45, 16), Bytes({'C', 12, 0, 0, 24, 0, 0, 0, 144, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(part(61, 12), trader_name);
  EXPECT_EQ(part(73, 16), Bytes({48, 0, 0, 0, 0, 0, 0, 0, 48, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(part(101, 16), Bytes({'C', 12, 0, 0, 24, 0, 0, 0, 60, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(part(117, 12), owner_name);
  EXPECT_EQ(part(129, 16), Bytes({48, 0, 0, 0, 0, 0, 0, 0, 12, 0, 0, 0, 0, 0, 0, 0}));
  // The trader file's original size, 144 bytes.
  EXPECT_EQ(part(157, 16), Bytes({'S', 12, 0, 0, 0, 0, 0, 0, 144, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(part(173, 12), trader_name);
  // Trader record 2 at byte 48: its 48 original bytes.
  EXPECT_EQ(part(189, 16), Bytes({'R', 12, 0, 0, 48, 0, 0, 0, 48, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(part(205, 12), trader_name);
  EXPECT_EQ(part(217, 48), rec(48, 'b'));
  // The holdings file's original size, 48 bytes; record 5 was beyond it.
  EXPECT_EQ(part(269, 16), Bytes({'S', 12, 0, 0, 0, 0, 0, 0, 48, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(part(285, 12), owner_name);
}

// Rule 6: an entry cut short or damaged is not applied (no data write followed it),
// the intact entries before it are.
TEST_F(JournalTest, TornLastEntryIsIgnored) {
  struct Damage {
    const char* name;
    void (*apply)(Bytes&);
  };
  const Damage damages[] = {
      {"cut one byte short", [](Bytes& j) { j.pop_back(); }},
      {"data byte changed", [](Bytes& j) { j[j.size() - 10] ^= 0x01; }},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.name);
    seed();
    {
      FailingFiles ff(*plain);
      JournaledFiles jf(ff);
      Open o(jf);
      jf.begin();
      o.traders->write(2, rec(48, 'B').data());
      o.owners->write(3, rec(12, 'R').data());  // the journal's last entry
      // The journal and both data writes reach the disk; the program dies at the
      // first sync of a data file.
      ff.fail_at(6, false, true);
      EXPECT_THROW(jf.commit(), platform::FileError);
      ASSERT_EQ(ff.log().back(), "sync BVTRADER.dat");
    }
    Bytes j = dir.read(kJournalName);
    d.apply(j);
    dir.write(kJournalName, j);
    EXPECT_TRUE(recover_in(dir.path()));
    EXPECT_FALSE(journal_present());
    EXPECT_EQ(dir.read("BVTRADER.dat"), recs(48, "abc"));
    EXPECT_EQ(dir.read("BVOWNERS.dat"), recs(12, "pqRs"));
  }
}

// A journal whose header did not reach the disk whole was written before any data:
// it is cold, and nothing is touched.
TEST_F(JournalTest, TornHeaderIsCold) {
  const Bytes torn[] = {
      Bytes({'B', 'V', 'J', 'O', 'U'}),
      Bytes({'B', 'V', 'J', 'O', 'U', 'R', 'N', '1', 1, 2, 3, 4, 0, 0, 0, 0}),  // bad CRC
      Bytes(),
  };
  for (const Bytes& header : torn) {
    seed();
    dir.write("BVOWNERS.dat", recs(12, "pqRs"));
    dir.write(kJournalName, header);
    EXPECT_FALSE(recover_in(dir.path()));
    EXPECT_FALSE(journal_present());
    EXPECT_EQ(dir.read("BVOWNERS.dat"), recs(12, "pqRs"));
  }
}

// The program died after the data writes of a command; recovery rolls it back, and
// a recovery that itself dies at any operation is completed by the next one.
// Records side by side are journaled as one run, but never as an entry larger than
// recovery accepts: five 4 MiB records (20 MiB) torn on disk are all put back.
TEST_F(JournalTest, ALongRunOfRecordsIsJournaledInEntriesRecoveryAccepts) {
  constexpr std::size_t kLen = 4u << 20;
  dir.write("BIG.dat", Bytes(5 * kLen, 'o'));
  {
    FailingFiles ff(*plain);
    JournalOptions opt;
    opt.spill_bytes = 64u << 20;
    JournaledFiles jf(ff, opt);
    auto big = jf.open_random("BIG.dat", kLen);
    jf.begin();
    const Bytes fresh(kLen, 'N');
    for (long r = 1; r <= 5; ++r) big->write(r, fresh.data());
    // The journal is written and synced, then the first data write tears and fails.
    ff.fail_at(4, /*tear=*/true, /*sticky=*/true);
    EXPECT_THROW(jf.commit(), platform::FileError);
  }
  EXPECT_NE(dir.read("BIG.dat"), Bytes(5 * kLen, 'o'));  // torn by the failed write
  EXPECT_TRUE(recover_in(dir.path()));
  EXPECT_EQ(dir.read("BIG.dat"), Bytes(5 * kLen, 'o'));
}

TEST_F(JournalTest, RecoveryIsIdempotent) {
  auto die_before_commit = [&] {
    seed();
    FailingFiles ff(*plain);
    JournaledFiles jf(ff);
    Open o(jf);
    jf.begin();
    o.command();
    // The journal and every data write but the last reach the disk; the program dies
    // at the last.
    ff.fail_at(8, false, true);
    EXPECT_THROW(jf.commit(), platform::FileError);
    EXPECT_EQ(ff.log().back(), "write BVPMSG.dat");
  };
  die_before_commit();
  EXPECT_NE(snapshot(), kBefore);  // the data writes happened
  EXPECT_TRUE(recover_in(dir.path()));
  EXPECT_EQ(snapshot(), kBefore);
  EXPECT_FALSE(recover_in(dir.path()));
  EXPECT_EQ(snapshot(), kBefore);

  for (long k = 1;; ++k) {
    SCOPED_TRACE("recovery dies at operation " + std::to_string(k));
    die_before_commit();
    bool died = false;
    {
      FailingFiles ff(*plain);
      ff.fail_at(k, /*tear=*/true, /*sticky=*/true);
      try {
        JournaledFiles::recover(ff);
      } catch (const platform::FileError&) {
        died = true;
      }
    }
    recover_in(dir.path());
    EXPECT_FALSE(journal_present());
    EXPECT_EQ(snapshot(), kBefore);
    if (!died) break;
  }
}

// Records written beyond a file's end are cut away again, by rollback() and by
// recovery after a crash, to the byte.
TEST_F(JournalTest, AppendedRecordsAreTruncatedOnRollback) {
  for (bool crash : {false, true}) {
    SCOPED_TRACE(crash ? "crash and recover" : "rollback");
    seed();
    {
      JournalOptions opt;
      opt.spill_bytes = 1;
      JournaledFiles jf(*plain, opt);
      Open o(jf);
      jf.begin();
      o.owners->write(5, rec(12, 'T').data());
      o.owners->write(7, rec(12, 'V').data());
      EXPECT_EQ(dir.read("BVOWNERS.dat").size(), 84u);
      EXPECT_EQ(o.owners->records(), 7);
      if (!crash) jf.rollback();
    }
    if (crash) {
      EXPECT_TRUE(recover_in(dir.path()));
    }
    EXPECT_EQ(dir.read("BVOWNERS.dat"), recs(12, "pqrs"));
    EXPECT_FALSE(journal_present());
  }
}

// Records written in any order, over one another and past the end, with spills in
// between: every read sees the last write, and the file ends as written after a
// commit or a death past the last data write, as before after a rollback or a death
// at the last data write.
TEST_F(JournalTest, RecordsWrittenInAnyOrderReadBackAndCommitAsWritten) {
  constexpr std::size_t kLen = 12;
  constexpr long kWrites = 700;
  auto record_of = [](long i) { return (i * 97) % 300 + 1; };  // each record two or three times
  // A record's writes differ from one another.
  auto fill_of = [](long i) { return static_cast<char>('A' + i % 53); };
  Bytes written = dir.read("BVOWNERS.dat");
  for (long i = 0; i < kWrites; ++i) {
    const std::size_t at = static_cast<std::size_t>(record_of(i) - 1) * kLen;
    if (written.size() < at + kLen) written.resize(at + kLen, 0);
    std::fill_n(written.begin() + static_cast<std::ptrdiff_t>(at), kLen, fill_of(i));
  }
  auto command = [&](JournaledFiles& jf, bool check_reads) {
    auto owners = jf.open_random("BVOWNERS.dat", kLen);
    Bytes seen = dir.read("BVOWNERS.dat");
    for (long i = 0; i < kWrites; ++i) {
      const long r = record_of(i);
      owners->write(r, rec(kLen, fill_of(i)).data());
      if (!check_reads) continue;
      const std::size_t at = static_cast<std::size_t>(r - 1) * kLen;
      if (seen.size() < at + kLen) seen.resize(at + kLen, 0);
      std::fill_n(seen.begin() + static_cast<std::ptrdiff_t>(at), kLen, fill_of(i));
      ASSERT_EQ(owners->size(), seen.size());
      for (long other : {r, record_of(i / 2), 2L}) {
        std::uint8_t got[kLen];
        owners->read(other, got);
        const std::size_t o = static_cast<std::size_t>(other - 1) * kLen;
        ASSERT_EQ(Bytes(got, got + kLen),
                  Bytes(seen.begin() + static_cast<std::ptrdiff_t>(o),
                        seen.begin() + static_cast<std::ptrdiff_t>(o + kLen)))
            << "record " << other << " after write " << i;
      }
    }
  };
  for (std::size_t spill : {std::size_t{1} << 20, std::size_t{600}, std::size_t{1}}) {
    SCOPED_TRACE("spill at " + std::to_string(spill) + " bytes");
    JournalOptions opt;
    opt.spill_bytes = spill;
    seed();
    std::vector<std::string> ops;
    {
      JournaledFiles jf(*plain, opt);
      jf.begin();
      command(jf, true);
      jf.rollback();
    }
    EXPECT_EQ(snapshot(), kBefore);
    seed();
    {
      FailingFiles ff(*plain);
      JournaledFiles jf(ff, opt);
      jf.begin();
      command(jf, true);
      jf.commit();
      ops = ff.log();
    }
    EXPECT_EQ(dir.read("BVOWNERS.dat"), written);
    const long commit_point = death_commit_point_of(ops);
    for (long k : {commit_point, commit_point + 1}) {
      SCOPED_TRACE("dies at operation " + std::to_string(k) + ": " + ops[k - 1]);
      seed();
      {
        FailingFiles ff(*plain);
        JournaledFiles jf(ff, opt);
        jf.begin();
        ff.fail_at(k, false, /*sticky=*/true);
        EXPECT_THROW(
            {
              command(jf, false);
              jf.commit();
            },
            platform::FileError);
      }
      recover_in(dir.path());
      EXPECT_EQ(dir.read("BVOWNERS.dat"), k > commit_point ? written : kBefore.at("BVOWNERS.dat"));
    }
  }
}

// Parts of runs of records (a few bytes of each) written at once: the file, what
// reads give meanwhile and every operation on the disk (reads, journal, data, spills)
// as when each record is read, changed and written whole. Runs past the last held
// record, over held ones, over the original end; blocks smaller than a record's
// stride and too few of them to hold the file, so that a run spans blocks read in.
TEST_F(JournalTest, PartsOfRunsAreWrittenAsWholeRecordsWouldBe) {
  constexpr std::size_t kLen = 12, kAt = 4, kN = 5;
  constexpr long kRecords = 40;
  Bytes original;
  for (long r = 0; r < kRecords; ++r) {
    Bytes one = rec(kLen, static_cast<char>('a' + r % 26));
    original.insert(original.end(), one.begin(), one.end());
  }
  struct Run {
    long first, count;  // count 0: a whole write of record first
  };
  const Run kRuns[] = {{5, 0}, {3, 8}, {12, 19}, {38, 8}, {20, 0}, {31, 3}, {1, 1}};
  auto command = [&](platform::RecordFile& f, bool whole) {
    char fill = 'A';
    for (const Run& run : kRuns) {
      if (run.count == 0) {
        f.write(run.first, rec(kLen, fill++).data());
        continue;
      }
      Bytes parts;
      for (long i = 0; i < run.count; ++i) {
        Bytes part = rec(kN, fill++);
        parts.insert(parts.end(), part.begin(), part.end());
      }
      if (whole)
        f.RecordFile::write_parts(run.first, run.count, kAt, parts.data(), kN);
      else
        f.write_parts(run.first, run.count, kAt, parts.data(), kN);
    }
  };
  auto all_records = [&](platform::RecordFile& f) {
    Bytes out(static_cast<std::size_t>(f.records()) * kLen);
    for (long r = 1; r <= f.records(); ++r)
      f.read(r, out.data() + static_cast<std::size_t>(r - 1) * kLen);
    return out;
  };
  for (std::size_t spill : {std::size_t{1} << 20, std::size_t{100}, std::size_t{1}}) {
    SCOPED_TRACE("spill at " + std::to_string(spill) + " bytes");
    JournalOptions opt;
    opt.block_size = 64;
    opt.max_blocks = 2;
    opt.spill_bytes = spill;
    struct Outcome {
      Bytes seen, file;
      std::vector<std::string> ops;
      bool failed = false;
    };
    // The command on the original file, then its commit or its rollback; or the
    // program dying at operation fail_at (the transaction left open).
    auto attempt = [&](bool whole, bool commit, long fail_at) {
      Outcome o;
      seed();
      dir.write("BVOWNERS.dat", original);
      FailingFiles ff(*plain);
      {
        JournaledFiles jf(ff, opt);
        auto owners = jf.open_random("BVOWNERS.dat", kLen);
        jf.begin();
        if (fail_at > 0) ff.fail_at(fail_at, false, /*sticky=*/true);
        try {
          command(*owners, whole);
          o.seen = all_records(*owners);
          if (commit)
            jf.commit();
          else
            jf.rollback();
        } catch (const platform::FileError&) {
          o.failed = true;
        }
      }
      o.ops = ff.log();
      o.file = dir.read("BVOWNERS.dat");
      return o;
    };
    const Outcome one_by_one = attempt(true, true, 0);
    const Outcome runs = attempt(false, true, 0);
    EXPECT_EQ(runs.seen, one_by_one.seen);
    EXPECT_EQ(runs.file, one_by_one.seen);
    EXPECT_EQ(runs.ops, one_by_one.ops);
    ASSERT_EQ(runs.file.size(), 45 * kLen);  // the run past the end extended the file
    // Record 13, the second of a run past the last held record: just its part changed.
    EXPECT_EQ(Bytes(runs.file.begin() + 12 * kLen, runs.file.begin() + 13 * kLen),
              Bytes({'m', 'm', 'm', 'm', 'K', 'K', 'K', 'K', 'K', 'm', 'm', 'm'}));

    EXPECT_EQ(attempt(false, false, 0).file, original);
    const long commit_point = death_commit_point_of(runs.ops);
    for (long k : {commit_point, commit_point + 1}) {
      SCOPED_TRACE("dies at operation " + std::to_string(k) + ": " + runs.ops[k - 1]);
      EXPECT_TRUE(attempt(false, true, k).failed);
      recover_in(dir.path());
      EXPECT_EQ(dir.read("BVOWNERS.dat"), k > commit_point ? runs.file : original);
    }
  }
}

TEST_F(JournalTest, CommitMakesTheJournalColdAndRecoveryKeepsTheCommand) {
  {
    JournaledFiles jf(*plain);
    Open o(jf);
    jf.begin();
    o.command();
    // Held until the commit: reads see the command, the disk does not yet.
    std::uint8_t got[12];
    o.owners->read(5, got);
    EXPECT_EQ(Bytes(got, got + 12), rec(12, 'T'));
    EXPECT_EQ(o.owners->records(), 5);
    EXPECT_EQ(dir.read("BVOWNERS.dat"), recs(12, "pqrs"));
    jf.commit();
    EXPECT_FALSE(jf.in_transaction());
  }
  // The journal stays, cold, for the next command.
  EXPECT_EQ(dir.entries(),
            (std::vector<std::string>{kJournalName, "BVOWNERS.dat", "BVPMSG.dat", "BVTRADER.dat"}));
  EXPECT_FALSE(journal_present());
  EXPECT_EQ(snapshot(), kAfter);
  EXPECT_FALSE(recover_in(dir.path()));
  EXPECT_EQ(snapshot(), kAfter);
}

TEST_F(JournalTest, WritesOutsideATransactionGoStraightThrough) {
  FailingFiles ff(*plain);
  JournaledFiles jf(ff);
  Open o(jf);
  o.traders->write(2, rec(48, 'B').data());
  EXPECT_EQ(dir.read("BVTRADER.dat"), recs(48, "aBc"));
  EXPECT_EQ(ff.log(), std::vector<std::string>{"write BVTRADER.dat"});
  // An empty transaction touches nothing.
  jf.begin();
  std::uint8_t got[48];
  o.traders->read(2, got);
  jf.commit();
  EXPECT_EQ(ff.log(), std::vector<std::string>{"write BVTRADER.dat"});
  EXPECT_FALSE(journal_present());
}

// A node that died in a command leaves its journal; the next command of another node
// rolls it back before it reads anything, though its files were open all along.
TEST_F(JournalTest, BeginRollsBackAJournalLeftByADeadNode) {
  JournaledFiles other(*plain);
  Open theirs(other);
  std::uint8_t got[48];
  theirs.traders->read(2, got);  // cached
  {
    FailingFiles ff(*plain);
    JournaledFiles jf(ff);
    Open o(jf);
    jf.begin();
    o.command();
    ff.fail_at(8, false, true);  // dies at its last data write
    EXPECT_THROW(jf.commit(), platform::FileError);
  }
  ASSERT_TRUE(journal_present());
  other.invalidate_caches();
  other.begin();
  EXPECT_FALSE(journal_present());
  EXPECT_EQ(snapshot(), kBefore);
  theirs.traders->read(2, got);
  EXPECT_EQ(Bytes(got, got + 48), rec(48, 'b'));
  EXPECT_EQ(theirs.owners->records(), 4);
  other.commit();
}

TEST_F(JournalTest, MisuseIsRefused) {
  JournaledFiles jf(*plain);
  EXPECT_THROW(jf.commit(), std::logic_error);
  jf.begin();
  EXPECT_THROW(jf.begin(), std::logic_error);
  auto traders = jf.open_random("BVTRADER.dat", 48);
  EXPECT_THROW(jf.open_random("bvtrader.DAT", 12), platform::FileError);
  jf.rollback();
  jf.rollback();  // none open: nothing
  EXPECT_FALSE(jf.in_transaction());
}

}  // namespace
}  // namespace bv::store
