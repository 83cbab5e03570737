#include "platform/render/pdf_document.h"

#include <cairo-pdf.h>

#include "platform/render/cairo_draw.h"

namespace ech31 {

struct PdfDocument::Impl {
  explicit Impl(FontMetrics& m) : painter(m) {}
  CairoPainter painter;
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;
};

PdfDocument::PdfDocument(std::string path, FontMetrics& metrics)
    : impl_(std::make_unique<Impl>(metrics)), path_(std::move(path)) {}

PdfDocument::~PdfDocument() {
  finish();
}

std::string PdfDocument::addPage(const Page& page) {
  if (finished_) return "El documento PDF ya está terminado: " + path_;
  constexpr double kPoints = 72.0 / 1000.0;
  if (!impl_->surface) {
    impl_->surface =
        cairo_pdf_surface_create(path_.c_str(), page.width * kPoints, page.height * kPoints);
    if (cairo_surface_status(impl_->surface) != CAIRO_STATUS_SUCCESS) {
      std::string msg = "No se pudo crear el documento PDF " + path_ + ": " +
                        cairo_status_to_string(cairo_surface_status(impl_->surface));
      cairo_surface_destroy(impl_->surface);
      impl_->surface = nullptr;
      return msg;
    }
    cairo_pdf_surface_set_metadata(impl_->surface, CAIRO_PDF_METADATA_TITLE,
                                   "Comprobantes de Ingreso");
    cairo_pdf_surface_set_metadata(impl_->surface, CAIRO_PDF_METADATA_CREATOR, "ech31");
    impl_->cr = cairo_create(impl_->surface);
  } else {
    cairo_pdf_surface_set_size(impl_->surface, page.width * kPoints, page.height * kPoints);
  }
  cairo_t* cr = impl_->cr;
  cairo_save(cr);
  cairo_scale(cr, kPoints, kPoints);
  impl_->painter.draw(cr, page);
  cairo_restore(cr);
  cairo_show_page(cr);
  ++pages_;
  if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
    return std::string("Error al dibujar la página en el PDF: ") +
           cairo_status_to_string(cairo_status(cr));
  }
  return {};
}

std::string PdfDocument::finish() {
  if (finished_) return {};
  finished_ = true;
  if (!impl_->surface) return {};
  cairo_destroy(impl_->cr);
  impl_->cr = nullptr;
  cairo_surface_finish(impl_->surface);
  cairo_status_t st = cairo_surface_status(impl_->surface);
  cairo_surface_destroy(impl_->surface);
  impl_->surface = nullptr;
  if (st != CAIRO_STATUS_SUCCESS) {
    return "No se pudo escribir el documento PDF " + path_ + ": " + cairo_status_to_string(st);
  }
  return {};
}

}  // namespace ech31
