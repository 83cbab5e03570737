// The print preview in a window (desktop library, Qt): the pages of the page queue as they
// will print, drawn from the page images by the same painter as the PDF at the screen's
// device pixel ratio, one page at a time beside a column of thumbnails. Zoom: fit width, whole
// page, or steps from 25% to 400% ("-" and "+" as buttons and keys, Ctrl+wheel). Keys: Av Pág
// / Re Pág turn pages, the arrows scroll and turn the page at its edge, Inicio / Fin, Ctrl+P
// prints, Escape closes. Never larger than the screen's room for windows.
// "Imprimir" asks the run's check (Preview::whyNoPrint(), asked when the preview opens): with a
// reason it is told and the preview stays open; otherwise it answers 1. "Guardar PDF" saves
// the run's PDF where the user says (Preview::saveDocumentAs()) and keeps the preview open.
// "Cerrar" (or closing the window) answers 0. Pages are drawn when shown and only the pages in
// view are kept, so thousands of pages open at once.
//
// May be used from any thread: the window itself lives on the window thread
// (platform/desktop/desktop.h, onWindowThread).
#pragma once

#include <memory>

#include "platform/preview/preview.h"

namespace ech31 {

std::unique_ptr<PreviewFactory> makeWindowPreviews();

}  // namespace ech31
