// The page thread: works run in order, results come back once each, the owner is held back
// when the thread falls behind, and nothing submitted is lost when the pipeline goes away.
#include "platform/report/page_pipeline.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace ech31 {
namespace {

Page numbered(int n) {
  Page p;
  p.number = n;
  p.texts.resize(3);
  return p;
}

TEST(PagePipeline, ResultsComeBackOnceEachInSubmissionOrder) {
  PagePipeline pipeline(3);
  std::vector<int> seen;  // written by the worker only, read after drain
  for (int i = 1; i <= 50; ++i) {
    pipeline.submit(numbered(i), [&seen](const Page& p) {
      seen.push_back(p.number);
      return PagePipeline::Result{p.number, "f" + std::to_string(p.number),
                                  p.number == 7 ? "mal" : ""};
    });
  }
  pipeline.drain();
  auto results = pipeline.collect();
  ASSERT_EQ(results.size(), 50u);
  for (int i = 1; i <= 50; ++i) {
    EXPECT_EQ(results[i - 1].page, i);
    EXPECT_EQ(seen[i - 1], i);
  }
  EXPECT_EQ(results[6].error, "mal");
  EXPECT_TRUE(pipeline.collect().empty());
}

TEST(PagePipeline, TheOwnerWaitsWhenThePageThreadIsThatFarBehind) {
  PagePipeline pipeline(2);
  std::atomic<bool> release{false};
  std::atomic<int> submitted{0};
  auto slow = [&release](const Page& p) {
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return PagePipeline::Result{p.number, "", ""};
  };
  std::thread owner([&] {
    for (int i = 1; i <= 5; ++i) {
      pipeline.submit(numbered(i), slow);
      ++submitted;
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_LE(submitted.load(), 2);  // one running and one waiting, then the owner is held
  release = true;
  owner.join();
  pipeline.drain();
  EXPECT_EQ(pipeline.collect().size(), 5u);
}

TEST(PagePipeline, RecycledPagesKeepTheirBuffers) {
  PagePipeline pipeline(2);
  Page big = numbered(1);
  big.texts.resize(200);
  pipeline.submit(std::move(big), [](const Page& p) {
    return PagePipeline::Result{p.number, "", ""};
  });
  pipeline.drain();
  Page again = pipeline.recycle();
  EXPECT_GE(again.texts.capacity(), 200u);
  EXPECT_EQ(pipeline.recycle().texts.capacity(), 0u);  // none left: a new page
}

TEST(PagePipeline, PagesStillWaitingAreWrittenBeforeThePipelineGoes) {
  std::atomic<int> done{0};
  {
    PagePipeline pipeline(4);
    for (int i = 1; i <= 4; ++i) {
      pipeline.submit(numbered(i), [&done](const Page& p) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ++done;
        return PagePipeline::Result{p.number, "", ""};
      });
    }
  }
  EXPECT_EQ(done.load(), 4);
}

}  // namespace
}  // namespace ech31
