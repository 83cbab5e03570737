#include "data/destinations.h"

#include <iterator>

#include "data/text.h"

namespace ech31 {

const Destination* destinationOf(std::string_view destino) {
  for (const Destination& d : kDestinations) {
    if (d.exactCase ? textEquals(destino, d.name) : equalsIgnoreCase(destino, d.name)) return &d;
  }
  return nullptr;
}

const Destination* destinationNamed(std::string_view name) {
  for (const Destination& d : kDestinations) {
    if (equalsIgnoreCase(name, d.name)) return &d;
  }
  return nullptr;
}

bool destinationWrites(std::string_view destino, DestinationFile file) {
  const Destination* d = destinationOf(destino);
  return d && d->file == file;
}

std::string replacedFileOf(const Destination& d, std::string_view stem) {
  const std::string_view s = trimRight(stem);
  if (s.empty() || d.file == DestinationFile::None) return {};
  return std::string(s) + std::string(d.replaced);
}

std::string destinationNameList() {
  std::string out;
  const size_t n = std::size(kDestinations);
  for (size_t i = 0; i < n; ++i) {
    if (i > 0) out += i + 1 == n ? " o " : ", ";
    out += kDestinations[i].name;
  }
  return out;
}

}  // namespace ech31
