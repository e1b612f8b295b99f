/*
 * Serves byte reads of a record file from a bounded set of in-memory blocks, loading a missing
 * block whole and evicting the least recently used one when full. Written bytes are only patched
 * into blocks already held; nothing here writes to the file. Dropped buffers pass through the
 * shared spare list to later loads. Spans point straight into block memory and carry the
 * generation counter, which moves on whenever a block is dropped.
 */
#include "store/block_cache.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace bv::store {

namespace {

// Spare block buffers kept at most (4 MiB of 64 KiB blocks).
constexpr std::size_t kMaxSpareBlocks = 64;

}  // namespace

BlockBytes SpareBlocks::take(std::size_t bytes) {
  // Only the last spare is checked, so a differing size there means a fresh buffer. A reused one
  // still holds its old bytes.
  if (spare_.empty() || spare_.back().size() != bytes) return BlockBytes(bytes);
  BlockBytes block = std::move(spare_.back());
  spare_.pop_back();
  return block;
}

void SpareBlocks::give(BlockBytes&& block) {
  if (spare_.size() < kMaxSpareBlocks) spare_.push_back(std::move(block));
}

BlockCache::BlockCache(platform::RecordFile& file, std::size_t block_size, std::size_t max_blocks,
                       SpareBlocks& spare, Overlay overlay)
    : file_(file),
      block_size_(block_size),
      max_blocks_(std::max<std::size_t>(max_blocks, 1)),
      spare_(spare),
      overlay_(std::move(overlay)) {}

std::uint64_t BlockCache::size() {
  if (!size_) size_ = file_.size();
  return *size_;
}

void BlockCache::extend_to(std::uint64_t end) {
  // An unknown size stays unknown, so the next size() asks the file.
  if (size_) size_ = std::max(*size_, end);
}

// A scan or a run of writes stays in one block for many records, so the block found
// last is tried first.
std::vector<BlockCache::Block>::iterator BlockCache::find(std::uint64_t index) {
  // Erasing blocks can leave last_ out of range or on another block, hence both checks.
  if (last_ < blocks_.size() && blocks_[last_].index == index)
    return blocks_.begin() + static_cast<std::ptrdiff_t>(last_);
  auto it = std::find_if(blocks_.begin(), blocks_.end(),
                         [&](const Block& b) { return b.index == index; });
  if (it != blocks_.end()) last_ = static_cast<std::size_t>(it - blocks_.begin());
  return it;
}

void BlockCache::drop_block(std::vector<Block>::iterator it) {
  spare_.give(std::move(it->bytes));
  blocks_.erase(it);
  ++generation_;
}

void BlockCache::drop() {
  while (!blocks_.empty()) drop_block(blocks_.end() - 1);
  size_.reset();
  ++generation_;
}

void BlockCache::read(std::uint64_t at, std::uint8_t* out, std::size_t n) {
  const std::uint64_t known = size();
  // With 120 bytes known, 50 bytes from byte 100 give want = 20, and the last 30 are zeroed.
  const std::size_t want =
      at >= known ? 0 : static_cast<std::size_t>(std::min<std::uint64_t>(n, known - at));
  std::memset(out + want, 0, n - want);  // the blocks fill the rest
  const std::size_t bs = block_size_;
  std::size_t done = 0;
  while (done < want) {
    const std::uint64_t pos = at + done;
    const std::uint64_t index = pos / bs;
    auto it = find(index);
    if (it == blocks_.end()) {
      // The constructor keeps max_blocks_ at 1 or more, so there is a block to evict here.
      if (blocks_.size() >= max_blocks_)
        drop_block(
            std::min_element(blocks_.begin(), blocks_.end(),
                             [](const Block& a, const Block& b) { return a.used < b.used; }));
      Block b{index, spare_.take(bs), 0, 0};
      b.valid = file_.read_at(index * bs, b.bytes.data(), bs);
      // Clears what a reused buffer held past the bytes read, before the overlay may raise valid.
      std::memset(b.bytes.data() + b.valid, 0, bs - b.valid);
      if (overlay_) overlay_(index * bs, b.bytes.data(), b.valid);
      blocks_.push_back(std::move(b));
      it = blocks_.end() - 1;
    }
    it->used = ++uses_;
    const std::size_t in_block = static_cast<std::size_t>(pos - index * bs);
    const std::size_t take = std::min(want - done, bs - in_block);
    std::memcpy(out + done, it->bytes.data() + in_block, take);
    done += take;
  }
}

void BlockCache::update(std::uint64_t at, const std::uint8_t* data, std::size_t n) {
  const std::size_t bs = block_size_;
  // Testing n > 0 first keeps at + n - 1 from wrapping. With 65536-byte blocks, 10 bytes at 65530
  // put 6 in block 0 and 4 in block 1.
  for (std::uint64_t index = at / bs; n > 0 && index <= (at + n - 1) / bs; ++index) {
    auto b = find(index);
    if (b == blocks_.end()) continue;
    const std::uint64_t start = index * bs;
    const std::uint64_t lo = std::max(start, at);
    const std::uint64_t hi = std::min(start + bs, at + n);
    std::memcpy(b->bytes.data() + (lo - start), data + (lo - at),
                static_cast<std::size_t>(hi - lo));
    b->valid = std::max(b->valid, static_cast<std::size_t>(hi - start));
  }
  extend_to(at + n);
}

platform::RecordSpan BlockCache::span(long record, std::size_t record_length) {
  if (record < 1) return {};
  const std::uint64_t len = record_length;
  const std::uint64_t at = static_cast<std::uint64_t>(record - 1) * len;
  const std::uint64_t known = size();
  if (at + len > known) return {};
  const std::uint64_t bs = block_size_;
  const std::uint64_t index = at / bs;
  auto it = find(index);
  if (it == blocks_.end()) return {};
  // The records wholly inside the block's bytes of the file.
  const std::uint64_t start = index * bs;
  const std::uint64_t stop = std::min<std::uint64_t>(start + it->valid, known);
  // Rounds up to the first record starting in the block. For 100-byte records in block 1 of 65536
  // bytes, first is 657, at offset 64. Record 656 straddles blocks 0 and 1, so it gets an empty
  // span.
  const long first = static_cast<long>((start + len - 1) / len) + 1;
  const long end = static_cast<long>(stop / len) + 1;
  if (record < first || record >= end) return {};
  const std::uint64_t offset = static_cast<std::uint64_t>(first - 1) * len - start;
  return {it->bytes.data() + offset, first, end, &generation_, generation_};
}

}  // namespace bv::store
