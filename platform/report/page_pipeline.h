// Finished pages written on a thread of their own, so that the run goes on with the next
// receipts while a page is drawn into its files.
//
// The owner submits each finished page with the work to do on it; a single worker thread runs
// the works one after the other, in the order submitted, and keeps what each returned. At
// most `depth` pages wait at once: submit() blocks while the worker is that far behind, so
// memory stays flat however long the batch. Pages come back for reuse through recycle(),
// keeping their buffers.
//
// Threading: submit, recycle, collect and drain are called by one owner thread. A work runs
// on the worker thread and must touch only what the owner does not use until drain() (or a
// collect() that returned its result). When the thread cannot be started the works run at
// once inside submit(), with the same results.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/render/page.h"

namespace ech31 {

class PagePipeline {
 public:
  // What a work returns: the page-image file it wrote ("" when none) and an error message
  // ("" on success).
  struct Result {
    int page = 0;
    std::string file;
    std::string error;
  };
  using Work = std::function<Result(const Page&)>;

  explicit PagePipeline(size_t depth = 4);
  ~PagePipeline();  // waits for the pages submitted
  PagePipeline(const PagePipeline&) = delete;
  PagePipeline& operator=(const PagePipeline&) = delete;

  void submit(Page&& page, Work work);
  // A page whose work is done, to be filled again (its vectors keep their capacity); a new
  // page when none is free.
  Page recycle();
  // The results of the works done so far, in submission order, each returned once.
  std::vector<Result> collect();
  // Waits until every submitted work is done; then collect() returns the rest.
  void drain();

 private:
  struct Job {
    Page page;
    Work work;
  };
  void loop();

  const size_t depth_;
  std::mutex mutex_;
  std::condition_variable wake_;  // the worker: a job came, or stop
  std::condition_variable done_;  // the owner: a job finished
  std::deque<Job> jobs_;
  size_t running_ = 0;
  std::vector<Result> results_;
  std::vector<Page> free_;
  bool stop_ = false;
  std::thread worker_;
};

}  // namespace ech31
