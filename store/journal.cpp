// The rollback journal and the record cache of the market files.
//
// The journal sits above the files of the directory (FileSystem) and below the record
// channels of the routines: the routines never see it, and it never calls the
// operating system except through the FileSystem it wraps.
//
// Rules (every change to this file keeps them):
//
//  1. During a transaction a written record is held in memory (FileState::pending),
//     where later reads find it. It reaches its file only in flush_pending(), after
//     the journal holds, written and flushed, the file's original size and the
//     original bytes of every record the write overwrites; when the journal file is
//     new, the directory is flushed too, so the journal cannot vanish in a crash.
//  2. A record's original bytes are journaled once per transaction, before its first
//     overwrite. Bytes at or beyond the file's size at the first write of the
//     transaction are not journaled: truncating to the original size removes them.
//  3. The journal holds nothing but originals. Writing them back (last entry first)
//     and truncating each file to its original size gives the files as they were at
//     begin(), however often it is done: recovery is idempotent.
//  4. The journal file "BVJOURNAL" is kept and reused, never removed: a transaction
//     writes its header and first entries over the start of it. It is hot while its
//     first 16 bytes are a whole header (magic, salt, CRC). commit() flushes every
//     data file written in the transaction, then writes one zero byte over the
//     magic: that write is the commit point (one byte cannot be torn). With the
//     journal hot the transaction did not happen, with it cold it did. A last flush
//     of the journal makes the commit durable; commit_unflushed() leaves it to
//     flush_commit(), so that a node can give the market lock back first.
//  5. A hot journal is rolled back before anything reads the files: recover() at
//     start-up, and begin() for one a crashed node left behind. A cold journal is
//     harmless as it stands, and recover() flushes it: a commit whose last flush did
//     not happen (its node gave the lock back first and then died or lost power) is
//     durable before anything writes outside a transaction. Inside one, the next
//     journal's header reaches the disk over the cold one before any data write.
//  6. The header (magic, salt) and every entry carry a CRC-32; an entry's covers the
//     journal's salt too, so bytes of another journal (an earlier, longer one whose
//     tail the reused file still holds) never pass. Recovery applies the entries up
//     to the first torn one and ignores the rest: by rule 1 no data write followed
//     them. A torn header means no data write happened at all: the journal is cold.
//  7. Undoing a transaction (rollback(), recover()) writes the originals back and
//     flushes the files before it makes the journal cold and flushes it, so a crash
//     while undoing is undone again at the next start.
//  8. Outside a transaction a write goes straight to its file (after the last flush
//     of a commit that still owes it).
//  9. The cache holds the file as reads see it: the bytes as written, with the open
//     transaction's held writes over them (a block read in gets them laid over it).
//     Every write updates it; rollback() drops it, since the held writes go; and
//     invalidate drops it, never the pending writes of a transaction. Nothing journals
//     or restores from the cache: originals come from the file itself.
// 10. A span handed out of the cache (RecordFile::span) points into a cached block.
//     The file's generation moves on whenever a cached block is dropped, so a span
//     never serves bytes a read would not give.
// 11. Flushes are fdatasync(): the bytes and the size of a file, which is all that
//     reading it back needs. A one-record command costs three: the journal, the data
//     file, the journal's commit byte.
//
// States of a JournaledFiles and the function behind each transition:
//
//            begin()            write_record()          flush_pending()
//   IDLE ------------> OPEN -----------------> HELD -------------------> JOURNALED
//   ^ ^ ^               |                      |  ^                       |  |  |
//   | | |               |                      |  '---- write_record() ---'  |  |
//   | | '---------------'                      |        (held again)         |  |
//   | |  commit(), rollback(): end_transaction()                             |  |
//   | '----------------------------------------'                             |  |
//   |    rollback(): the held writes are dropped                             |  |
//   +--- commit(): flush each written file, zero the magic (commit point),   |  |
//   |    flush the journal (or flush_commit() later) ------------------------'  |
//   +--- rollback(): recover() on this transaction's journal -------------------'
//   '--- rollback(): recover() <-- FAILED <-- FileError in flush_pending() or commit()
//
//   flush_pending() runs when the held bytes pass spill_bytes and at the start of
//   commit(), which from HELD passes through JOURNALED. From FAILED only rollback()
//   leads on. A JournaledFiles destroyed outside IDLE is a crash: the held writes are
//   lost, the journal stays hot on disk and recover() (or the next begin()) rolls it
//   back.
//
// Journal layout (integers little-endian):
//
//   header, 16 bytes
//     0   8  magic "BVJOURN1" (its first byte zero once the transaction is committed)
//     8   4  salt: a fresh number per transaction
//    12   4  CRC-32 of bytes 0-11
//   entries, one after the other
//     0   1  kind: 'S' original size of a file, 'R' original bytes of a run of records
//     1   1  n: length of the file name, 1 to 255
//     2   2  0
//     4   4  L: bytes of original data ('S': 0)
//     8   8  'S': the file's original size; 'R': byte offset of the data in the file
//    16   n  file name as spelled in the directory
//    16+n L  original data
//    16+n+L  4  CRC-32 of the salt (4 bytes) and entry bytes 0 to 16+n+L-1
//   then, in a reused file, whatever an earlier and longer journal left: entries
//   under another salt, which never pass.
#include "store/journal.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <random>
#include <set>
#include <stdexcept>

namespace bv::platform {

namespace {

constexpr std::size_t kHeaderSize = 16;
constexpr char kMagic[9] = "BVJOURN1";
constexpr std::size_t kEntryFixed = 16;
constexpr std::uint32_t kMaxEntryData = 1u << 24;

constexpr std::array<std::uint32_t, 256> make_crc_table() {
  std::array<std::uint32_t, 256> t{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1u) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t[i] = c;
  }
  return t;
}
constexpr std::array<std::uint32_t, 256> kCrcTable = make_crc_table();

// CRC-32 (the one of zip and PNG), continued from crc.
std::uint32_t crc32(std::uint32_t crc, const std::uint8_t* p, std::size_t n) {
  crc = ~crc;
  for (std::size_t i = 0; i < n; ++i) crc = kCrcTable[(crc ^ p[i]) & 0xFFu] ^ (crc >> 8);
  return ~crc;
}

void put_le(std::vector<std::uint8_t>& out, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
std::uint64_t get_le(const std::uint8_t* p, int bytes) {
  std::uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

std::uint32_t salted_crc(std::uint32_t salt, const std::uint8_t* p, std::size_t n) {
  std::uint8_t s[4];
  for (int i = 0; i < 4; ++i) s[i] = static_cast<std::uint8_t>(salt >> (8 * i));
  return crc32(crc32(0, s, 4), p, n);
}

std::vector<std::uint8_t> header(std::uint32_t salt) {
  std::vector<std::uint8_t> h(kMagic, kMagic + 8);
  put_le(h, salt, 4);
  put_le(h, crc32(0, h.data(), h.size()), 4);
  return h;
}

void append_entry(std::vector<std::uint8_t>& out, std::uint32_t salt, char kind,
                  const std::string& name, std::uint64_t value, const std::uint8_t* data,
                  std::size_t n) {
  if (name.empty() || name.size() > 255)
    throw FileError("cannot journal " + name + ": name of " + std::to_string(name.size()) +
                    " characters");
  std::size_t start = out.size();
  out.push_back(static_cast<std::uint8_t>(kind));
  out.push_back(static_cast<std::uint8_t>(name.size()));
  put_le(out, 0, 2);
  put_le(out, n, 4);
  put_le(out, value, 8);
  out.insert(out.end(), name.begin(), name.end());
  out.insert(out.end(), data, data + n);
  put_le(out, salted_crc(salt, out.data() + start, out.size() - start), 4);
}

// Whether a journal starts with a whole header: then it is hot (rule 4).
bool hot_header(RecordFile& journal) {
  std::uint8_t h[kHeaderSize];
  if (journal.read_at(0, h, kHeaderSize) != kHeaderSize) return false;
  return std::memcmp(h, kMagic, 8) == 0 && get_le(h + 12, 4) == crc32(0, h, 12);
}

// The commit point (rule 4): one byte, so a write of it is whole or not at all.
void make_cold(RecordFile& journal) {
  const std::uint8_t zero = 0;
  journal.write_at(0, &zero, 1);
}

// A journal left longer than this by a large transaction is cut back after its
// commit, so that recovery never reads megabytes of an old one.
constexpr std::uint64_t kKeptJournalBytes = 1u << 20;

struct Entry {
  char kind;
  std::string name;
  std::uint64_t value;  // original size ('S') or offset ('R')
  std::vector<std::uint8_t> data;
};

bool safe_name(const std::string& name) {
  return name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

// The intact entries of a journal; std::nullopt when its header is torn.
std::optional<std::vector<Entry>> parse(const std::vector<std::uint8_t>& j) {
  if (j.size() < kHeaderSize || std::memcmp(j.data(), kMagic, 8) != 0 ||
      get_le(j.data() + 12, 4) != crc32(0, j.data(), 12))
    return std::nullopt;
  const auto salt = static_cast<std::uint32_t>(get_le(j.data() + 8, 4));
  std::vector<Entry> entries;
  std::size_t at = kHeaderSize;
  while (j.size() - at >= kEntryFixed + 4) {
    const std::uint8_t* p = j.data() + at;
    char kind = static_cast<char>(p[0]);
    std::size_t n = p[1];
    auto len = static_cast<std::uint32_t>(get_le(p + 4, 4));
    if ((kind != 'S' && kind != 'R') || n == 0 || len > kMaxEntryData || (kind == 'S' && len != 0))
      break;
    std::size_t total = kEntryFixed + n + len + 4;
    if (j.size() - at < total) break;
    if (get_le(p + total - 4, 4) != salted_crc(salt, p, total - 4)) break;
    Entry e{kind, std::string(reinterpret_cast<const char*>(p + kEntryFixed), n), get_le(p + 8, 8),
            std::vector<std::uint8_t>(p + kEntryFixed + n, p + kEntryFixed + n + len)};
    if (!safe_name(e.name)) break;
    entries.push_back(std::move(e));
    at += total;
  }
  return entries;
}

std::vector<std::uint8_t> read_all(RecordFile& f) {
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(f.size()));
  std::size_t got = 0;
  while (got < bytes.size()) {
    std::size_t n = f.read_at(got, bytes.data() + got, bytes.size() - got);
    if (n == 0) break;
    got += n;
  }
  bytes.resize(got);
  return bytes;
}

// Spare block buffers kept at most (4 MiB of 64 KiB blocks).
constexpr std::size_t kMaxSpareBlocks = 64;

std::string base_name(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::uint32_t fresh_salt() {
  std::uint64_t t =
      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  std::uint32_t r = 0;
  try {
    r = std::random_device{}();
  } catch (const std::exception&) {
    // No entropy source: time and process still tell two journals apart.
  }
  return r ^ static_cast<std::uint32_t>(t) ^ static_cast<std::uint32_t>(t >> 32) ^
         static_cast<std::uint32_t>(::getpid()) * 2654435761u;
}

}  // namespace

// One file as this program holds it: the file below, its clean cache and its share
// of the open transaction. Shared by every handle of the file.
struct JournaledFiles::FileState {
  std::string name;  // as spelled in the directory
  std::unique_ptr<RecordFile> file;
  std::size_t len = 0;

  // Clean cache.
  struct Block {
    std::uint64_t index;
    std::unique_ptr<std::uint8_t[]> bytes;  // block_size bytes, zeros beyond valid
    std::size_t valid;                      // bytes of the file in the block
    std::uint64_t used;
  };
  std::optional<std::uint64_t> size;
  std::vector<Block> blocks;
  std::uint64_t uses = 0;
  // Moves on whenever a span of the cache may no longer match what reads give (rule 10).
  std::uint64_t generation = 0;

  // The open transaction.
  bool touched = false;
  std::uint64_t original_size = 0;
  bool size_journaled = false;
  bool written = false;
  std::map<long, std::vector<std::uint8_t>> pending;
  std::set<long> journaled;

  // Block buffers dropped from any file's cache, kept for the next blocks read in: a
  // re-read after another node's writes then lands in memory already mapped, not in
  // fresh pages the system must fault in one by one. Owned by the JournaledFiles.
  std::vector<std::unique_ptr<std::uint8_t[]>>* spare = nullptr;

  void drop_block(std::vector<Block>::iterator it) {
    if (spare != nullptr && spare->size() < kMaxSpareBlocks) spare->push_back(std::move(it->bytes));
    blocks.erase(it);
  }
  void drop_clean() {
    while (!blocks.empty()) drop_block(blocks.end() - 1);
    size.reset();
    ++generation;
  }
};

class JournaledFiles::Handle : public RecordFile {
 public:
  Handle(JournaledFiles& owner, std::shared_ptr<FileState> state)
      : owner_(owner), state_(std::move(state)) {}

  void read(long record, std::uint8_t* buffer) override {
    owner_.read_record(*state_, record, buffer);
  }
  void write(long record, const std::uint8_t* buffer) override {
    owner_.write_record(state_, record, buffer);
  }
  long records() override { return static_cast<long>(owner_.current_size(*state_) / state_->len); }
  std::size_t record_length() const override { return state_->len; }
  const std::string& path() const override { return state_->file->path(); }
  // Inside a transaction the commit makes the writes durable.
  void sync() override {
    if (!owner_.in_transaction()) state_->file->sync();
  }
  std::uint64_t size() override { return owner_.current_size(*state_); }
  void invalidate() override { state_->drop_clean(); }
  RecordSpan span(long record) override { return owner_.span_of(*state_, record); }

 private:
  JournaledFiles& owner_;
  std::shared_ptr<FileState> state_;
};

JournaledFiles::JournaledFiles(std::unique_ptr<FileSystem> inner, JournalOptions options)
    : owned_(std::move(inner)), inner_(*owned_), opt_(options) {}

JournaledFiles::JournaledFiles(FileSystem& inner, JournalOptions options)
    : inner_(inner), opt_(options) {}

JournaledFiles::~JournaledFiles() {
  // A commit's last flush still owed is made (an open transaction is a crash and
  // sends nothing more).
  try {
    flush_commit();
  } catch (const FileError&) {
  }
}

// ---- transactions ----

bool JournaledFiles::begin() {
  if (active_) throw std::logic_error("a transaction is already open on the market files");
  // Every node writes the journal under this exact name; the search in any letter
  // case (for a market copied by a tool that changed it) is recover()'s at start-up.
  flush_commit();
  bool undone = false;
  if (inner_.exists_as_spelled(kJournalName)) {
    undone = recover_journal(inner_, false);
    if (undone) invalidate_caches();
  }
  active_ = true;
  failed_ = false;
  changed_ = false;
  salted_ = false;  // a salt is drawn only for a transaction that journals something
  return undone;
}

void JournaledFiles::commit() {
  commit_unflushed();
  flush_commit();
}

void JournaledFiles::commit_unflushed() {
  if (!active_) throw std::logic_error("commit without an open transaction");
  if (failed_) throw FileError("cannot commit: a write of this command failed; roll it back");
  try {
    flush_pending();
    for (const auto& f : touched_)
      if (f->written) f->file->sync();
    if (journal_) make_cold(*journal_);  // the commit point
  } catch (...) {
    failed_ = true;
    throw;
  }
  const bool long_journal = journal_end_ > kKeptJournalBytes;
  unflushed_ = std::move(journal_);
  end_transaction();
  // Committed; a failure here only leaves the journal longer than it need be.
  if (unflushed_ && long_journal) unflushed_->truncate(0);
}

void JournaledFiles::flush_commit() {
  if (!unflushed_) return;
  std::unique_ptr<RecordFile> journal = std::move(unflushed_);
  journal->sync();
}

void JournaledFiles::rollback() {
  if (!active_) return;
  for (const auto& f : touched_) f->pending.clear();
  journal_.reset();
  try {
    recover_journal(inner_, false);
  } catch (...) {
    end_transaction();
    invalidate_caches();
    throw;
  }
  end_transaction();
  invalidate_caches();
}

void JournaledFiles::end_transaction() {
  for (const auto& f : touched_) {
    f->touched = false;
    f->original_size = 0;
    f->size_journaled = false;
    f->written = false;
    f->pending.clear();
    f->journaled.clear();
  }
  touched_.clear();
  pending_bytes_ = 0;
  journal_.reset();
  journal_end_ = 0;
  active_ = false;
  failed_ = false;
}

void JournaledFiles::write_record(const std::shared_ptr<FileState>& fp, long record,
                                  const std::uint8_t* buffer) {
  FileState& f = *fp;
  if (record < 1)
    throw FileError("record " + std::to_string(record) + " of " + f.file->path() +
                    " does not exist (records count from 1)");
  const std::uint64_t at = static_cast<std::uint64_t>(record - 1) * f.len;
  changed_ = true;
  if (!active_) {
    flush_commit();  // rule 8
    f.file->write(record, buffer);
    update_clean(f, at, buffer, f.len);
    return;
  }
  if (failed_) throw FileError("a write of this command failed; it must be rolled back");
  if (!f.touched) {
    f.touched = true;
    f.original_size = f.file->size();
    f.size = f.original_size;
    touched_.push_back(fp);
  }
  auto [slot, added] = f.pending.try_emplace(record);
  slot->second.assign(buffer, buffer + f.len);
  update_clean(f, at, buffer, f.len);  // rule 9
  if (added) pending_bytes_ += f.len;
  if (pending_bytes_ > opt_.spill_bytes) {
    try {
      flush_pending();
    } catch (...) {
      failed_ = true;
      throw;
    }
  }
}

void JournaledFiles::read_record(FileState& f, long record, std::uint8_t* buffer) {
  if (record < 1)
    throw FileError("record " + std::to_string(record) + " of " + f.file->path() +
                    " does not exist (records count from 1)");
  if (active_) {
    auto it = f.pending.find(record);
    if (it != f.pending.end()) {
      std::memcpy(buffer, it->second.data(), f.len);
      return;
    }
  }
  read_clean(f, static_cast<std::uint64_t>(record - 1) * f.len, buffer, f.len);
}

std::uint64_t JournaledFiles::current_size(FileState& f) {
  std::uint64_t size = clean_size(f);
  if (active_ && !f.pending.empty())
    size = std::max<std::uint64_t>(size,
                                   static_cast<std::uint64_t>(f.pending.rbegin()->first) * f.len);
  return size;
}

// Rule 1: the journal first, then the held records.
// Consecutive records travel together: their originals are read and journaled as
// one run, and the held bytes of a run of records go out in one write, so a command
// that rewrites a whole file costs a few system calls, not two a record.
void JournaledFiles::flush_pending() {
  if (pending_bytes_ == 0) return;  // nothing held: nothing to journal or write
  if (!salted_) {
    salt_ = fresh_salt();
    salted_ = true;
  }
  std::vector<std::uint8_t> entries;
  std::vector<std::uint8_t> run;
  for (const auto& fp : touched_) {
    FileState& f = *fp;
    if (f.pending.empty()) continue;
    if (!f.size_journaled) {
      append_entry(entries, salt_, 'S', f.name, f.original_size, nullptr, 0);
      f.size_journaled = true;
    }
    // Records that need their originals: inside the original size, not yet journaled.
    auto needs = [&](long record) {
      return static_cast<std::uint64_t>(record - 1) * f.len < f.original_size &&
             f.journaled.count(record) == 0;
    };
    for (auto it = f.pending.begin(); it != f.pending.end();) {
      if (!needs(it->first)) {
        ++it;
        continue;
      }
      const long first = it->first;
      long last = first;
      // A run stays within what one entry may hold, or recovery would take it as torn.
      const long most = std::max<long>(1, static_cast<long>(kMaxEntryData / f.len));
      for (++it; it != f.pending.end() && it->first == last + 1 && needs(it->first) &&
                 last - first + 1 < most;
           ++it)
        last = it->first;
      const std::uint64_t at = static_cast<std::uint64_t>(first - 1) * f.len;
      // Straight from the file, not the cache: the journal must hold what is on disk.
      run.resize(static_cast<std::size_t>(std::min<std::uint64_t>(
          static_cast<std::uint64_t>(last - first + 1) * f.len, f.original_size - at)));
      run.resize(f.file->read_at(at, run.data(), run.size()));
      append_entry(entries, salt_, 'R', f.name, at, run.data(), run.size());
      for (long r = first; r <= last; ++r) f.journaled.insert(r);
    }
  }
  if (!entries.empty()) write_journal(entries);
  for (const auto& fp : touched_) {
    FileState& f = *fp;
    while (!f.pending.empty()) {
      auto it = f.pending.begin();
      const long first = it->first;
      long last = first;
      run.assign(it->second.begin(), it->second.end());
      for (++it; it != f.pending.end() && it->first == last + 1; ++it) {
        run.insert(run.end(), it->second.begin(), it->second.end());
        last = it->first;
      }
      const std::uint64_t at = static_cast<std::uint64_t>(first - 1) * f.len;
      f.file->write_at(at, run.data(), run.size());
      f.written = true;
      update_clean(f, at, run.data(), run.size());
      f.pending.erase(f.pending.begin(), it);
      pending_bytes_ -= run.size();
    }
  }
}

void JournaledFiles::write_journal(const std::vector<std::uint8_t>& entries) {
  if (!journal_) {
    // The kept journal is written over from its start (rule 4); only a new one needs
    // its directory entry flushed.
    const bool fresh = !inner_.exists_as_spelled(kJournalName);
    journal_ = inner_.open_random(kJournalName, 1);
    std::vector<std::uint8_t> first = header(salt_);
    first.insert(first.end(), entries.begin(), entries.end());
    journal_->write_at(0, first.data(), first.size());
    journal_->sync();
    if (fresh) inner_.sync_directory();
    journal_end_ = first.size();
    return;
  }
  journal_->write_at(journal_end_, entries.data(), entries.size());
  journal_->sync();
  journal_end_ += entries.size();
}

// ---- recovery ----

bool JournaledFiles::recover(const std::string& dir) {
  auto files = make_directory_files(dir);
  return recover(*files);
}

bool JournaledFiles::recover(FileSystem& files) {
  return recover_journal(files, true);
}

bool JournaledFiles::hot(FileSystem& files) {
  if (!files.exists(kJournalName)) return false;
  auto journal = files.open_random(kJournalName, 1);
  return hot_header(*journal);
}

bool JournaledFiles::recover_journal(FileSystem& files, bool flush_cold) {
  if (!files.exists(kJournalName)) return false;
  auto journal = files.open_random(kJournalName, 1);
  if (!hot_header(*journal)) {
    // Rule 5: a commit's last flush may still be owed.
    if (flush_cold) journal->sync();
    return false;
  }
  std::optional<std::vector<Entry>> entries = parse(read_all(*journal));
  if (entries) {
    struct Target {
      std::string name;
      std::unique_ptr<RecordFile> file;
      std::optional<std::uint64_t> original_size;
    };
    std::vector<Target> targets;
    auto target = [&](const std::string& name) -> Target& {
      for (Target& t : targets)
        if (t.name == name) return t;
      targets.push_back({name, files.open_random(name, 1), std::nullopt});
      return targets.back();
    };
    for (auto it = entries->rbegin(); it != entries->rend(); ++it) {
      Target& t = target(it->name);
      if (it->kind == 'R')
        t.file->write_at(it->value, it->data.data(), it->data.size());
      else
        t.original_size = it->value;
    }
    for (Target& t : targets) {
      if (t.original_size && t.file->size() > *t.original_size) t.file->truncate(*t.original_size);
      t.file->sync();
    }
  }
  make_cold(*journal);
  journal->sync();
  return entries && !entries->empty();
}

// ---- the clean cache ----

std::uint64_t JournaledFiles::clean_size(FileState& f) {
  if (!f.size) f.size = f.file->size();
  return *f.size;
}

void JournaledFiles::read_clean(FileState& f, std::uint64_t at, std::uint8_t* out, std::size_t n) {
  std::memset(out, 0, n);
  const std::uint64_t size = clean_size(f);
  if (at >= size) return;
  const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(n, size - at));
  const std::size_t bs = opt_.block_size;
  std::size_t done = 0;
  while (done < want) {
    const std::uint64_t pos = at + done;
    const std::uint64_t index = pos / bs;
    auto it = std::find_if(f.blocks.begin(), f.blocks.end(),
                           [&](const FileState::Block& b) { return b.index == index; });
    if (it == f.blocks.end()) {
      if (f.blocks.size() >= std::max<std::size_t>(opt_.max_blocks, 1)) {
        it = std::min_element(
            f.blocks.begin(), f.blocks.end(),
            [](const FileState::Block& a, const FileState::Block& b) { return a.used < b.used; });
        f.drop_block(it);
        ++f.generation;
      }
      FileState::Block b{index, nullptr, 0, 0};
      if (!spare_.empty()) {
        b.bytes = std::move(spare_.back());
        spare_.pop_back();
      } else {
        b.bytes = std::make_unique_for_overwrite<std::uint8_t[]>(bs);
      }
      b.valid = f.file->read_at(index * bs, b.bytes.get(), bs);
      std::memset(b.bytes.get() + b.valid, 0, bs - b.valid);
      if (active_) lay_pending(f, b.index, b.bytes.get(), b.valid);
      f.blocks.push_back(std::move(b));
      it = f.blocks.end() - 1;
    }
    it->used = ++f.uses;
    const std::size_t in_block = static_cast<std::size_t>(pos - index * bs);
    const std::size_t take = std::min(want - done, bs - in_block);
    std::memcpy(out + done, it->bytes.get() + in_block, take);
    done += take;
  }
}

void JournaledFiles::update_clean(FileState& f, std::uint64_t at, const std::uint8_t* data,
                                  std::size_t n) {
  const std::size_t bs = opt_.block_size;
  for (FileState::Block& b : f.blocks) {
    const std::uint64_t start = b.index * bs;
    const std::uint64_t lo = std::max(start, at);
    const std::uint64_t hi = std::min(start + bs, at + n);
    if (lo >= hi) continue;
    std::memcpy(b.bytes.get() + (lo - start), data + (lo - at), static_cast<std::size_t>(hi - lo));
    b.valid = std::max(b.valid, static_cast<std::size_t>(hi - start));
  }
  if (f.size) f.size = std::max(*f.size, at + n);
}

// The held writes of the open transaction over a block just read in (rule 9).
void JournaledFiles::lay_pending(FileState& f, std::uint64_t block, std::uint8_t* bytes,
                                 std::size_t& valid) {
  const std::uint64_t bs = opt_.block_size;
  const std::uint64_t start = block * bs;
  // The held records that reach into the block: from the one holding its first byte.
  auto it = f.pending.lower_bound(static_cast<long>(start / f.len) + 1);
  for (; it != f.pending.end(); ++it) {
    const std::uint64_t at = static_cast<std::uint64_t>(it->first - 1) * f.len;
    if (at >= start + bs) break;
    const std::uint64_t lo = std::max(start, at);
    const std::uint64_t hi = std::min(start + bs, at + f.len);
    std::memcpy(bytes + (lo - start), it->second.data() + (lo - at),
                static_cast<std::size_t>(hi - lo));
    valid = std::max(valid, static_cast<std::size_t>(hi - start));
  }
}

RecordSpan JournaledFiles::span_of(FileState& f, long record) {
  if (record < 1) return {};
  const std::uint64_t len = f.len;
  const std::uint64_t at = static_cast<std::uint64_t>(record - 1) * len;
  const std::uint64_t size = clean_size(f);
  if (at + len > size) return {};
  const std::uint64_t bs = opt_.block_size;
  const std::uint64_t index = at / bs;
  auto it = std::find_if(f.blocks.begin(), f.blocks.end(),
                         [&](const FileState::Block& b) { return b.index == index; });
  if (it == f.blocks.end()) return {};
  // The records wholly inside the block's bytes of the file.
  const std::uint64_t start = index * bs;
  const std::uint64_t stop = std::min<std::uint64_t>(start + it->valid, size);
  long first = static_cast<long>((start + len - 1) / len) + 1;
  long end = static_cast<long>(stop / len) + 1;
  if (record < first || record >= end) return {};
  const std::uint64_t offset = static_cast<std::uint64_t>(first - 1) * len - start;
  return {it->bytes.get() + offset, first, end, &f.generation, f.generation};
}

// ---- the file system ----

std::unique_ptr<RecordFile> JournaledFiles::open_random(const std::string& name,
                                                        std::size_t record_length) {
  if (record_length == 0) throw FileError("cannot open " + name + " with records of 0 bytes");
  std::shared_ptr<FileState> state;
  if (auto as = opened_as_.find(name); as != opened_as_.end()) {
    if (auto known = states_.find(as->second); known != states_.end()) state = known->second;
  }
  if (!state) {
    if (auto known = states_.find(base_name(inner_.resolve(name))); known != states_.end())
      state = known->second;
  }
  if (state) {
    if (state->len != record_length)
      throw FileError("cannot open " + state->file->path() + " with records of " +
                      std::to_string(record_length) + " bytes: it is open with " +
                      std::to_string(state->len));
    // The cache stays: it holds the file as this program last saw it, and what
    // others write is brought in by invalidate_caches().
    opened_as_[name] = state->name;
    return std::make_unique<Handle>(*this, state);
  }
  state = std::make_shared<FileState>();
  state->file = inner_.open_random(name, record_length);
  state->name = base_name(state->file->path());
  state->len = record_length;
  state->spare = &spare_;
  states_[state->name] = state;
  opened_as_[name] = state->name;
  return std::make_unique<Handle>(*this, state);
}

std::optional<std::vector<std::string>> JournaledFiles::read_lines(const std::string& name) {
  return inner_.read_lines(name);
}
std::string JournaledFiles::resolve(const std::string& name) {
  return inner_.resolve(name);
}
bool JournaledFiles::exists(const std::string& name) {
  return inner_.exists(name);
}
void JournaledFiles::remove(const std::string& name) {
  // The file goes, and with it the state kept open for it.
  const std::string key = base_name(inner_.resolve(name));
  inner_.remove(name);
  states_.erase(key);
  for (auto it = opened_as_.begin(); it != opened_as_.end();)
    it = it->second == key ? opened_as_.erase(it) : std::next(it);
}
void JournaledFiles::sync_directory() {
  inner_.sync_directory();
}

void JournaledFiles::invalidate_caches() {
  for (auto& [name, state] : states_) state->drop_clean();
}

}  // namespace bv::platform
