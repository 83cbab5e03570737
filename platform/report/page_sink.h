// Where a finished page goes: a chain of page sinks, each doing one thing with the page (the
// run's PDF, a page-image file, the page spool, an observer) and handing it on to the next.
// The report builds the chain a run's destination needs when its first page is finished
// (docs/report.md lists which sinks each destination attaches).
//
// Ownership: a sink owns the rest of the chain after it. Threading: page() is called on the
// report's writing thread, page after page in page order; finish() on the run's thread once
// the writing thread has written every page handed to it. Failure: page() and finish() give
// every sink of the chain its call and return the first failure (a Status with a Spanish
// message); a failed sink goes on taking pages.
#pragma once

#include <memory>

#include "data/status.h"
#include "platform/render/page.h"

namespace ech31 {

class PageSink {
 public:
  virtual ~PageSink() = default;
  // Puts `next` at the end of the chain that starts here.
  void chain(std::unique_ptr<PageSink> next);
  // The page goes to this sink, then to the rest of the chain.
  Status page(const Page& page);
  // Completes what the pages so far made (a document), in every sink of the chain. Pages
  // handed on afterwards start anew (a further document).
  Status finish();

 protected:
  virtual Status take(const Page& page) = 0;
  virtual Status complete() { return Status::Ok(); }

 private:
  std::unique_ptr<PageSink> next_;
};

}  // namespace ech31
