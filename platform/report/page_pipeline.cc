#include "platform/report/page_pipeline.h"

#include <system_error>
#include <utility>

namespace ech31 {

PagePipeline::PagePipeline(size_t depth) : depth_(depth == 0 ? 1 : depth) {
  try {
    worker_ = std::thread([this] { loop(); });
  } catch (const std::system_error&) {
    // No thread: submit() does the work itself.
  }
}

PagePipeline::~PagePipeline() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  if (worker_.joinable()) worker_.join();
}

void PagePipeline::submit(Page&& page, Work work) {
  if (!worker_.joinable()) {
    Result r = work(page);
    std::lock_guard<std::mutex> lock(mutex_);
    results_.push_back(std::move(r));
    free_.push_back(std::move(page));
    return;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  done_.wait(lock, [this] { return jobs_.size() + running_ < depth_; });
  jobs_.push_back({std::move(page), std::move(work)});
  lock.unlock();
  wake_.notify_one();
}

Page PagePipeline::recycle() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (free_.empty()) return Page{};
  Page p = std::move(free_.back());
  free_.pop_back();
  return p;
}

std::vector<PagePipeline::Result> PagePipeline::collect() {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::exchange(results_, {});
}

void PagePipeline::drain() {
  std::unique_lock<std::mutex> lock(mutex_);
  done_.wait(lock, [this] { return jobs_.empty() && running_ == 0; });
}

void PagePipeline::loop() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
    if (jobs_.empty()) return;  // stopping with nothing left
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    ++running_;
    lock.unlock();
    Result r = job.work(job.page);
    job.work = nullptr;
    lock.lock();
    --running_;
    results_.push_back(std::move(r));
    if (free_.size() < depth_) free_.push_back(std::move(job.page));
    done_.notify_all();
  }
}

}  // namespace ech31
