#include "bvsubs/trading/account.h"

#include <cmath>

#include "bvsubs/data/layout.h"
#include "bvsubs/trading/booking.h"
#include "bvsubs/trading/commission.h"

namespace bv::trading {

using namespace bv::data;

void Account::piece(const char* text, float colour) {
  s_.COLOR_NO = colour;
  s_.OUT_TEXT = text;
  printer_.PRT_LNX();
}

void Account::line(const char* text, float colour) {
  s_.COLOR_NO = colour;
  s_.OUT_TEXT = text;
  printer_.PRT_LN();
}

void Account::amount(float value, float colour) {
  s_.FMT_VALUE = value;
  printer_.XFMT();
  s_.COLOR_NO = colour;
  printer_.PRT_FMTX();
}

void Account::number(float value, const char* mask, float colour) {
  s_.FMT_VALUE = value;
  s_.FMT_MASK = mask;
  s_.COLOR_NO = colour;
  printer_.PRT_FMTX();
}

void Account::value_option() {
  RecordChannel& options = ch_[kOptions];
  RecordChannel& stocks = ch_[kStocks];
  s_.EXPIRY_MONTH = options.num(OP_EXPIRY);
  s_.STRIKE_PRICE = options.num(OP_STRIKE);
  stocks.get(options.num(OP_ISSUE));
  s_.SHARE_PRICE = stocks.num(ST_PRICE);
  s_.OPTION_BIAS = stocks.num(ST_BIAS);
  calendar_.ODAY();
  if (options.text(OP_KIND) == "CA")
    option_value_.CALP();
  else
    option_value_.PUTP();
}

void Account::value_account() {
  RecordChannel& traders = ch_[kTraders];
  RecordChannel& owners = ch_[kOwners];
  RecordChannel& stocks = ch_[kStocks];
  RecordChannel& options = ch_[kOptions];

  s_.ACCT_CASH = 0;
  s_.ACCT_CREDIT = 0;
  s_.ACCT_SHORT = 0;
  s_.ACCT_LONG = 0;
  s_.ACCT_OPTIONS = 0;
  s_.ACCT_MARGIN = 0;
  s_.ACCT_NETWORTH = 0;
  const float share_price = s_.SHARE_PRICE;

  // Every record of both files is read in turn (REC_NO counting them); the scans
  // look at the others' records in place and take only the trader's own.
  const float last_holding = s_.OWNERS_COUNT;
  owners.scan(
      2, last_record(last_holding),
      [&, trader = whole_key(s_.TRADER_REC)](const RecordBytes& r) {
        return r.whole(OW_TRADER) == trader;
      },
      [&](long n) {
        s_.REC_NO = static_cast<float>(n);
        const float shares = owners.num(OW_SHARES);
        if (shares < 0.0f) {
          stocks.get(owners.num(OW_ISSUE));
          s_.SHARE_PRICE = stocks.num(ST_PRICE);
          s_.ACCT_SHORT = s_.ACCT_SHORT + -shares * s_.SHARE_PRICE * kPurchaseFactor;
        }
        if (shares > 0.0f) {
          stocks.get(owners.num(OW_ISSUE));
          s_.SHARE_PRICE = stocks.num(ST_PRICE);
          s_.ACCT_LONG = s_.ACCT_LONG + shares * s_.SHARE_PRICE * kSaleFactor;
        }
        return false;
      });
  s_.REC_NO = loop_end(last_holding);

  const float last_option = s_.OPTIONS_COUNT;
  options.scan(
      2, last_record(last_option),
      [&, trader = whole_key(s_.TRADER_REC)](const RecordBytes& r) {
        return r.whole(OP_TRADER) == trader && r.whole(OP_COUNT) > 0;
      },
      [&](long n) {
        s_.REC_NO = static_cast<float>(n);
        value_option();
        s_.ACCT_OPTIONS = s_.ACCT_OPTIONS + options.num(OP_COUNT) * s_.OPTION_PRICE * kSaleFactor;
        return false;
      });
  s_.REC_NO = loop_end(last_option);

  s_.ACCT_CASH = traders.num(TR_CASH);
  s_.ACCT_NETWORTH = s_.ACCT_CASH + s_.ACCT_LONG - s_.ACCT_SHORT + s_.ACCT_OPTIONS;
  s_.ACCT_MARGIN =
      margin_buying_power(s_.ACCT_NETWORTH, s_.ACCT_LONG, s_.ACCT_SHORT, s_.ACCT_OPTIONS);
  if (s_.ACCT_MARGIN > 0.0f) {
    if (s_.ACCT_MARGIN > s_.ACCT_CASH)
      s_.ACCT_CREDIT = (s_.ACCT_CASH - 1.5f * s_.ACCT_SHORT) + s_.ACCT_LONG;
    else
      s_.ACCT_CREDIT = 0;
  } else {
    s_.ACCT_MARGIN = 0;
    s_.ACCT_CREDIT = 0;
  }

  s_.SHARE_PRICE = share_price;
}

void Account::ACCT() {
  value_account();
  print_summary();
}

void Account::print_summary() {
  if (s_.ACCT_CASH > 0.0f) {
    piece("   You Have $");
    amount(s_.ACCT_CASH, 2.0f);
    piece(" Cash And ");
  } else {
    piece("   You Have A $");
    amount(std::fabs(s_.ACCT_CASH), 4.0f);
    piece(" Debit And ");
  }
  const float worth = s_.ACCT_LONG + s_.ACCT_OPTIONS;
  if (worth > 0.0f) {
    piece("Stock/Options Worth $");
    amount(worth, 3.0f);
    line(".");
  } else {
    piece("An ");
    piece("Empty ", 1.0f);
    line("Portfolio.");
  }
  if (s_.ACCT_SHORT > 0.0f) {
    piece("   You Have Short Liabilities Of $");
    amount(s_.ACCT_SHORT, 4.0f);
    line(".");
  }
  piece("   Your Available Margin Credit Is $");
  amount(s_.ACCT_CREDIT, 3.0f);
  line(".");
  // What a purchase or a short sale may use up, its commission and the position's
  // own margin included: the figure the host's statement before a quantity names.
  piece("   Your Margin Buying Power Is $");
  amount(s_.ACCT_MARGIN, 3.0f);
  line(".");
  line("");
}

void Account::STATUS() {
  RecordChannel& traders = ch_[kTraders];
  RecordChannel& owners = ch_[kOwners];
  RecordChannel& stocks = ch_[kStocks];
  RecordChannel& options = ch_[kOptions];
  constexpr const char* kFigure = "########.##";

  line("Your Current Financial Status:");
  s_.FMT_MASK = kFigure;
  const float cash = traders.num(TR_CASH);
  if (cash < 0.0f) {
    number(0.0f, kFigure, 1.0f);
    line(" :Cash Balance");
    number(std::fabs(cash), kFigure, 4.0f);
    line(" :Margin Debit");
  } else {
    number(cash, kFigure, 2.0f);
    line(" :Cash Balance");
    number(0.0f, kFigure, 1.0f);
    line(" :Margin Debit");
  }
  number(traders.num(TR_NETWORTH), kFigure, 3.0f);
  line(" :Net Worth");
  const float ror = traders.num(TR_ROR);
  number(ror, kFigure, ror > 0.0f ? 2.0f : ror < 0.0f ? 4.0f : 1.0f);
  line(" :ROR(% per annum)");

  line("   Portfolio:");
  s_.FOUND_FLAG = 0;

  const float last_holding = s_.OWNERS_COUNT;
  owners.scan(
      2, last_record(last_holding),
      [&, trader = whole_key(s_.TRADER_REC)](const RecordBytes& r) {
        return r.whole(OW_TRADER) == trader && r.whole(OW_SHARES) != 0;
      },
      [&](long n) {
        s_.REC_NO = static_cast<float>(n);
        s_.TRADE_QTY = owners.num(OW_SHARES);
        stocks.get(owners.num(OW_ISSUE));
        s_.SHARE_PRICE = stocks.num(ST_PRICE);
        piece("     ");
        number(s_.TRADE_QTY, "######", 2.0f);
        piece(" shares of  ");
        piece(ticker_of(stocks).c_str(), 3.0f);
        piece(" at $");
        number(s_.SHARE_PRICE, "###.##", 7.0f);
        piece(s_.TRADE_QTY > 0.0f ? " (bought at $" : " (sold   at $");
        number(owners.num(OW_PRICE), "###.##", 4.0f);
        line(")");
        s_.FOUND_FLAG = 1;
        return false;
      });
  s_.REC_NO = loop_end(last_holding);

  const float last_option = s_.OPTIONS_COUNT;
  options.scan(
      2, last_record(last_option),
      [&, trader = whole_key(s_.TRADER_REC)](const RecordBytes& r) {
        return r.whole(OP_TRADER) == trader && r.whole(OP_COUNT) != 0;
      },
      [&](long n) {
        s_.REC_NO = static_cast<float>(n);
        s_.TRADE_QTY = options.num(OP_COUNT);
        value_option();
        piece("     ");
        number(s_.TRADE_QTY, "######", 2.0f);
        piece(" options on ");
        piece(ticker_of(stocks).c_str(), 3.0f);
        piece(" at $");
        number(s_.OPTION_PRICE, "###.##", 7.0f);
        piece(" (bought at $");
        number(options.num(OP_PRICE), "###.##", 4.0f);
        line(")");
        s_.FOUND_FLAG = 1;
        return false;
      });
  s_.REC_NO = loop_end(last_option);

  if (s_.FOUND_FLAG == 0.0f) line("       Your portfolio is empty!", 1.0f);
}

}  // namespace bv::trading
