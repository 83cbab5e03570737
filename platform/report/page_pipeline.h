// Finished pages made on threads of their own, so that the run goes on with the next receipts
// while a page is composed and written into its files.
//
// The owner submits the draft of each finished page with the work to do on the page. Two
// worker threads take the pages in the order submitted: the first composes a page from its
// draft, the second runs the page's work (writing its files) and keeps what it returned, so
// composing one page and writing the one before go on at the same time. At most `drafts`
// drafts wait to be composed and at most `pages` composed pages wait to be written: submit()
// blocks while the workers are that far behind, so memory stays flat however long the batch
// (a draft is small: many may wait while the first pages load their fonts). Drafts come back
// for reuse through recycle(), and pages stay inside, keeping their buffers. A task given to
// prepare() runs on the composing thread before the drafts submitted after it.
//
// Threading: submit, recycle, collect and drain are called by one owner thread. The compose
// function runs on the first worker only, the works on the second only; each must touch only
// what the owner does not use until drain() (or a collect() that returned its result). When
// a thread cannot be started, compose and work run at once inside submit(), with the same
// results.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "data/status.h"
#include "platform/render/page.h"
#include "platform/report/page_draft.h"

namespace ech31 {

class PagePipeline {
 public:
  // What a work returns: the page-image file it wrote ("" when none) and how it went.
  struct Result {
    int page = 0;
    std::string file;
    Status status;
  };
  // Fills the page (a recycled one: clear what it holds) from the draft.
  using Compose = std::function<void(const PageDraft&, Page&)>;
  using Work = std::function<Result(const Page&)>;

  explicit PagePipeline(Compose compose, size_t drafts = 64, size_t pages = 4);
  ~PagePipeline();  // waits for the pages submitted
  PagePipeline(const PagePipeline&) = delete;
  PagePipeline& operator=(const PagePipeline&) = delete;

  void submit(PageDraft&& draft, Work work);
  // Runs `task` on the composing thread (work to have done before the first page, such as
  // loading fonts); nothing comes back from it.
  void prepare(std::function<void()> task);
  // A draft that was composed, to be filled again (its vectors keep their capacity); a new
  // draft when none is free.
  PageDraft recycle();
  // The results of the works done so far, in submission order, each returned once.
  std::vector<Result> collect();
  // Waits until every submitted work is done; then collect() returns the rest.
  void drain();

 private:
  struct Job {
    PageDraft draft;
    Page page;
    Work work;
    std::function<void()> task;  // a prepare() task instead of a page
  };
  void composeLoop();
  void writeLoop();
  void stopWorkers();

  const Compose compose_;
  const size_t maxDrafts_, maxPages_;
  std::mutex mutex_;
  std::condition_variable wakeComposer_;  // a draft came, or stop
  std::condition_variable wakeWriter_;    // a page was composed, or stop
  std::condition_variable done_;          // the owner: a draft is free or a work finished
  std::deque<Job> toCompose_;
  std::deque<Job> toWrite_;
  size_t inFlight_ = 0;   // pages submitted and not yet written
  size_t composing_ = 0;  // a page or task taken by the composing thread
  std::vector<Result> results_;
  std::vector<PageDraft> freeDrafts_;
  std::vector<Page> freePages_;
  bool stop_ = false;
  bool inline_ = false;  // no threads: submit() does everything
  std::thread composer_;
  std::thread writer_;
};

}  // namespace ech31
