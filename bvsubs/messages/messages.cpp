#include "bvsubs/messages/messages.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "bvsubs/data/codec.h"
#include "bvsubs/data/layout.h"
#include "bvsubs/data/market_files.h"

namespace bv::messages {

namespace {

using data::kMessages;

// PMSG's spelling of the broker-message file; the directory lookup ignores letter
// case, so it is the same file PMES writes.
constexpr const char* kMessageFileAsRead = "BVPMSG.DAT";

// Channel 6 for the length of one call: closed however the call ends.
class MessageChannel {
 public:
  MessageChannel(data::Channels& channels, const char* name, std::size_t length)
      : channels_(channels) {
    channels_.open(kMessages, name, length);
  }
  ~MessageChannel() { channels_.close(kMessages); }
  MessageChannel(const MessageChannel&) = delete;
  MessageChannel& operator=(const MessageChannel&) = delete;
  data::RecordChannel& operator*() { return channels_[kMessages]; }

 private:
  data::Channels& channels_;
};

// The highest record in use that a header count names: never below 1, so a file
// created empty (count 0) gets its first entry in record 2, not over its header.
float entries_end(float count) {
  return count < 1.0f ? 1.0f : count;
}

// Throws FieldError when a header count cannot hold n, before anything is written.
void check_count(float n) {
  std::uint8_t scratch[2];
  data::int16_encode(n, scratch);
}

}  // namespace

void Messages::line(const std::string& text, int colour) {
  s_.OUT_TEXT = text;
  s_.COLOR_NO = static_cast<float>(colour);
  printer_.PRT_LN();
}

data::RecordChannel& Messages::run_channel(data::RecordChannel& c, const char* name,
                                           std::size_t length) {
  if (!c.is_open()) c.open(ch_.files(), name, length);
  return c;
}

void Messages::PMES() {
  if (in_run_) {
    post(run_channel(run_messages_, data::kMessageFile, data::kMessageLength));
    return;
  }
  MessageChannel channel(ch_, data::kMessageFile, data::kMessageLength);
  post(*channel);
}

void Messages::post(data::RecordChannel& file) {
  file.get(1);
  const float count = entries_end(file.num(data::PM_TRADER));
  float target = data::first_free_record(file, data::PM_TRADER, count, in_run_ ? run_from_ : 2.0f);
  const bool grows = target == 0.0f;
  if (grows) {
    target = count + 1.0f;
    check_count(target);
  }
  // Every field of the entry is set (and checked) before the entry is written.
  file.set(data::PM_TRADER, s_.TRADER_REC);
  const bool stays_free = file.num(data::PM_TRADER) == 0.0f;  // a message to no trader
  file.set(data::PM_FLAG, 1.0f);
  file.set(data::PM_TEXT, s_.OUT_TEXT);
  file.put(target);
  if (grows) {
    file.get(1);
    file.set(data::PM_TRADER, target);
    file.put(1);
  }
  if (in_run_) run_from_ = stays_free ? target : target + 1.0f;
}

void Messages::begin_posting_run() {
  in_run_ = true;
  run_from_ = 2.0f;
}

void Messages::end_posting_run() {
  in_run_ = false;
  run_messages_.close();
  run_log_.close();
}

void Messages::PMSG() {
  line("Checking for messages from your broker...");
  bool shown = false;
  {
    MessageChannel channel(ch_, kMessageFileAsRead, data::kMessageLength);
    data::RecordChannel& file = *channel;
    file.get(1);
    const float count = file.num(data::PM_TRADER);
    // The other traders' messages are passed over where they lie, unread.
    file.scan(
        2, data::last_record(count),
        [&](data::RecordBytes m) { return m.num(data::PM_TRADER) == s_.TRADER_REC; },
        [&](long n) {
          line("    " + file.text(data::PM_TEXT));
          file.set(data::PM_FLAG, 0.0f);
          file.put(static_cast<float>(n));
          shown = true;
          return false;
        });
  }
  if (!shown) line("  None received!", 1);
}

void Messages::SMSG() {
  data::RecordChannel& stocks = ch_[data::kStocks];
  stocks.get(1);
  if (stocks.num(data::ST_SYSLOG) == 0.0f) return;
  if (in_run_) {
    append_log(run_channel(run_log_, data::kLogFile, data::kLogLength));
    return;
  }
  MessageChannel channel(ch_, data::kLogFile, data::kLogLength);
  append_log(*channel);
}

void Messages::append_log(data::RecordChannel& log) {
  log.get(1);
  const float entry = entries_end(log.num(data::SM_COUNT)) + 1.0f;
  log.set(data::SM_COUNT, entry);  // a count the header cannot hold stops here
  log.set(data::SM_FILL, "");
  FMSG();
  log.put(1);
  log.set(data::SM_TEXT, s_.OUT_TEXT);
  log.put(entry);
  s_.OUT_TEXT.clear();
}

void Messages::FMSG() {
  const std::string date = clock_.date();
  const std::string time = clock_.time();
  // "MM-DD at HH:MM - " put in front, in the room OUT_TEXT has.
  char front[5 + 4 + 5 + 3];
  std::size_t n = 0;
  for (std::string_view piece : {std::string_view(date).substr(0, 5), std::string_view(" at "),
                                 std::string_view(time).substr(0, 5), std::string_view(" - ")})
    n += piece.copy(front + n, piece.size());
  s_.OUT_TEXT.insert(0, front, n);
}

void Messages::NEWMSG1() {
  line("  " + s_.USER_NAME + ", there is no record of you in the Brimvale Stock Exchange.");
  line("You must therefore be registered as an exchange member in good standing    ");
  line("before you can begin trading in securities. You will begin with $10,000 (in");
  line("play money of course) which you may use as you wish. The Brimvale Stock");
  line("Exchange also allows margin credit in an amount not to exceed your net     ");
  line("worth. The participants will be judged on their annualized rate of return  ");
  line("on their original $10,000. Use the [Z] command for additional instructions.");
  line("");
}

}  // namespace bv::messages
