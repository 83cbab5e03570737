// The print preview in a window (desktop library, Qt): the pages of the page queue as they
// will print, drawn from the page images by the same painter as the PDF, one page at a time
// beside a column of thumbnails. Zoom (fit width, whole page, 100%), "Página n de m" and the
// keys: Av Pág / Re Pág / flechas (next, previous), Inicio / Fin, Ctrl+P prints, Escape closes.
// "Imprimir" answers 1, "Cerrar" (or closing the window) answers 0. Pages are drawn when shown
// and only the pages in view are kept, so thousands of pages open at once.
//
// Must be used on the thread that started the desktop (platform/window/desktop.h).
#pragma once

#include <memory>

#include "platform/preview/preview.h"

namespace ech31 {

std::unique_ptr<PreviewFactory> makeWindowPreviews();

}  // namespace ech31
