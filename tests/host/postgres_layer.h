// A PostgreSQL layer of a test's own, to read its round-trip counts.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "host/dictionary/postgres/postgres_file_layer.h"

namespace ech31::testing {

// Connected to `url` with every file opened (after the test's catalogue changes); nullptr,
// with a failed expectation, when it cannot connect.
inline std::unique_ptr<PostgresFileLayer> openPostgresLayer(const std::string& url) {
  Status st;
  auto l = PostgresFileLayer::connect(url, st);
  EXPECT_TRUE(st.ok()) << st.message;
  if (l) {
    for (int i = 0; i < kAllFiles; ++i) EXPECT_TRUE(l->open(static_cast<FileId>(i)).ok());
  }
  return l;
}

}  // namespace ech31::testing
