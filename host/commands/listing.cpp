#include "host/commands/listing.h"

#include "bvsubs/data/layout.h"
#include "bvsubs/terminal/number_format.h"
#include "host/line/text.h"

namespace bv::host {

// v through mask with a "+" in front of a positive figure.
std::string with_sign(float v, const char* mask) {
  std::string t = terminal::render_mask(v, mask);
  bool nonzero = t.find_first_of("123456789") != std::string::npos;
  std::size_t first = t.find_first_not_of(' ');
  if (v > 0.0f && nonzero && first != std::string::npos && first > 0) t[first - 1] = '+';
  return t;
}

std::string pad(const std::string& s, std::size_t width) {
  std::string t = s.substr(0, width);
  return t + std::string(width - t.size(), ' ');
}

int gain_colour(float v) {
  return v > 0.0f ? 2 : (v < 0.0f ? 4 : 1);
}

std::string issue_name(const data::RecordChannel& stocks) {
  return trim_blanks(stocks.text(data::ST_NAME).substr(4));
}

}  // namespace bv::host
