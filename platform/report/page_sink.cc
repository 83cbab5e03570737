/*
 * Walks a linked chain by recursion: each sink does its own step before the next one's, and its
 * own error hides any error from further down.
 */
#include "platform/report/page_sink.h"

namespace ech31 {

void PageSink::chain(std::unique_ptr<PageSink> next) {
  PageSink* last = this;
  while (last->next_) last = last->next_.get();
  last->next_ = std::move(next);
}

Status PageSink::page(const Page& page) {
  Status mine = take(page);
  if (!next_) return mine;
  Status rest = next_->page(page);
  return mine.ok() ? rest : mine;
}

Status PageSink::finish() {
  Status mine = complete();
  if (!next_) return mine;
  Status rest = next_->finish();
  return mine.ok() ? rest : mine;
}

}  // namespace ech31
