// The playing instructions of the Z command: how the exchange works, in lines of at
// most 79 columns, in the order they are shown.
#pragma once

#include <span>
#include <string_view>

namespace bv::host {

std::span<const std::string_view> playing_instructions();

}  // namespace bv::host
