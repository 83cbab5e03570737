// The host side of `ech31 gui`: the company's receipts read from the database, and runs of
// ECH31 on a selection with the windows of the desktop, each failed receipt given with the
// error-log lines written while it was handled.
#pragma once

#include <string>

#include "platform/window/host_window.h"

namespace ech31::cli {

class DatabaseDesk : public ReceiptDesk {
 public:
  // `user`: the user the runs act as (GLO:USUARIO, QTV:USUARIO); application TESORERIA.
  DatabaseDesk(std::string url, std::string company, std::string user);
  std::string company() const override { return company_; }
  Status list(std::vector<ReceiptRow>& out) override;
  // The run goes on a thread of its own while the windows keep painting (runBesideWindows).
  BatchOutcome run(const std::vector<std::string>& keys, bool reprint) override;
  // Those of runs still alive are left out (they may still come out).
  Status unprinted(std::vector<std::string>& keys, std::string& note) override;

 private:
  // The whole run on the calling thread: the procedure keeps its state per thread.
  BatchOutcome runHere(const std::vector<std::string>& keys, bool reprint);
  std::string url_, company_, user_;
};

}  // namespace ech31::cli
