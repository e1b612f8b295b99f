#include "host/commands/account.h"

#include <vector>

#include "bvsubs/data/layout.h"
#include "bvsubs/terminal/number_format.h"
#include "bvsubs/trading/booking.h"
#include "host/commands/instructions.h"
#include "host/commands/listing.h"
#include "host/commands/option_series.h"
#include "host/market/daily.h"
#include "host/market/history_slots.h"
#include "host/market/ranking.h"

namespace bv::host {

using data::RecordChannel;

void AccountCommands::information() {
  refresh_standing();
  lib_.STATUS();
  s_.OUT_TEXT = "";
  lib_.PRT_LN();
  reload_trader();
  lib_.ACCT();
  print_option_series(lib_);
  reload_trader();
}

// The caller's stored net worth and return made those of his account now, as the
// ranking values and reckons them (ACCT's valuation is the ranking's, to the bit), so
// the status screen, the summary below it and the ranking show one figure. The
// trader buffer is left on his record as stored.
void AccountCommands::refresh_standing() {
  reload_trader();
  lib_.value_account();
  RecordChannel& traders = lib_.channels()[data::kTraders];
  const float ror = annualised_return(s_.ACCT_NETWORTH, traders.num(data::TR_AUX1),
                                      market_day(lib_).booking_day());
  reload_trader();
  if (traders.num(data::TR_NETWORTH) == s_.ACCT_NETWORTH && traders.num(data::TR_ROR) == ror)
    return;
  trading::StagedRecord standing(traders);
  standing.set(data::TR_NETWORTH, s_.ACCT_NETWORTH);
  standing.set(data::TR_ROR, ror);
  standing.put(traders, s_.TRADER_REC);
  reload_trader();
}

void AccountCommands::portfolio() {
  reload_trader();
  lib_.PORT();
  if (s_.FOUND_FLAG == 0.0f) {
    line("       You hold no shares.", 1);
    print_option_series(lib_);
    reload_trader();
    line("");
    return;
  }
  data::Channels& ch = lib_.channels();
  RecordChannel& owners = ch[data::kOwners];
  RecordChannel& stocks = ch[data::kStocks];
  const int today = today_slot(s_.HIST_INDEX);
  line("   Gain or loss at today's prices:");
  float total = 0.0f;
  // The holdings are looked at where they lie; only the caller's are read into the
  // buffer. (The portfolio has no page breaks: nothing reloads the count meanwhile.)
  owners.scan(
      2, data::last_record(s_.OWNERS_COUNT),
      [&](const data::RecordBytes& h) {
        return h.num(data::OW_TRADER) == s_.TRADER_REC && h.num(data::OW_SHARES) != 0.0f;
      },
      [&](long) {
        float shares = owners.num(data::OW_SHARES);
        float average = owners.num(data::OW_PRICE);
        stocks.get(owners.num(data::OW_ISSUE));
        float price = stocks.num(data::ST_HIST(today));
        // A short (negative count) gains as the price falls below its sale price.
        float gain = shares * (price - average);
        total = total + gain;
        piece("     ");
        piece(terminal::render_mask(shares, "######"), 2);
        piece(" shares of ");
        piece(trading::ticker_of(stocks), 3);
        piece(":  ");
        line(with_sign(gain, "#########.##"), gain_colour(gain));
        return false;
      });
  piece("   Total gain or loss:       ");
  line(with_sign(total, "#########.##"), gain_colour(total));
  print_option_series(lib_);
  reload_trader();
  line("");
}

void AccountCommands::messages() {
  data::Channels& ch = lib_.channels();
  // The messages PMSG is about to show: the caller's, as the file stands now.
  std::vector<float> mine;
  {
    MessageFile file(ch, data::kMessageFile, data::kMessageLength);
    (*file).get(1);
    const float last = (*file).num(data::PM_TRADER);
    // Each message is looked at where it lies; only the caller's are noted.
    (*file).scan(
        2, data::last_record(last),
        [&](data::RecordBytes m) { return m.num(data::PM_TRADER) == s_.TRADER_REC; },
        [&](long r) {
          mine.push_back(static_cast<float>(r));
          return false;
        });
  }
  lib_.PMSG();
  if (mine.empty()) return;
  // Shown messages are freed, so the file's records are reused instead of growing.
  MessageFile file(ch, data::kMessageFile, data::kMessageLength);
  for (float r : mine) {
    (*file).get(r);
    if ((*file).num(data::PM_TRADER) != s_.TRADER_REC || (*file).num(data::PM_FLAG) != 0.0f)
      continue;
    (*file).set(data::PM_TRADER, 0.0f);
    (*file).put(r);
  }
}

void AccountCommands::exchange_report() {
  auto issue = ask_issue("Ticker symbol of the issue? ");
  if (!issue) return;
  RecordChannel& stocks = lib_.channels()[data::kStocks];
  stocks.get(*issue);
  s_.ISSUE_REC = *issue;
  lib_.XRPT();
  reload_trader();
}

void AccountCommands::instructions() {
  for (std::string_view text : playing_instructions()) line(std::string(text));
  line("");
}
}  // namespace bv::host
