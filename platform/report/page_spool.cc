/*
 * Stores images as length-prefixed records and reads them back through a separate offset. A failed
 * creation stops both directions, while a failed append stops only further appends.
 */
#include "platform/report/page_spool.h"

namespace ech31 {

PageSpool::PageSpool(Files& files, std::string path) : path_(std::move(path)) {
  made_ = files.create(path_, CreateMode::kReplace, true, file_);
  if (!made_.ok()) {
    made_ =
        fileError("No se pudo crear el archivo de las imágenes de página " + path_, errnoOf(made_));
  }
}

Status PageSpool::add(std::string_view image) {
  if (!made_.ok()) return made_;
  if (!file_) return {kFileError, "No hay archivo para las imágenes de página"};
  // A failed append may leave part of a record, and anything written after it would be misread, so
  // the error sticks.
  if (!broken_.ok()) return broken_;
  const auto size = static_cast<uint32_t>(image.size());
  std::string record(4, '\0');
  for (int k = 0; k < 4; ++k) record[k] = static_cast<char>((size >> (8 * k)) & 0xFF);
  record += image;
  if (Status s = file_->append(record); !s.ok()) {
    broken_ = fileError("No se pudo escribir la imagen de una página en " + path_, errnoOf(s));
    return broken_;
  }
  return Status::Ok();
}

Status PageSpool::next(std::string& image) {
  if (!made_.ok()) return made_;
  std::string head;
  Status s = file_->readAt(readAt_, 4, head);
  if (!s.ok()) return s;
  // The cast to uint8_t keeps bytes from 0x80 up from sign-extending into the higher ones.
  const auto byte = [&](int k) { return uint32_t{static_cast<uint8_t>(head[k])} << (8 * k); };
  const uint32_t size = byte(0) | byte(1) | byte(2) | byte(3);
  s = file_->readAt(readAt_ + 4, size, image);
  if (!s.ok()) return s;
  readAt_ += 4 + uint64_t{size};
  return Status::Ok();
}

}  // namespace ech31
