// The run's folder for its pages, and the folders that runs which died left behind
// (voucher/run_folder.cc).
#pragma once

#include <string>

namespace ech31 {

// The run's own folder `base`/ech31-XXXXXX, locked while the run lives so that a later run
// can tell it from the folder of a run that died (SIGKILL, power loss): those, of the same
// user, are removed by makeRunFolder. Empty when no folder can be made.
std::string makeRunFolder(const std::string& base, int& lockFd);
void removeRunFolder(const std::string& folder, int& lockFd);

}  // namespace ech31
