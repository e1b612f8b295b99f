// The caller's line of the benchmark: a connected caller that reads nothing back.
// Every byte the routines send is counted and folded into a digest, so a run can
// show that a faster build prints exactly what the slower one printed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/line.h"

namespace bv::bench {

// FNV-1a, 64 bits.
inline std::uint64_t fold(std::uint64_t h, const void* data, std::size_t n) {
  const auto* p = static_cast<const unsigned char*>(data);
  for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
  return h;
}
inline constexpr std::uint64_t kFoldStart = 14695981039346656037ull;

class SinkLine : public platform::CallerLine {
 public:
  void write(std::string_view bytes) override {
    bytes_ += bytes.size();
    if (digesting_) {
      digest_ = fold(digest_, bytes.data(), bytes.size());
      kept_.append(bytes);
    }
  }
  int read_byte(int) override { return kTimeout; }
  bool carrier() override { return true; }
  void set_dtr(bool on) override { dtr_ = on; }
  bool dtr() const override { return dtr_; }
  void close() override {}
  bool is_open() const override { return true; }

  // Starts a new digest of what is written from now on.
  void start_digest() {
    digest_ = kFoldStart;
    digesting_ = true;
    bytes_ = 0;
    kept_.clear();
  }
  void stop_digest() { digesting_ = false; }
  std::uint64_t digest() const { return digest_; }
  std::uint64_t bytes() const { return bytes_; }
  // What was written while the digest was made.
  const std::string& kept() const { return kept_; }

 private:
  bool dtr_ = true;
  bool digesting_ = false;
  std::uint64_t digest_ = kFoldStart;
  std::uint64_t bytes_ = 0;
  std::string kept_;
};

}  // namespace bv::bench
