// Resources compiled into the program: the stored layouts of the resource group ECH31001
// (the voucher report and the progress window) and the font configuration.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace ech31 {
// File name -> contents of every file of output/resources/.
const std::map<std::string, std::string_view>& resources();
}  // namespace ech31
