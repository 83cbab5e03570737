// The page threads: pages are composed and worked in order, results come back once each, the
// owner is held back when the threads fall behind, composing a page goes on while the one
// before is written, and nothing submitted is lost when the pipeline goes away.
#include "platform/report/page_pipeline.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace ech31 {
namespace {

using std::chrono::milliseconds;

PageDraft numbered(int n) {
  PageDraft d;
  d.number = n;
  d.addBand();
  return d;
}

// Composing copies the number and makes one text per band.
void composeNumber(const PageDraft& d, Page& p) {
  p.number = d.number;
  p.texts.assign(d.bandCount, TextRun{});
}

TEST(PagePipeline, ResultsComeBackOnceEachInSubmissionOrder) {
  std::vector<int> composed;  // written by the composer only, read after drain
  PagePipeline pipeline(
      [&composed](const PageDraft& d, Page& p) {
        composed.push_back(d.number);
        composeNumber(d, p);
      },
      3, 2);
  std::vector<int> seen;  // written by the worker only, read after drain
  for (int i = 1; i <= 50; ++i) {
    pipeline.submit(numbered(i), [&seen](const Page& p) {
      seen.push_back(p.number);
      return PagePipeline::Result{p.number, "f" + std::to_string(p.number),
                                  p.number == 7 ? Status{kRenderError, "mal"} : Status{}};
    });
  }
  pipeline.drain();
  auto results = pipeline.collect();
  ASSERT_EQ(results.size(), 50u);
  for (int i = 1; i <= 50; ++i) {
    EXPECT_EQ(results[i - 1].page, i);
    EXPECT_EQ(composed[i - 1], i);
    EXPECT_EQ(seen[i - 1], i);
  }
  EXPECT_EQ(results[6].status.message, "mal");
  EXPECT_TRUE(pipeline.collect().empty());
}

TEST(PagePipeline, TheOwnerWaitsWhenThePageThreadsAreThatFarBehind) {
  PagePipeline pipeline(composeNumber, 1, 1);  // one draft and one composed page may wait
  std::atomic<bool> release{false};
  std::atomic<int> submitted{0};
  auto slow = [&release](const Page& p) {
    while (!release) std::this_thread::sleep_for(milliseconds(1));
    return PagePipeline::Result{p.number, "", {}};
  };
  std::thread owner([&] {
    for (int i = 1; i <= 6; ++i) {
      pipeline.submit(numbered(i), slow);
      ++submitted;
    }
  });
  std::this_thread::sleep_for(milliseconds(100));
  // Page 1 being written, page 2 composed and waiting, page 3 a waiting draft: then the
  // owner is held.
  EXPECT_LE(submitted.load(), 3);
  release = true;
  owner.join();
  pipeline.drain();
  EXPECT_EQ(pipeline.collect().size(), 6u);
}

TEST(PagePipeline, APreparedTaskRunsOnTheComposingThreadBeforeLaterDrafts) {
  std::vector<std::string> order;  // the composing thread's, read after drain
  PagePipeline pipeline([&order](const PageDraft& d, Page& p) {
    order.push_back("page " + std::to_string(d.number));
    composeNumber(d, p);
  });
  auto none = [](const Page& p) { return PagePipeline::Result{p.number, "", {}}; };
  pipeline.submit(numbered(1), none);
  pipeline.prepare([&order] {
    std::this_thread::sleep_for(milliseconds(20));
    order.push_back("fonts");
  });
  pipeline.submit(numbered(2), none);
  pipeline.drain();
  EXPECT_EQ(order, (std::vector<std::string>{"page 1", "fonts", "page 2"}));
  EXPECT_EQ(pipeline.collect().size(), 2u);  // the task gives no result
}

TEST(PagePipeline, TheNextPageIsComposedWhileThePageBeforeIsWritten) {
  std::atomic<int> composedUpTo{0};
  PagePipeline pipeline([&composedUpTo](const PageDraft& d, Page& p) {
    composeNumber(d, p);
    composedUpTo = d.number;
  });
  std::atomic<bool> overlapped{false};
  pipeline.submit(numbered(1), [&](const Page& p) {
    // Page 2 is composed while this work holds the writing thread.
    for (int i = 0; i < 5000 && composedUpTo < 2; ++i) std::this_thread::sleep_for(milliseconds(1));
    overlapped = composedUpTo >= 2;
    return PagePipeline::Result{p.number, "", {}};
  });
  pipeline.submit(numbered(2), [](const Page& p) {
    return PagePipeline::Result{p.number, "", {}};
  });
  pipeline.drain();
  EXPECT_TRUE(overlapped);
  EXPECT_EQ(pipeline.collect().size(), 2u);
}

TEST(PagePipeline, RecycledDraftsAndPagesKeepTheirBuffers) {
  size_t textCapacity = 0;
  PagePipeline pipeline(composeNumber, 2, 2);
  PageDraft big = numbered(1);
  for (int i = 0; i < 199; ++i) big.addBand();
  big.bands[0].values.resize(90);
  pipeline.submit(std::move(big), [](const Page& p) {
    return PagePipeline::Result{p.number, "", {}};
  });
  pipeline.drain();
  PageDraft again = pipeline.recycle();
  EXPECT_EQ(again.bandCount, 0u);  // cleared for the next page
  ASSERT_GE(again.bands.size(), 200u);
  EXPECT_GE(again.bands[0].values.capacity(), 90u);
  EXPECT_EQ(pipeline.recycle().bands.capacity(), 0u);  // none left: a new draft

  // The next page is composed into the page the first one used.
  pipeline.submit(numbered(2), [&textCapacity](const Page& p) {
    textCapacity = p.texts.capacity();
    return PagePipeline::Result{p.number, "", {}};
  });
  pipeline.drain();
  EXPECT_GE(textCapacity, 200u);
}

TEST(PagePipeline, PagesStillWaitingAreWrittenBeforeThePipelineGoes) {
  std::atomic<int> done{0};
  {
    PagePipeline pipeline(composeNumber, 4, 4);
    for (int i = 1; i <= 4; ++i) {
      pipeline.submit(numbered(i), [&done](const Page& p) {
        std::this_thread::sleep_for(milliseconds(5));
        ++done;
        return PagePipeline::Result{p.number, "", {}};
      });
    }
  }
  EXPECT_EQ(done.load(), 4);
}

}  // namespace
}  // namespace ech31
