/*
 * Turns a page's drawing list into calls of one callback.
 */
#include "platform/render/page.h"

namespace ech31 {

void forEachDrawing(const Page& page, const std::function<void(DrawKind, uint32_t)>& draw) {
  auto valid = [&](DrawKind kind, uint32_t i) {
    switch (kind) {
      case DrawKind::Text:
        return i < page.texts.size();
      case DrawKind::Line:
        return i < page.lines.size();
      case DrawKind::Image:
        return i < page.images.size();
    }
    return false;
  };
  // A non-empty order is the whole drawing: elements it leaves out are not drawn, and the fallback
  // below is not used even when every entry fails the check.
  if (!page.order.empty()) {
    for (const auto& [kind, i] : page.order) {
      if (valid(kind, i)) draw(kind, i);
    }
    return;
  }
  for (uint32_t i = 0; i < page.images.size(); ++i) draw(DrawKind::Image, i);
  for (uint32_t i = 0; i < page.lines.size(); ++i) draw(DrawKind::Line, i);
  for (uint32_t i = 0; i < page.texts.size(); ++i) draw(DrawKind::Text, i);
}

}  // namespace ech31
