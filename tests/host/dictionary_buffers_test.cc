// The dictionary's record buffers: one per file, reached by its FileId, each field of a
// layout reading and writing its own member.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "data/records.h"
#include "host/dictionary/dictionary.h"

namespace ech31 {
namespace {

// The value for each kind differs from the one empty() gives, so a write that lands in another
// member can be seen. Integer, Date and Time share the int64_t form, here 7.
FieldValue sample(FieldKind kind) {
  switch (kind) {
    case FieldKind::Text:
      return std::string("X");
    case FieldKind::Real:
      return 1.5;
    case FieldKind::Integer:
    case FieldKind::Date:
    case FieldKind::Time:
      return int64_t{7};
  }
  return int64_t{0};
}

FieldValue empty(FieldKind kind) {
  if (kind == FieldKind::Text) return std::string();
  if (kind == FieldKind::Real) return 0.0;
  return int64_t{0};
}

TEST(DictionaryBuffers, EveryFileHasItsOwnBufferWithItsLayout) {
  // No call of this test needs a database, so the layer is null.
  Dictionary d(static_cast<FileLayer*>(nullptr));
  std::set<void*> buffers;
  for (int i = 0; i < kAllFiles; ++i) {
    const FileId f = static_cast<FileId>(i);
    RecordRef r = d.ref(f);
    EXPECT_EQ(r.layout, &fileLayout(f)) << fileLabel(f);
    // insert() reports false for an address already in the set, which is how two ids sharing one
    // buffer would show.
    EXPECT_TRUE(buffers.insert(r.data).second) << fileLabel(f);
  }
  // Distinct addresses alone would not reveal two buffers swapped, so some ids are tied to their
  // members by name.
  const struct {
    FileId file;
    void* buffer;
  } named[] = {{FileId::CBT, &d.CBT}, {FileId::CIG, &d.CIG}, {FileId::MCH, &d.MCH},
               {FileId::RRU, &d.RRU}, {FileId::VSV, &d.VSV}, {FileId::CIGR, &d.CIGR}};
  for (const auto& n : named) EXPECT_EQ(d.ref(n.file).data, n.buffer) << fileLabel(n.file);
}

// Writing one field through its layout changes that field only.
TEST(DictionaryBuffers, EachFieldOfALayoutReachesItsOwnMember) {
  Dictionary d(static_cast<FileLayer*>(nullptr));
  for (int i = 0; i < kAllFiles; ++i) {
    RecordRef r = d.ref(static_cast<FileId>(i));
    const auto& fields = r.layout->fields;
    for (size_t w = 0; w < fields.size(); ++w) {
      fields[w].set(r.data, sample(fields[w].kind));
      // With three fields and w = 1, fields 0 and 2 must read empty and field 1 the sample.
      for (size_t k = 0; k < fields.size(); ++k) {
        EXPECT_EQ(fields[k].get(r.data), k == w ? sample(fields[k].kind) : empty(fields[k].kind))
            << r.layout->label << "." << fields[k].name << " after writing " << fields[w].name;
      }
      // Emptied again, or the next w would find this field still filled.
      fields[w].set(r.data, empty(fields[w].kind));
    }
  }
  // The other direction: the member is set directly and read through the layout.
  d.MCH.NROASIENTO = "A-17";
  RecordRef mch = d.ref(FileId::MCH);
  EXPECT_EQ(mch.layout->fields[mch.layout->fieldIndex("NROASIENTO")].text(mch.data), "A-17");
}

}  // namespace
}  // namespace ech31
