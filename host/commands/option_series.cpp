#include "host/commands/option_series.h"

#include "bvsubs/data/calendar.h"
#include "bvsubs/data/layout.h"
#include "bvsubs/terminal/number_format.h"
#include "bvsubs/trading/booking.h"
#include "host/commands/print.h"
#include "host/line/text.h"

namespace bv::host {

std::string series_text(float count, const std::string& kind, float month, float strike,
                        const std::string& ticker) {
  const char* noun =
      kind == "CA" ? (count == 1.0f ? " call" : " calls") : (count == 1.0f ? " put" : " puts");
  return std::string(data::month_name(static_cast<int>(month))) + " " + plain_number(strike) +
         noun + " on " + ticker;
}

void print_option_series(Library& lib) {
  State& s = lib.state();
  data::Channels& ch = lib.channels();
  data::RecordChannel& options = ch[data::kOptions];
  data::RecordChannel& stocks = ch[data::kStocks];
  const int me = data::whole_key(s.TRADER_REC);
  bool first = true;
  options.scan(
      2, data::last_record(s.OPTIONS_COUNT),
      [&](const data::RecordBytes& r) {
        return r.whole(data::OP_TRADER) == me && r.whole(data::OP_COUNT) > 0;
      },
      [&](long) {
        if (first) {
          print_line(lib, "   Your options by series:");
          first = false;
        }
        const float count = options.num(data::OP_COUNT);
        stocks.get(options.num(data::OP_ISSUE));
        print_line(lib,
                   "     " + terminal::render_mask(count, "######") + " " +
                       series_text(count, options.text(data::OP_KIND), options.num(data::OP_EXPIRY),
                                   options.num(data::OP_STRIKE), trading::ticker_of(stocks)));
        return false;
      });
}

}  // namespace bv::host
