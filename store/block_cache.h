// The read cache of one record file: blocks of the file as this program last read or
// wrote them, so that a scan reads a block at a time, not a record at a time, and
// copies its records straight out of memory (platform/files.h, RecordSpan).
//
// Promises: read() gives the file's bytes as the cache knows them, zeros past its
// end; update() lays written bytes over the blocks that hold them (a block not
// cached is left to be read in later); drop() forgets every block and the size, so
// the next read sees the file as it is now. Whenever a block goes, the generation
// moves on, so a span handed out earlier is never served stale. A block just read in
// passes through the cache's overlay first: the journal lays its open transaction's
// held records there (store/journal.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "platform/files.h"

namespace bv::store {

// A block's bytes: block_size of them, zeros past what the file holds.
using BlockBytes = std::vector<std::uint8_t>;

// Block buffers dropped from any file's cache, kept for the next blocks read in:
// a re-read after another node's writes lands in memory already touched, not in fresh
// pages the system must fault in one by one. Shared by the caches of one set of files.
class SpareBlocks {
 public:
  BlockBytes take(std::size_t bytes);
  void give(BlockBytes&& block);

 private:
  std::vector<BlockBytes> spare_;
};

class BlockCache {
 public:
  // Lays what the cache must show over a block just read in: bytes of the file from
  // byte start; valid is how many of them the file held, raised when more are laid.
  using Overlay = std::function<void(std::uint64_t start, std::uint8_t* bytes, std::size_t& valid)>;

  BlockCache(platform::RecordFile& file, std::size_t block_size, std::size_t max_blocks,
             SpareBlocks& spare, Overlay overlay);

  // The file's size as the cache knows it: read from the file when it knows none.
  std::uint64_t size();
  // Whether it knows one, and setting it (the size a transaction starts from).
  bool knows_size() const { return size_.has_value(); }
  void set_size(std::uint64_t bytes) { size_ = bytes; }
  // Bytes now reach end: a known size grows to it.
  void extend_to(std::uint64_t end);

  // n bytes from byte at, reading in the blocks that hold them.
  void read(std::uint64_t at, std::uint8_t* out, std::size_t n);
  // Bytes written at byte at: laid over the cached blocks they reach.
  void update(std::uint64_t at, const std::uint8_t* data, std::size_t n);
  // The whole records of length len around record that the cached block holding its
  // first byte holds; empty when that block is not cached.
  platform::RecordSpan span(long record, std::size_t len);
  void drop();

 private:
  struct Block {
    std::uint64_t index;
    BlockBytes bytes;
    std::size_t valid;  // bytes of the file in the block
    std::uint64_t used;
  };
  std::vector<Block>::iterator find(std::uint64_t index);
  void drop_block(std::vector<Block>::iterator it);

  platform::RecordFile& file_;
  std::size_t block_size_;
  std::size_t max_blocks_;
  SpareBlocks& spare_;
  Overlay overlay_;
  std::optional<std::uint64_t> size_;
  std::vector<Block> blocks_;
  std::size_t last_ = 0;  // where in blocks_ the last lookup found its block
  std::uint64_t uses_ = 0;
  // Moves on whenever a span of the cache may no longer match what reads give.
  std::uint64_t generation_ = 0;
};

}  // namespace bv::store
