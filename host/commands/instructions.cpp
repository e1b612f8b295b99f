#include "host/commands/instructions.h"

#include <array>

namespace bv::host {

namespace {

using namespace std::string_view_literals;

constexpr std::array kText = {
    "How to play Brimvale Rally"sv,
    ""sv,
    "You are a trader of the Brimvale Stock Exchange. You begin with $10,000 of"sv,
    "play money; the traders are ranked by their annualised rate of return (ROR)"sv,
    "on that $10,000, counted from the day they joined. [R] shows the ranking."sv,
    ""sv,
    "Commands may be stacked on one line: \"B;AMR;100\" buys 100 shares of AMR at"sv,
    "once, \"S AMR 50\" sells 50. Every question takes the next stacked word."sv,
    ""sv,
    "Buying and selling shares"sv,
    "  [B] buys and [S] sells shares at the current price. Every trade pays a"sv,
    "  commission of 3 % of its value: a purchase costs 103 % of the shares'"sv,
    "  value, a sale brings in 97 %. [C] lists the current quotes, [X] shows who"sv,
    "  holds an issue, [A] and [G] analyse and chart its last 60 market days."sv,
    ""sv,
    "Margin"sv,
    "  The exchange lends you margin credit: your cash may go below zero (a"sv,
    "  margin debit) to buy more. A purchase or short sale is allowed while it"sv,
    "  leaves your margin buying power, which [I] shows, at zero or more once it"sv,
    "  is paid for, so your debit never passes your net worth. Options carry no"sv,
    "  margin. Before you give a quantity you are told the most you may take."sv,
    "  When your net worth falls below 30 % of your positions your broker sends"sv,
    "  you a margin call: reduce them."sv,
    ""sv,
    "Short selling"sv,
    "  Selling shares you do not hold is a short sale: you receive the price"sv,
    "  less 3 % now and owe the shares. A short gains when the price falls."sv,
    "  Short sales are allowed within your margin buying power; buying the"sv,
    "  issue again with [B] covers the short. You cannot sell more shares than"sv,
    "  you hold in one sale: sell what you hold first, then sell short."sv,
    ""sv,
    "Options"sv,
    "  [O] shows the call and put boards of an issue: three strike prices around"sv,
    "  the price and the three nearest expiry months. A call pays the amount by"sv,
    "  which the price ends above its strike, a put the amount by which it ends"sv,
    "  below. Options are bought at the board's price plus 3 % and sold back at"sv,
    "  their current value less 3 %."sv,
    "  Options expire on the 15th of their month. Positions still held then are"sv,
    "  settled at their exercise value, credited to your cash, and your broker"sv,
    "  tells you so."sv,
    ""sv,
    "News and the daily market"sv,
    "  Prices move once a market day, with company news, economy news and the"sv,
    "  market's own mood. [N] shows the day's news, [D] the market statistics."sv,
    "  [M] shows the messages your broker has left for you, [P] your shares"sv,
    "  with their gain or loss, [Q] leaves the exchange."sv,
    ""sv,
    "Good trading!"sv,
};

}  // namespace

std::span<const std::string_view> playing_instructions() {
  return kText;
}

}  // namespace bv::host
