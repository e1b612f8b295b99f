// The rollback journal of the market files: the commit protocol and recovery. Each
// file's read cache is a BlockCache (store/block_cache.h) that the journal keeps in
// step with the open transaction (rules 9 and 10).
//
// The journal sits above the files of the directory (FileSystem) and below the record
// channels of the routines: the routines never see it, and it never calls the
// operating system except through the FileSystem it wraps.
//
// Rules (every change to this file keeps them):
//
//  1. During a transaction a written record is held in memory (FileState::held, its
//     bytes in the file's arena), where later reads find it. It reaches its file only
//     in flush_pending(), after the journal holds, written and flushed, the file's
//     original size and the original bytes of every record the write overwrites; when
//     the journal file is new, the directory is flushed too, so the journal cannot
//     vanish in a crash.
//  2. A record's original bytes are journaled once per transaction, before its first
//     overwrite. Bytes at or beyond the file's size at the first write of the
//     transaction are not journaled: truncating to the original size removes them.
//  3. The journal holds nothing but originals. Writing them back (last entry first)
//     and truncating each file to its original size gives the files as they were at
//     begin(), however often it is done: recovery is idempotent.
//  4. The journal file "BVJOURNAL" is kept and reused, never removed: a transaction
//     writes its header and first entries over the start of it. It is hot while its
//     first 16 bytes are a whole header (magic, salt, CRC). The last flush of a
//     transaction's records, at commit(), puts in front of its entries an end entry
//     (where the transaction's entries end) and a check entry for every file it
//     writes (the file's size after it and a 64-bit check of each run of records it
//     writes, as they will stand). commit() then flushes every data file written, side
//     by side, and at that moment the transaction stands: a hot journal whose entries
//     are intact up to its end entry and whose every check holds in the files is done
//     in place, and recovery keeps it (flushing the files, then making the journal
//     cold) instead of rolling it back. A hot journal without an intact end, or whose
//     checks fail, did not commit and is rolled back. commit() finally writes one zero
//     byte over the magic (one byte cannot be torn), so that nothing need read the
//     checks again; the flush of that byte is owed, not waited for (rule 5).
//  5. A hot journal is settled (rule 4) before anything reads the files: recover() at
//     start-up, and begin() for one a crashed node left behind. A cold journal is
//     harmless as it stands. Its flush may be owed, and the journal hot on disk:
//     harmless too while the files hold what its checks say, that is until the next
//     write of any of them. Inside a transaction the next journal's header reaches the
//     disk over it before any data write; outside one, a write first pays the flush
//     this program owes, and recover() (which hold() runs before the writes of the
//     offline tools) flushes a cold journal whoever owes it.
//  6. The header (magic, salt) and every entry carry a CRC-32; an entry's covers the
//     journal's salt too, so bytes of another journal (an earlier, longer one whose
//     tail the reused file still holds) never pass. Recovery applies the entries up
//     to the first torn one and ignores the rest: by rule 1 no data write followed
//     them. A torn header means no data write happened at all: the journal is cold.
//     The end entry and the checks are not undone; a rollback writes originals only.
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
//     reading it back needs. A command waits for two, one after the other: the
//     journal, then its data files together (one flush each, side by side).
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
//   +--- commit(): last entries with the end and checks, flush the written   |  |
//   |    files together (it stands), zero the magic (flush owed) -------------'  |
//   +--- rollback(): recover() on this transaction's journal -------------------'
//   '--- rollback(): recover() <-- FAILED <-- FileError in flush_pending() or commit()
//
//   flush_pending() runs when the held bytes pass spill_bytes and at the start of
//   commit(), which from HELD passes through JOURNALED. From FAILED only rollback()
//   leads on. A JournaledFiles destroyed outside IDLE is a crash: the held writes are
//   lost, the journal stays hot on disk and recover() (or the next begin()) settles
//   it (rule 4).
//
// Journal layout (integers little-endian):
//
//   header, 16 bytes
//     0   8  magic "BVJOURN1" (its first byte zero once the transaction is committed)
//     8   4  salt: a fresh number per transaction
//    12   4  CRC-32 of bytes 0-11
//   entries, one after the other
//     0   1  kind: 'S' original size of a file, 'R' original bytes of a run of records,
//              'E' end of the transaction's entries, 'C' checks of a file's new bytes
//     1   1  n: length of the file name, 1 to 255
//     2   2  0
//     4   4  L: bytes of original data ('S': 0)
//     8   8  'S': the file's original size; 'R': byte offset of the data in the file;
//              'E': byte offset in the journal where its last entry ends; 'C': the
//              file's size after the transaction
//    16   n  file name as spelled in the directory ('E': "BVJOURNAL")
//    16+n L  'R': original data; 'C': 24 bytes a run of records written, the byte
//              offset (8), the length (8) and the check of the new bytes (8, see
//              check_of); 'S', 'E': none
//    16+n+L  4  CRC-32 of the salt (4 bytes) and entry bytes 0 to 16+n+L-1
//   then, in a reused file, whatever an earlier and longer journal left: entries
//   under another salt, which never pass.
#include "store/journal.h"

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cstring>
#include <new>
#include <random>
#include <stdexcept>

namespace bv::store {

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
    throw platform::FileError("cannot journal " + name + ": name of " +
                              std::to_string(name.size()) + " characters");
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

// The check of a run of new bytes (rule 4): 64 bits, mixed in eight bytes at a time.
// Every step is one-to-one in the running value, so runs that differ in one word
// always differ; beyond that two runs agree by chance about once in 2^64.
std::uint64_t check_of(const std::uint8_t* p, std::size_t n) {
  std::uint64_t h = 0x243F6A8885A308D3u;
  auto mix = [&h](std::uint64_t w) {
    h ^= w;
    h *= 0x9E3779B97F4A7C15u;
    h ^= h >> 32;
  };
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, p + i, 8);
    if constexpr (std::endian::native == std::endian::big) w = get_le(p + i, 8);
    mix(w);
  }
  mix(get_le(p + i, static_cast<int>(n - i)));
  mix(n);
  return h;
}

// A check entry's data: one item a run of records the transaction wrote.
constexpr std::size_t kCheckItem = 24;  // offset 8, length 8, check 8

// Whether a journal starts with a whole header: then it is hot (rule 4).
bool hot_header(platform::RecordFile& journal) {
  std::uint8_t h[kHeaderSize];
  if (journal.read_at(0, h, kHeaderSize) != kHeaderSize) return false;
  return std::memcmp(h, kMagic, 8) == 0 && get_le(h + 12, 4) == crc32(0, h, 12);
}

// The cold mark (rule 4): one byte, so a write of it is whole or not at all.
void make_cold(platform::RecordFile& journal) {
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

// The intact entries of a journal; std::nullopt when its header is torn. *end is
// set to the byte where the intact entries end.
std::optional<std::vector<Entry>> parse(const std::vector<std::uint8_t>& j, std::size_t* end) {
  *end = 0;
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
    const bool sized = kind == 'R' || (kind == 'C' && len % kCheckItem == 0) ||
                       ((kind == 'S' || kind == 'E') && len == 0);
    if (!sized || n == 0 || len > kMaxEntryData) break;
    std::size_t total = kEntryFixed + n + len + 4;
    if (j.size() - at < total) break;
    if (get_le(p + total - 4, 4) != salted_crc(salt, p, total - 4)) break;
    Entry e{kind, std::string(reinterpret_cast<const char*>(p + kEntryFixed), n), get_le(p + 8, 8),
            std::vector<std::uint8_t>(p + kEntryFixed + n, p + kEntryFixed + n + len)};
    if (!safe_name(e.name)) break;
    entries.push_back(std::move(e));
    at += total;
  }
  *end = at;
  return entries;
}

// Whether the journal's transaction is done in the files (rule 4): its end entry
// says where its entries end, they are intact that far, and every file it wrote
// holds its new size and bytes.
bool done_in_files(const std::vector<Entry>& entries, std::size_t end,
                   platform::FileSystem& files) {
  auto stop =
      std::find_if(entries.begin(), entries.end(), [](const Entry& e) { return e.kind == 'E'; });
  if (stop == entries.end() || stop->value != end) return false;
  std::vector<std::uint8_t> bytes;
  for (const Entry& e : entries) {
    if (e.kind != 'C') continue;
    auto file = files.open_random(e.name, 1);
    if (file->size() != e.value) return false;
    for (std::size_t at = 0; at < e.data.size(); at += kCheckItem) {
      const std::uint64_t offset = get_le(e.data.data() + at, 8);
      const std::uint64_t length = get_le(e.data.data() + at + 8, 8);
      if (length > e.value || offset > e.value - length) return false;
      bytes.resize(static_cast<std::size_t>(length));
      if (file->read_at(offset, bytes.data(), bytes.size()) != bytes.size() ||
          check_of(bytes.data(), bytes.size()) != get_le(e.data.data() + at + 16, 8))
        return false;
    }
  }
  return true;
}

std::vector<std::uint8_t> read_all(platform::RecordFile& f) {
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

// Records written out of order wait unsorted, at most this many, before they are
// merged into the sorted index of the held records.
constexpr std::size_t kMaxLooseHeld = 64;
// Bytes of held records a file keeps room for from one transaction to the next; a
// larger arena (a command that rewrote a whole file) is given back at its end.
constexpr std::size_t kKeptArenaBytes = 256 * 1024;

using Runs = std::vector<std::pair<long, long>>;  // runs of records, first and last

// Sorts runs of records and merges those that overlap or meet.
void merge_runs(Runs& runs) {
  if (runs.empty()) return;
  std::sort(runs.begin(), runs.end());
  std::size_t merged = 0;
  for (std::size_t i = 1; i < runs.size(); ++i) {
    if (runs[i].first <= runs[merged].second + 1)
      runs[merged].second = std::max(runs[merged].second, runs[i].second);
    else
      runs[++merged] = runs[i];
  }
  runs.resize(merged + 1);
}

// Whether a record lies in one of the sorted, disjoint runs.
bool in_runs(const Runs& runs, long record) {
  auto it =
      std::upper_bound(runs.begin(), runs.end(), record,
                       [](long r, const std::pair<long, long>& run) { return r < run.first; });
  return it != runs.begin() && std::prev(it)->second >= record;
}

// The end of the run of consecutive records that starts at it, in a sorted index of
// held records.
template <class It>
It run_end(It it, It end) {
  for (++it; it != end && it->record == std::prev(it)->record + 1; ++it) {
  }
  return it;
}

std::string base_name(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A new journal's salt tells its entries from those an earlier one left in the reused
// file. The system's entropy draws it; where there is none, the monotonic clock's
// nanoseconds still differ from one transaction to the next.
std::uint32_t fresh_salt() {
  std::uint64_t t =
      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  std::uint32_t r = 0;
  try {
    r = std::random_device{}();
  } catch (const std::exception&) {
    // No entropy source: the clock alone.
  }
  return r ^ static_cast<std::uint32_t>(t) ^ static_cast<std::uint32_t>(t >> 32);
}

}  // namespace

// One file as this program holds it: the file below, its clean cache and its share
// of the open transaction. Shared by every handle of the file.
struct JournaledFiles::FileState {
  // A block read in during a transaction gets the file's held records laid over it.
  FileState(JournaledFiles& owner, std::unique_ptr<platform::RecordFile> opened,
            std::size_t record_length)
      : name(base_name(opened->path())),
        file(std::move(opened)),
        len(record_length),
        cache(*file, owner.opt_.block_size, owner.opt_.max_blocks, owner.spare_,
              [&owner, this](std::uint64_t start, std::uint8_t* bytes, std::size_t& valid) {
                if (owner.active_) owner.lay_pending(*this, start, bytes, valid);
              }) {}

  std::string name;  // as spelled in the directory
  std::unique_ptr<platform::RecordFile> file;
  std::size_t len = 0;
  BlockCache cache;  // rules 9 and 10

  // The open transaction.
  bool touched = false;
  std::uint64_t original_size = 0;
  bool size_journaled = false;
  bool written = false;
  // The held records: their bytes in one arena, len bytes a slot in the order they
  // were first written, and an index of record to slot sorted by record. A record
  // written after the last one held is appended; one written out of order waits in
  // `loose` until an ordered walk (or too many of them) merges it in (settle()).
  struct Held {
    long record;
    std::size_t slot;
  };
  std::vector<std::uint8_t> arena;
  std::vector<Held> held;
  std::vector<Held> loose;
  // Runs of records whose originals are journaled, sorted and disjoint.
  Runs journaled;
  // Runs of records written to the file (held no more), first and last, as written.
  Runs flushed;

  bool holds_none() const { return held.empty() && loose.empty(); }
  std::uint8_t* bytes_of(std::size_t slot) { return arena.data() + slot * len; }
  std::uint8_t* find_held(long record) {
    // Records mostly come in order: one past the last held is not held.
    if (loose.empty() && (held.empty() || record > held.back().record)) return nullptr;
    auto it = std::lower_bound(held.begin(), held.end(), record,
                               [](const Held& h, long r) { return h.record < r; });
    if (it != held.end() && it->record == record) return bytes_of(it->slot);
    for (const Held& h : loose)
      if (h.record == record) return bytes_of(h.slot);
    return nullptr;
  }
  // Holds a record's new bytes; true when the record was not held before.
  bool hold(long record, const std::uint8_t* bytes) {
    if (std::uint8_t* slot = find_held(record)) {
      std::memcpy(slot, bytes, len);
      return false;
    }
    const std::size_t slot = arena.size() / len;
    arena.insert(arena.end(), bytes, bytes + len);
    if (held.empty() || record > held.back().record) {
      held.push_back({record, slot});
    } else {
      loose.push_back({record, slot});
      if (loose.size() >= kMaxLooseHeld) settle();
    }
    return true;
  }
  // Merges the loose records into the sorted index.
  void settle() {
    if (loose.empty()) return;
    auto by_record = [](const Held& a, const Held& b) { return a.record < b.record; };
    std::sort(loose.begin(), loose.end(), by_record);
    const std::size_t mid = held.size();
    held.insert(held.end(), loose.begin(), loose.end());
    std::inplace_merge(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(mid), held.end(),
                       by_record);
    loose.clear();
  }
  // The bytes of held records that follow one another, first to end: straight from
  // the arena when their slots follow one another too (records written in order),
  // else gathered into run.
  const std::uint8_t* run_of(std::vector<Held>::iterator first, std::vector<Held>::iterator end,
                             std::vector<std::uint8_t>& run) {
    bool in_order = true;
    for (auto it = first + 1; it < end && in_order; ++it)
      in_order = it->slot == std::prev(it)->slot + 1;
    if (in_order) return bytes_of(first->slot);
    run.resize(static_cast<std::size_t>(end - first) * len);
    std::uint8_t* out = run.data();
    for (auto it = first; it != end; ++it, out += len) std::memcpy(out, bytes_of(it->slot), len);
    return run.data();
  }
  long last_held() const {
    long last = held.empty() ? 0 : held.back().record;
    for (const Held& h : loose) last = std::max(last, h.record);
    return last;
  }
  void drop_held() {
    held.clear();
    loose.clear();
    if (arena.capacity() > kKeptArenaBytes)
      std::vector<std::uint8_t>().swap(arena);
    else
      arena.clear();
  }
};

class JournaledFiles::Handle : public platform::RecordFile {
 public:
  Handle(JournaledFiles& owner, std::shared_ptr<FileState> state)
      : owner_(owner), state_(std::move(state)) {}

  void read(long record, std::uint8_t* buffer) override {
    owner_.read_record(*state_, record, buffer);
  }
  void write(long record, const std::uint8_t* buffer) override {
    owner_.write_record(state_, record, buffer);
  }
  void write_parts(long first, long count, std::size_t offset, const std::uint8_t* bytes,
                   std::size_t n) override {
    if (!owner_.write_parts(state_, first, count, offset, bytes, n))
      platform::RecordFile::write_parts(first, count, offset, bytes, n);
  }
  long records() override { return static_cast<long>(owner_.current_size(*state_) / state_->len); }
  std::size_t record_length() const override { return state_->len; }
  const std::string& path() const override { return state_->file->path(); }
  // Inside a transaction the commit makes the writes durable.
  void sync() override {
    if (!owner_.in_transaction()) state_->file->sync();
  }
  std::uint64_t size() override { return owner_.current_size(*state_); }
  void invalidate() override { state_->cache.drop(); }
  platform::RecordSpan span(long record) override {
    return state_->cache.span(record, state_->len);
  }

 private:
  JournaledFiles& owner_;
  std::shared_ptr<FileState> state_;
};

JournaledFiles::JournaledFiles(std::unique_ptr<platform::FileSystem> inner, JournalOptions options)
    : owned_(std::move(inner)), inner_(*owned_), opt_(options) {}

JournaledFiles::JournaledFiles(platform::FileSystem& inner, JournalOptions options)
    : inner_(inner), opt_(options) {}

JournaledFiles::~JournaledFiles() {
  // A commit's last flush still owed is made (an open transaction is a crash and
  // sends nothing more).
  try {
    flush_commit();
  } catch (const platform::FileError&) {
  }
}

// ---- transactions ----

bool JournaledFiles::begin(bool unchanged) {
  if (active_) throw std::logic_error("a transaction is already open on the market files");
  // A commit's flush still owed waits: this transaction's journal, if it writes one,
  // is flushed over it before any data write (rule 5).
  bool undone = false;
  if (journal_hot(unchanged)) {
    undone = recover_journal(inner_, true, false);
    if (undone) invalidate_caches();
  }
  active_ = true;
  failed_ = false;
  changed_ = false;
  salted_ = false;  // a salt is drawn only for a transaction that journals something
  return undone;
}

// Every node writes the journal under this exact name; the search in any letter case
// (for a market copied by a tool that changed it) is recover()'s at start-up. A
// journal is only ever written over in place, so the descriptor of the last look
// reads what the name holds, unless the file was removed or replaced: whoever writes
// one anew moves the change stamp first, and the caller's `unchanged` says it has not
// moved.
bool JournaledFiles::journal_hot(bool unchanged) {
  if (!unchanged) looked_at_.reset();
  if (!looked_at_) {
    if (!inner_.exists_as_spelled(kJournalName)) return false;
    looked_at_ = inner_.open_random(kJournalName, 1);
  }
  return hot_header(*looked_at_);
}

void JournaledFiles::commit() {
  if (!active_) throw std::logic_error("commit without an open transaction");
  if (failed_)
    throw platform::FileError("cannot commit: a write of this command failed; roll it back");
  try {
    flush_pending(true);
    std::vector<platform::RecordFile*> written;
    for (const auto& f : touched_)
      if (f->written) written.push_back(f->file.get());
    inner_.sync_together(written);  // durable now: the journal's checks hold on disk
    if (journal_) make_cold(*journal_);
  } catch (...) {
    failed_ = true;
    throw;
  }
  const bool long_journal = journal_end_ > kKeptJournalBytes;
  // A transaction that wrote no journal leaves the flush an earlier one owes owed.
  if (journal_) unflushed_ = std::move(journal_);
  end_transaction();
  // Committed; a failure here only leaves the journal longer than it need be.
  if (unflushed_ && long_journal) unflushed_->truncate(0);
}

void JournaledFiles::flush_commit() {
  if (!unflushed_) return;
  std::unique_ptr<platform::RecordFile> journal = std::move(unflushed_);
  journal->sync();
}

void JournaledFiles::rollback() {
  if (!active_) return;
  for (const auto& f : touched_) f->drop_held();
  journal_.reset();
  try {
    recover_journal(inner_, false, false);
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
    f->drop_held();
    f->journaled.clear();
    f->flushed.clear();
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
    throw platform::FileError("record " + std::to_string(record) + " of " + f.file->path() +
                              " does not exist (records count from 1)");
  const std::uint64_t at = static_cast<std::uint64_t>(record - 1) * f.len;
  changed_ = true;
  if (!active_) {
    flush_commit();  // rule 8
    f.file->write(record, buffer);
    f.cache.update(at, buffer, f.len);
    return;
  }
  touch(fp);
  const bool added = f.hold(record, buffer);
  f.cache.update(at, buffer, f.len);  // rule 9
  held_more(added ? f.len : 0);
}

// A run of records none of which is held yet, all past the last one held (a pass
// over a file): read from the cache into their slots in one copy, changed there, and
// laid over the cache in one copy. The held bytes spill at the same record as one
// write a record would spill them.
bool JournaledFiles::write_parts(const std::shared_ptr<FileState>& fp, long first, long count,
                                 std::size_t offset, const std::uint8_t* bytes, std::size_t n) {
  FileState& f = *fp;
  const std::size_t len = f.len;
  if (!active_ || count <= 0 || first < 1 || offset > len || n > len - offset) return false;
  if (!f.loose.empty() || (!f.held.empty() && first <= f.held.back().record)) return false;
  changed_ = true;
  touch(fp);
  while (count > 0) {
    // The records held up to the one that takes the held bytes past spill_bytes.
    const std::size_t room =
        pending_bytes_ < opt_.spill_bytes ? (opt_.spill_bytes - pending_bytes_) / len + 1 : 1;
    const auto take =
        static_cast<long>(std::min<std::uint64_t>(static_cast<std::uint64_t>(count), room));
    const std::size_t run = static_cast<std::size_t>(take) * len;
    const std::size_t slot = f.arena.size() / len;
    const std::uint64_t at = static_cast<std::uint64_t>(first - 1) * len;
    f.arena.resize(f.arena.size() + run);
    try {
      f.cache.read(at, f.bytes_of(slot), run);
    } catch (...) {
      f.arena.resize(slot * len);
      throw;
    }
    for (long i = 0; i < take; ++i) {
      const auto k = static_cast<std::size_t>(i);
      f.held.push_back({first + i, slot + k});
      std::memcpy(f.bytes_of(slot + k) + offset, bytes + k * n, n);
    }
    f.cache.update(at, f.bytes_of(slot), run);  // rule 9
    bytes += static_cast<std::size_t>(take) * n;
    first += take;
    count -= take;
    held_more(run);
  }
  return true;
}

void JournaledFiles::touch(const std::shared_ptr<FileState>& fp) {
  if (failed_) throw platform::FileError("a write of this command failed; it must be rolled back");
  FileState& f = *fp;
  if (!f.touched) {
    f.touched = true;
    f.original_size = f.file->size();
    f.cache.set_size(f.original_size);
    touched_.push_back(fp);
  }
}

void JournaledFiles::held_more(std::size_t bytes) {
  pending_bytes_ += bytes;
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
    throw platform::FileError("record " + std::to_string(record) + " of " + f.file->path() +
                              " does not exist (records count from 1)");
  if (active_) {
    if (const std::uint8_t* held = f.find_held(record)) {
      std::memcpy(buffer, held, f.len);
      return;
    }
  }
  f.cache.read(static_cast<std::uint64_t>(record - 1) * f.len, buffer, f.len);
}

std::uint64_t JournaledFiles::current_size(FileState& f) {
  std::uint64_t size = f.cache.size();
  if (active_ && !f.holds_none())
    size = std::max<std::uint64_t>(size, static_cast<std::uint64_t>(f.last_held()) * f.len);
  return size;
}

// Rule 1: the journal first, then the held records.
// Consecutive records travel together: their originals are read and journaled as
// one run, and the held bytes of a run of records go out in one write, so a command
// that rewrites a whole file costs a few system calls, not two a record.
//
// The last flush, at the commit, puts the transaction's end entry and the checks of
// every file it writes in front of its entries (rule 4).
void JournaledFiles::flush_pending(bool last) {
  if (pending_bytes_ == 0 && !last) return;  // nothing held: nothing to journal or write
  if (last && std::none_of(touched_.begin(), touched_.end(),
                           [](const auto& f) { return f->written || !f->holds_none(); }))
    return;  // nothing written: nothing to commit
  if (!salted_) {
    salt_ = fresh_salt();
    salted_ = true;
  }
  std::vector<std::uint8_t> entries;
  std::vector<std::uint8_t> run;
  Runs journaled_now;
  for (const auto& fp : touched_) {
    FileState& f = *fp;
    f.settle();
    if (f.held.empty()) continue;
    if (!f.size_journaled) {
      append_entry(entries, salt_, 'S', f.name, f.original_size, nullptr, 0);
      f.size_journaled = true;
    }
    // Records that need their originals: inside the original size, not yet journaled.
    auto needs = [&](long record) {
      return static_cast<std::uint64_t>(record - 1) * f.len < f.original_size &&
             !in_runs(f.journaled, record);
    };
    journaled_now.clear();
    const auto end = f.held.end();
    for (auto it = f.held.begin(); it != end;) {
      if (!needs(it->record)) {
        ++it;
        continue;
      }
      const long first = it->record;
      long last = first;
      // A run stays within what one entry may hold, or recovery would take it as torn.
      const long most = std::max<long>(1, static_cast<long>(kMaxEntryData / f.len));
      for (++it;
           it != end && it->record == last + 1 && needs(it->record) && last - first + 1 < most;
           ++it)
        last = it->record;
      const std::uint64_t at = static_cast<std::uint64_t>(first - 1) * f.len;
      // Straight from the file, not the cache: the journal must hold what is on disk.
      run.resize(static_cast<std::size_t>(std::min<std::uint64_t>(
          static_cast<std::uint64_t>(last - first + 1) * f.len, f.original_size - at)));
      run.resize(f.file->read_at(at, run.data(), run.size()));
      append_entry(entries, salt_, 'R', f.name, at, run.data(), run.size());
      journaled_now.emplace_back(first, last);
    }
    f.journaled.insert(f.journaled.end(), journaled_now.begin(), journaled_now.end());
    merge_runs(f.journaled);
  }
  if (last) {
    std::vector<std::uint8_t> chunk;
    const std::vector<std::uint8_t> checks = checks_of_files();
    const std::uint64_t start = journal_ ? journal_end_ : kHeaderSize;
    const std::uint64_t end_entry = kEntryFixed + std::strlen(kJournalName) + 4;
    append_entry(chunk, salt_, 'E', kJournalName,
                 start + end_entry + checks.size() + entries.size(), nullptr, 0);
    chunk.insert(chunk.end(), checks.begin(), checks.end());
    chunk.insert(chunk.end(), entries.begin(), entries.end());
    entries.swap(chunk);
  }
  if (!entries.empty()) write_journal(entries);
  for (const auto& fp : touched_) {
    FileState& f = *fp;
    const auto end = f.held.end();
    for (auto it = f.held.begin(); it != end;) {
      const auto first = it;
      it = run_end(it, end);
      const std::size_t bytes = static_cast<std::size_t>(it - first) * f.len;
      const std::uint64_t at = static_cast<std::uint64_t>(first->record - 1) * f.len;
      f.file->write_at(at, f.run_of(first, it, run), bytes);
      f.written = true;
      // The cache has had these bytes since they were written (rule 9); only the
      // size it knows may be short of them, if it was read anew in between.
      f.cache.extend_to(at + bytes);
      f.flushed.emplace_back(first->record, std::prev(it)->record);
      pending_bytes_ -= bytes;
    }
    f.drop_held();
  }
}

// The check entries of the files the transaction writes: each file's size after it,
// and the check of each run of records it writes, as they will stand.
std::vector<std::uint8_t> JournaledFiles::checks_of_files() {
  std::vector<std::uint8_t> out;
  std::vector<std::uint8_t> items;
  std::vector<std::uint8_t> run;
  Runs runs;
  for (const auto& fp : touched_) {
    FileState& f = *fp;
    f.settle();
    // The runs written and the runs held, in order and merged where they meet.
    runs = f.flushed;
    const auto end = f.held.end();
    for (auto it = f.held.begin(); it != end;) {
      const long first = it->record;
      it = run_end(it, end);
      runs.emplace_back(first, std::prev(it)->record);
    }
    if (runs.empty()) continue;
    merge_runs(runs);
    items.clear();
    auto held = f.held.begin();
    for (const auto& [first, last] : runs) {
      const std::uint64_t at = static_cast<std::uint64_t>(first - 1) * f.len;
      const std::size_t bytes = static_cast<std::size_t>(last - first + 1) * f.len;
      while (held != end && held->record < first) ++held;
      auto stop = held;
      while (stop != end && stop->record <= last) ++stop;
      const std::uint8_t* data = nullptr;
      if (f.flushed.empty()) {
        // Nothing written yet: the run is all held records.
        data = f.run_of(held, stop, run);
      } else {
        // Records written already (a spill) are read back from the file, the whole
        // run in one read; the records still held go over them.
        run.assign(bytes, 0);
        f.file->read_at(at, run.data(), run.size());
        for (auto it = held; it != stop; ++it)
          std::memcpy(run.data() + static_cast<std::size_t>(it->record - first) * f.len,
                      f.bytes_of(it->slot), f.len);
        data = run.data();
      }
      held = stop;
      put_le(items, at, 8);
      put_le(items, bytes, 8);
      put_le(items, check_of(data, bytes), 8);
    }
    const std::uint64_t size = std::max<std::uint64_t>(
        f.original_size, static_cast<std::uint64_t>(runs.back().second) * f.len);
    append_entry(out, salt_, 'C', f.name, size, items.data(), items.size());
  }
  return out;
}

void JournaledFiles::write_journal(const std::vector<std::uint8_t>& entries) {
  if (!journal_) {
    if (before_journal_) before_journal_();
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
    unflushed_.reset();  // the journal a flush was owed to is written over, and flushed
    return;
  }
  journal_->write_at(journal_end_, entries.data(), entries.size());
  journal_->sync();
  journal_end_ += entries.size();
}

// ---- recovery ----

bool JournaledFiles::recover(platform::FileSystem& files) {
  return recover_journal(files, true, true);
}

bool JournaledFiles::hot(platform::FileSystem& files) {
  if (!files.exists(kJournalName)) return false;
  auto journal = files.open_random(kJournalName, 1);
  return hot_header(*journal);
}

bool JournaledFiles::recover_journal(platform::FileSystem& files, bool may_stand, bool flush_cold) {
  if (!files.exists(kJournalName)) return false;
  auto journal = files.open_random(kJournalName, 1);
  if (!hot_header(*journal)) {
    // Rule 5: a commit's last flush may still be owed.
    if (flush_cold) journal->sync();
    return false;
  }
  std::size_t end = 0;
  std::optional<std::vector<Entry>> entries = parse(read_all(*journal), &end);
  if (entries && may_stand && done_in_files(*entries, end, files)) {
    // Rule 4: the transaction is whole in the files. It stands once they are flushed
    // (its node may have died before its own flushes).
    for (const Entry& e : *entries)
      if (e.kind == 'C') files.open_random(e.name, 1)->sync();
    make_cold(*journal);
    journal->sync();
    return true;
  }
  if (entries) {
    struct Target {
      std::string name;
      std::unique_ptr<platform::RecordFile> file;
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
      if (it->kind != 'R' && it->kind != 'S') continue;
      Target& t = target(it->name);
      if (it->kind == 'R')
        t.file->write_at(it->value, it->data.data(), it->data.size());
      else if (it->kind == 'S')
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

// ---- the cache ----

// The held writes of the open transaction over a block just read in (rule 9).
void JournaledFiles::lay_pending(FileState& f, std::uint64_t start, std::uint8_t* bytes,
                                 std::size_t& valid) {
  const std::uint64_t bs = opt_.block_size;
  // The held records that reach into the block: from the one holding its first byte.
  f.settle();
  const long from = static_cast<long>(start / f.len) + 1;
  auto it = std::lower_bound(f.held.begin(), f.held.end(), from,
                             [](const FileState::Held& h, long r) { return h.record < r; });
  for (; it != f.held.end(); ++it) {
    const std::uint64_t at = static_cast<std::uint64_t>(it->record - 1) * f.len;
    if (at >= start + bs) break;
    const std::uint64_t lo = std::max(start, at);
    const std::uint64_t hi = std::min(start + bs, at + f.len);
    std::memcpy(bytes + (lo - start), f.bytes_of(it->slot) + (lo - at),
                static_cast<std::size_t>(hi - lo));
    valid = std::max(valid, static_cast<std::size_t>(hi - start));
  }
}

// ---- the file system ----

std::unique_ptr<platform::RecordFile> JournaledFiles::open_random(const std::string& name,
                                                                  std::size_t record_length) {
  if (record_length == 0)
    throw platform::FileError("cannot open " + name + " with records of 0 bytes");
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
      throw platform::FileError("cannot open " + state->file->path() + " with records of " +
                                std::to_string(record_length) + " bytes: it is open with " +
                                std::to_string(state->len));
    // The cache stays: it holds the file as this program last saw it, and what
    // others write is brought in by invalidate_caches().
    opened_as_[name] = state->name;
    return std::make_unique<Handle>(*this, state);
  }
  state =
      std::make_shared<FileState>(*this, inner_.open_random(name, record_length), record_length);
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
  for (auto& [name, state] : states_) state->cache.drop();
}

}  // namespace bv::store
