// The routine library as its host sees it: one object built from the shared state
// and the platform, with every routine under its own name. Routines take no
// arguments and return nothing; everything passes through the state and the open
// channels.
//
// The subsystems are built bottom-up, each from the state, the platform services and
// the lower subsystems it may call, so the order of the members below is the order
// in which routines may call each other.
#pragma once

#include "bvsubs/data/calendar.h"
#include "bvsubs/data/channel.h"
#include "bvsubs/data/market_files.h"
#include "bvsubs/market/news.h"
#include "bvsubs/market/option_value.h"
#include "bvsubs/market/random.h"
#include "bvsubs/messages/messages.h"
#include "bvsubs/reports/exchange_report.h"
#include "bvsubs/reports/option_boards.h"
#include "bvsubs/reports/portfolio.h"
#include "bvsubs/session/carrier.h"
#include "bvsubs/session/door_info.h"
#include "bvsubs/session/leaving.h"
#include "bvsubs/state.h"
#include "bvsubs/terminal/colour.h"
#include "bvsubs/terminal/console.h"
#include "bvsubs/terminal/menu.h"
#include "bvsubs/terminal/printer.h"
#include "bvsubs/trading/account.h"
#include "bvsubs/trading/option_trades.h"
#include "bvsubs/trading/stock_trades.h"
#include "platform/machine.h"

namespace bv {

class Library {
 public:
  Library(State& state, const platform::Machine& p, session::Credits credits = {});
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  State& state() { return s_; }
  data::Channels& channels() { return channels_; }
  terminal::Printer& printer() { return printer_; }
  const session::DoorInfo& door_info() const { return door_info_; }
  messages::Messages& messages() { return messages_; }

  // Library initialisation: the program's title and version tag.
  void INIT();

  // Terminal output
  void PRT_LN() { printer_.PRT_LN(); }
  void PRT_LNX() { printer_.PRT_LNX(); }
  void COL_SET() { colour_.COL_SET(); }
  void CENTER() { printer_.CENTER(); }
  void HONK() { printer_.HONK(); }
  void XFMT() { printer_.XFMT(); }
  void PRT_FMT() { printer_.PRT_FMT(); }
  void PRT_FMTX() { printer_.PRT_FMTX(); }
  void COL0() { colour_.COL0(); }
  void COL1() { colour_.COL1(); }
  void CLR_SCR() { console_.CLR_SCR(); }
  void SCR_UPDATE() { status_clock_.SCR_UPDATE(); }
  void MAINMENU() { menu_.MAINMENU(); }
  void BADCOM() { menu_.BADCOM(); }
  void CMD0() { menu_.CMD0(); }
  void FMT0() { menu_.FMT0(); }
  void LCONV() { menu_.LCONV(); }

  // Session and host board
  void SYS_FLD() { door_info_.SYS_FLD(); }
  void SYS_GET() { door_info_.SYS_GET(); }
  void WELC() { door_info_.WELC(); }
  void DTRCHK() { carrier_.DTRCHK(); }
  void PRGEXIT() { carrier_.PRGEXIT(); }
  void WARN_MSG() { leaving_.WARN_MSG(); }
  void WARN_PRT() { leaving_.WARN_PRT(); }
  void PROGEXIT() { leaving_.PROGEXIT(); }
  void USEREXIT() { leaving_.USEREXIT(); }
  void PCB_RET() { leaving_.PCB_RET(); }

  // Market data files and calendar
  void XDAT() { files_.XDAT(); }
  void GETREC() { files_.GETREC(); }
  void XDAY() { calendar_.XDAY(); }
  void EXPR() { calendar_.EXPR(); }
  void ODAY() { calendar_.ODAY(); }

  // Market simulation
  void XRND() { random_.XRND(); }
  void DAILY() { news_.DAILY(); }
  void GNEWS() { news_.GNEWS(); }
  void CALP() { option_value_.CALP(); }
  void PUTP() { option_value_.PUTP(); }

  // Trading and accounts
  void BUY0() { stock_trades_.BUY0(); }
  void OPT0() { option_trades_.OPT0(); }
  void ACCT() { account_.ACCT(); }
  void value_account() { account_.value_account(); }
  void STATUS() { account_.STATUS(); }

  // Reports
  void XRPT() { exchange_report_.XRPT(); }
  void PORT() { portfolio_.PORT(); }
  void CALS() { option_boards_.CALS(); }
  void PUTS() { option_boards_.PUTS(); }

  // Messages
  void PMES() { messages_.PMES(); }
  void PMSG() { messages_.PMSG(); }
  void SMSG() { messages_.SMSG(); }
  void FMSG() { messages_.FMSG(); }
  void NEWMSG1() { messages_.NEWMSG1(); }

 private:
  State& s_;
  data::Channels channels_;
  terminal::Colour colour_;
  session::CarrierWatch carrier_;
  terminal::StatusClock status_clock_;
  terminal::Printer printer_;
  terminal::Console console_;
  market::Random random_;
  terminal::Menu menu_;
  session::DoorInfo door_info_;
  session::Leaving leaving_;
  data::MarketFiles files_;
  data::Calendar calendar_;
  market::News news_;
  market::OptionValue option_value_;
  trading::StockTrades stock_trades_;
  trading::OptionTrades option_trades_;
  trading::Account account_;
  reports::ExchangeReport exchange_report_;
  reports::Portfolio portfolio_;
  reports::OptionBoards option_boards_;
  messages::Messages messages_;
};

}  // namespace bv
