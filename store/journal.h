// All-or-nothing commands over the market files, and a read cache for their scans.
//
// JournaledFiles wraps the directory's FileSystem. The routines keep reading and
// writing records as before; between begin() and commit() their writes are held and
// then made durable together, guarded by a rollback journal "BVJOURNAL" in the market
// directory (kept and reused from one transaction to the next), so that a crash, a failed write or
// a killed node leaves every file as it was before the command or as it is after it, never
// half-way. Outside a transaction writes go straight to the files.
//
// Every file opened through it is read through a small cache of 64 KiB blocks
// (store/block_cache.h: one read per block, not per record); writes update the
// cached copy. Other nodes write the same files, so the host drops the caches with
// invalidate_caches() under the market lock whenever the lock file's change stamp
// shows that another node may have written since (store/market_lock.h,
// store/market_access.h). The cached blocks are handed out as record spans
// (platform/files.h), so a scan copies its records straight out of them.
//
// The rules the journal keeps are listed at the top of journal.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/files.h"
#include "store/block_cache.h"

namespace bv::store {

inline constexpr const char* kJournalName = "BVJOURNAL";

struct JournalOptions {
  std::size_t block_size = 64 * 1024;  // bytes one read brings into the cache
  std::size_t max_blocks = 64;         // blocks cached per file (4 MiB: any market file whole)
  // Written records held in memory before they go to the files ahead of the commit
  // (behind a journal entry, as at the commit).
  std::size_t spill_bytes = 1024 * 1024;
};

class JournaledFiles : public platform::FileSystem {
 public:
  explicit JournaledFiles(std::unique_ptr<platform::FileSystem> inner, JournalOptions options = {});
  // Wraps files the caller keeps (tests put a failing layer there).
  explicit JournaledFiles(platform::FileSystem& inner, JournalOptions options = {});
  // Destroying an open transaction is a crash: nothing more reaches the disk, the
  // journal (if any) stays for recover().
  ~JournaledFiles() override;
  JournaledFiles(const JournaledFiles&) = delete;
  JournaledFiles& operator=(const JournaledFiles&) = delete;

  // Opens a transaction. A journal left in the directory by a node that died in a
  // command is rolled back first (and the caches dropped): then true. The journal's
  // descriptor is kept from one look to the next. `unchanged` is the caller's word
  // that no node has written a journal since this object last found it cold (the
  // market's change stamp stands where it stood then): its header is read again
  // through the kept descriptor. Without it the journal is looked up by its name
  // anew, as one removed or replaced meanwhile may have been.
  bool begin(bool unchanged = false);
  // Runs once a transaction, before its journal is first written (a spill of held
  // records or the commit) and so before any of its writes reaches a file. The
  // market's access moves the change stamp on there. An exception from it fails the
  // write that needed the journal.
  void before_journal(std::function<void()> hook) { before_journal_ = std::move(hook); }
  // Makes every write since begin() durable: journal, data, every data file flushed
  // (side by side), then the journal made cold. Once the files are flushed the
  // transaction stands, since recovery finds its every write in place. The flush of
  // the cold journal is owed until flush_commit(), a write outside a transaction or
  // destruction; the next transaction's journal, flushed over it, settles it too. On
  // a FileError the transaction stays open and only rollback() is allowed; a FileError
  // with the transaction closed came after the commit (the transaction stands).
  void commit();
  void flush_commit();
  // Undoes every write since begin() and closes the transaction; nothing when none
  // is open. Should the restoring itself fail, the journal stays on disk and the next
  // begin() or recover() completes it.
  void rollback();
  bool in_transaction() const { return active_; }
  // Whether the open (or last) transaction wrote a record, or a write went straight
  // to a file since the last begin().
  bool changed() const { return changed_; }

  // Settles a hot journal found in dir (under the market lock, before anything reads
  // the files): rolled back, or kept when its transaction is whole in the files (its
  // node died after its last data write). True when the files changed or were
  // confirmed. Idempotent. A cold journal is flushed (a commit's flush may be owed).
  static bool recover(platform::FileSystem& files);
  // Whether the directory holds a hot journal: one that recover() would settle.
  static bool hot(platform::FileSystem& files);

  // Record files share one cache and one share of the transaction per file: opening
  // a file opened before (in any letter case) gives another view of the same state,
  // which stays open until the file is removed through remove() or this object goes.
  std::unique_ptr<platform::RecordFile> open_random(const std::string& name,
                                                    std::size_t record_length) override;
  std::optional<std::vector<std::string>> read_lines(const std::string& name) override;
  std::string resolve(const std::string& name) override;
  bool exists(const std::string& name) override;
  void remove(const std::string& name) override;
  void sync_directory() override;
  void invalidate_caches() override;
  // Whole files are no part of a transaction: they pass to the files below.
  bool directory_exists() override { return inner_.directory_exists(); }
  std::vector<std::string> list() override { return inner_.list(); }
  std::optional<std::uint64_t> file_size(const std::string& name) override {
    return inner_.file_size(name);
  }
  std::string read_file(const std::string& name, std::uint64_t at, std::size_t max) override {
    return inner_.read_file(name, at, max);
  }
  void write_file(const std::string& name, const std::string& bytes) override {
    inner_.write_file(name, bytes);
  }

 private:
  struct FileState;
  class Handle;
  void read_record(FileState& f, long record, std::uint8_t* buffer);
  void write_record(const std::shared_ptr<FileState>& f, long record, const std::uint8_t* buffer);
  // RecordFile::write_parts inside a transaction; false when the records must be
  // written one by one.
  bool write_parts(const std::shared_ptr<FileState>& f, long first, long count, std::size_t offset,
                   const std::uint8_t* bytes, std::size_t n);
  // The first write of the transaction to a file notes its size.
  void touch(const std::shared_ptr<FileState>& f);
  // bytes more held: past spill_bytes the held records go to the files.
  void held_more(std::size_t bytes);
  std::uint64_t current_size(FileState& f);
  void flush_pending(bool last = false);
  std::vector<std::uint8_t> checks_of_files();
  void write_journal(const std::vector<std::uint8_t>& entries);
  void end_transaction();
  bool journal_hot(bool unchanged);
  // may_stand: a journal whose transaction is whole in the files is kept (not for
  // rollback(), which undoes its own).
  static bool recover_journal(platform::FileSystem& files, bool may_stand, bool flush_cold);

  // The open transaction's held records over a block of f's cache just read in, whose
  // bytes start at byte start of the file.
  void lay_pending(FileState& f, std::uint64_t start, std::uint8_t* bytes, std::size_t& valid);

  std::unique_ptr<platform::FileSystem> owned_;
  platform::FileSystem& inner_;
  JournalOptions opt_;
  // Every file opened, by its name in the directory, kept open with its cache for the
  // life of this object: a file that channel 6 opens anew at every call is neither
  // looked up nor read in again. opened_as_ maps each name asked for to that key.
  std::map<std::string, std::shared_ptr<FileState>> states_;
  std::map<std::string, std::string> opened_as_;
  SpareBlocks spare_;  // block buffers to reuse, shared by the files' caches

  bool active_ = false;
  bool failed_ = false;   // a write of the open transaction failed: rollback() only
  bool changed_ = false;  // a record was written since begin()
  std::uint32_t salt_ = 0;
  bool salted_ = false;                              // salt_ drawn for the open transaction
  std::vector<std::shared_ptr<FileState>> touched_;  // files written, in order of first write
  std::size_t pending_bytes_ = 0;
  std::unique_ptr<platform::RecordFile> journal_;
  std::unique_ptr<platform::RecordFile> unflushed_;  // a committed journal owing its last flush
  std::unique_ptr<platform::RecordFile> looked_at_;  // the journal as begin() last found it
  std::function<void()> before_journal_;
  std::uint64_t journal_end_ = 0;
};

}  // namespace bv::store
