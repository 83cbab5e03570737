// The page sink that shows every page to an observer (tests and tools), last in the chain:
// the page's files are written by then. The page is valid only during the call.
#pragma once

#include <functional>

#include "platform/report/page_sink.h"

namespace ech31 {

class ObserverSink : public PageSink {
 public:
  explicit ObserverSink(std::function<void(const Page&)> observer)
      : observer_(std::move(observer)) {}

 protected:
  Status take(const Page& page) override {
    observer_(page);
    return Status::Ok();
  }

 private:
  std::function<void(const Page&)> observer_;
};

}  // namespace ech31
