/*
 * Moves each page through two queues and two threads: submit() fills toCompose_, composeLoop()
 * makes the page and passes it to toWrite_, and writeLoop() runs its work and stores the result
 * for collect(). One mutex guards the queues, counters and free lists; the loops release it around
 * the compose, task and work calls so that the owner can go on meanwhile. Emptied drafts and
 * written pages return through the free lists.
 */
#include "platform/report/page_pipeline.h"

#include <system_error>
#include <utility>

namespace ech31 {

// A limit of 0 becomes 1, because no queue is shorter than 0 and the wait for room would never
// end.
PagePipeline::PagePipeline(Compose compose, size_t drafts, size_t pages)
    : compose_(std::move(compose)),
      maxDrafts_(drafts == 0 ? 1 : drafts),
      maxPages_(pages == 0 ? 1 : pages) {
  try {
    composer_ = std::thread([this] { composeLoop(); });
    writer_ = std::thread([this] { writeLoop(); });
  } catch (const std::system_error&) {
    // The composer may already be running when the writer fails to start, so it is joined before
    // submit() takes over its job.
    stopWorkers();
    inline_ = true;
  }
}

PagePipeline::~PagePipeline() {
  // Stopping first could lose a page: on stop_ the writer leaves once toWrite_ is empty, even
  // while the composer still works on a page for it.
  drain();
  stopWorkers();
}

void PagePipeline::stopWorkers() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wakeComposer_.notify_all();
  wakeWriter_.notify_all();
  if (composer_.joinable()) composer_.join();
  if (writer_.joinable()) writer_.join();
}

void PagePipeline::submit(PageDraft&& draft, Work work) {
  if (inline_) {
    Page page;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!freePages_.empty()) {
        page = std::move(freePages_.back());
        freePages_.pop_back();
      }
    }
    compose_(draft, page);
    draft.clear();
    Result r = work(page);
    std::lock_guard<std::mutex> lock(mutex_);
    results_.push_back(std::move(r));
    freeDrafts_.push_back(std::move(draft));
    freePages_.push_back(std::move(page));
    return;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  done_.wait(lock, [this] { return toCompose_.size() < maxDrafts_; });
  ++inFlight_;
  toCompose_.push_back({std::move(draft), Page{}, std::move(work), nullptr});
  lock.unlock();
  wakeComposer_.notify_one();
}

void PagePipeline::prepare(std::function<void()> task) {
  if (inline_) {
    task();
    return;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  toCompose_.push_back({PageDraft{}, Page{}, nullptr, std::move(task)});
  lock.unlock();
  wakeComposer_.notify_one();
}

PageDraft PagePipeline::recycle() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (freeDrafts_.empty()) return PageDraft{};
  PageDraft d = std::move(freeDrafts_.back());
  freeDrafts_.pop_back();
  return d;
}

std::vector<PagePipeline::Result> PagePipeline::collect() {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::exchange(results_, {});
}

void PagePipeline::drain() {
  std::unique_lock<std::mutex> lock(mutex_);
  // inFlight_ counts pages but not prepare() tasks, so a waiting task shows in toCompose_ and a
  // running one in composing_.
  done_.wait(lock, [this] { return inFlight_ == 0 && toCompose_.empty() && composing_ == 0; });
}

void PagePipeline::composeLoop() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    // A task needs no room in toWrite_, but a page does.
    wakeComposer_.wait(lock, [this] {
      return stop_ ||
             (!toCompose_.empty() && (toCompose_.front().task || toWrite_.size() < maxPages_));
    });
    if (toCompose_.empty()) return;  // stopping with nothing left
    Job job = std::move(toCompose_.front());
    toCompose_.pop_front();
    ++composing_;
    if (job.task) {
      lock.unlock();
      job.task();
      job.task = nullptr;
      lock.lock();
      --composing_;
      done_.notify_all();
      continue;
    }
    if (!freePages_.empty()) {
      job.page = std::move(freePages_.back());
      freePages_.pop_back();
    }
    lock.unlock();
    compose_(job.draft, job.page);
    job.draft.clear();
    lock.lock();
    --composing_;
    freeDrafts_.push_back(std::move(job.draft));
    toWrite_.push_back(std::move(job));
    wakeWriter_.notify_one();
    done_.notify_all();
  }
}

void PagePipeline::writeLoop() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wakeWriter_.wait(lock, [this] { return stop_ || !toWrite_.empty(); });
    if (toWrite_.empty()) return;
    Job job = std::move(toWrite_.front());
    toWrite_.pop_front();
    lock.unlock();
    Result r = job.work(job.page);
    job.work = nullptr;
    lock.lock();
    --inFlight_;
    results_.push_back(std::move(r));
    // With maxPages_ 4, 4 pages can wait while one is written, or 3 wait while one is composed and
    // one written: 5 buffers, hence the + 1.
    if (freePages_.size() < maxPages_ + 1) freePages_.push_back(std::move(job.page));
    done_.notify_all();
    wakeComposer_.notify_one();  // room for one more composed page
  }
}

}  // namespace ech31
