#include "bvsubs/data/layout.h"

#include <string>

#include "bvsubs/data/codec.h"

namespace bv::data {

Field ST_HIST(int slot) {
  if (slot < 1 || slot > static_cast<int>(kHistorySlots))
    throw FieldError("history slot " + std::to_string(slot) + " does not exist (1 to 60)");
  return Field{"ST.HIST", kHistoryBase + 4 * static_cast<std::size_t>(slot), 4, Kind::Single,
               kStockLength};
}

}  // namespace bv::data
