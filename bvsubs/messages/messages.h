// Broker messages to traders, the system log and the new-member text.
//
// PMES stores OUT_TEXT (74 characters kept) as a message to trader TRADER_REC in the
// first free record of the broker-message file, or in a new record behind the last;
// PMSG shows the caller every message addressed to him and marks it shown (flag 0),
// without freeing it, so it is shown again next time. SMSG appends OUT_TEXT with the
// date and time in front (FMSG) to the system log when the market header's ST_SYSLOG
// switch is on, and then empties OUT_TEXT; with the switch off it changes nothing
// but the stock buffer, which holds header record 1 afterwards in either case.
// NEWMSG1 prints the text for a caller who is not a member yet.
//
// Promises: the message files are open on channel 6 only for the length of one
// call, closed again even when the call ends by an exception (in a posting run they
// are open on the run's own channels instead, closed when the run ends). A file whose header
// count is below 1 (created empty) counts as holding no entries, so the header is
// never overwritten by an entry. Every value is checked before the first write: a
// value a field cannot hold leaves the file as it was.
#pragma once

#include "bvsubs/data/channel.h"
#include "bvsubs/state.h"
#include "bvsubs/terminal/printer.h"
#include "platform/clock.h"

namespace bv::messages {

class Messages {
 public:
  Messages(State& state, data::Channels& channels, terminal::Printer& printer,
           platform::Clock& clock)
      : s_(state), ch_(channels), printer_(printer), clock_(clock) {}

  void PMES();
  void PMSG();

  // A run of PMES and SMSG calls with nothing else writing the broker-message file or
  // the system log between them (the daily update's settlement and margin calls):
  // each PMES goes on looking for a free record where the one before it stored its
  // message, instead of from record 2, and so stores exactly where a lone PMES would.
  // The two files stay open for the length of the run, on channels of the run's own:
  // channel 6 is not used. Held for a scope by PostingRun.
  void begin_posting_run();
  void end_posting_run();
  bool in_posting_run() const { return in_run_; }
  void SMSG();
  void FMSG();
  void NEWMSG1();

 private:
  void line(const std::string& text, int colour = 0);
  // PMES and SMSG on the file open on c.
  void post(data::RecordChannel& file);
  void append_log(data::RecordChannel& log);
  // c of a run, opened on name at its first use.
  data::RecordChannel& run_channel(data::RecordChannel& c, const char* name, std::size_t length);

  State& s_;
  data::Channels& ch_;
  terminal::Printer& printer_;
  platform::Clock& clock_;
  bool in_run_ = false;
  float run_from_ = 2.0f;                       // in a run: records below it are known to be in use
  data::RecordChannel run_messages_, run_log_;  // in a run: the files, once used
};

// A run for a scope; inside a run already begun, the run goes on and ends with it.
class PostingRun {
 public:
  explicit PostingRun(Messages& messages) : messages_(messages), own_(!messages.in_posting_run()) {
    if (own_) messages_.begin_posting_run();
  }
  ~PostingRun() {
    if (own_) messages_.end_posting_run();
  }
  PostingRun(const PostingRun&) = delete;
  PostingRun& operator=(const PostingRun&) = delete;

 private:
  Messages& messages_;
  bool own_;
};

}  // namespace bv::messages
