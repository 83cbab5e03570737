// The files made from data/files.def: ids and labels, and keys named by their fields.
#include "data/records.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace ech31 {
namespace {

TEST(FileList, EveryFileRoundTripsThroughItsLabel) {
  // Walking the ids by number relies on FileId running from 0 without gaps, in the same order as
  // kFileLabels.
  for (int i = 0; i < kAllFiles; ++i) {
    const FileId f = static_cast<FileId>(i);
    const std::string label = fileLabel(f);
    EXPECT_EQ(label, kFileLabels[i]);
    EXPECT_EQ(label, fileLayout(f).label);
    // Starts at a fixed id so that a lookup returning true without writing its result fails for
    // the other files.
    FileId back = FileId::CIGR;
    ASSERT_TRUE(fileFromLabel(label, back)) << label;
    EXPECT_EQ(back, f) << label;
  }
  // The loop only compares the tables with each other; these pairs, written by hand, tie the
  // enumerators to their labels, so a shift common to all the tables would still be caught.
  const struct {
    FileId file;
    const char* label;
  } named[] = {{FileId::CBT, "CBT"},   {FileId::CIG, "CIG"}, {FileId::MCH, "MCH"},
               {FileId::GCSS, "GCSS"}, {FileId::VSV, "VSV"}, {FileId::CIGR, "CIGR"}};
  for (const auto& n : named) EXPECT_STREQ(fileLabel(n.file), n.label);
}

TEST(FileList, UnknownLabelsAreNotFound) {
  // The match is exact: lower case, a shorter or longer label and a leading blank all fail, and
  // the output keeps the value it had.
  for (const char* label : {"", "XYZ", "cig", "CI", "CIGX", " CIG"}) {
    FileId out = FileId::MCH;
    EXPECT_FALSE(fileFromLabel(label, out)) << '"' << label << '"';
    EXPECT_EQ(out, FileId::MCH) << label;
  }
}

TEST(FileList, EveryKeyIsMadeOfDistinctFieldsOfItsFile) {
  for (int i = 0; i < kAllFiles; ++i) {
    const RecordLayout& l = fileLayout(static_cast<FileId>(i));
    const std::string label = l.label;
    for (size_t f = 0; f < l.fields.size(); ++f) {
      // A name used twice in one file would fail here, since one lookup cannot return both
      // positions.
      EXPECT_EQ(l.fieldIndex(l.fields[f].name), static_cast<int>(f)) << label;
    }
    // RRU is the one file without keys; the rest must have at least one.
    EXPECT_EQ(l.keys.empty(), label == "RRU") << label;
    for (const KeyDesc& k : l.keys) {
      EXPECT_EQ(std::string(k.name).rfind(label + "LLAVE", 0), 0u) << k.name;
      // Compares addresses: key() must return the layout's own element, not a copy.
      EXPECT_EQ(l.key(k.name), &k) << k.name;
      EXPECT_TRUE(k.unique) << k.name;
      ASSERT_FALSE(k.fields.empty()) << k.name;
      std::set<int> seen;
      for (int f : k.fields) {
        // The bounds are asserted, not just expected, because the index is used on l.fields right
        // after.
        ASSERT_GE(f, 0) << k.name;
        ASSERT_LT(f, static_cast<int>(l.fields.size())) << k.name;
        EXPECT_TRUE(seen.insert(f).second) << k.name << " repeats " << l.fields[f].name;
      }
    }
  }
}

// Keys whose fields are not the first of their record, and files with more than one key
// (the first is the primary key, the others unique).
TEST(FileList, KeysResolveToTheFieldsTheyNameInKeyOrder) {
  const struct {
    FileId file;
    size_t position;
    const char* key;
    std::vector<std::string> fields;
  } cases[] = {
      {FileId::MCH, 0, "MCHLLAVE0", {"MCPCNS", "NROASIENTO"}},
      {FileId::CIG, 0, "CIGLLAVE0", {"CNSCIG"}},
      {FileId::CIGH, 0, "CIGHLLAVE0", {"CNSCIG", "ITEM"}},
      {FileId::MBC, 0, "MBCLLAVE0", {"CNSMBC"}},
      {FileId::MBC, 1, "MBCLLAVE1", {"CNSCIG"}},
      {FileId::MCP, 0, "MCPLLAVE0", {"COMPANIA", "COMPROBANTE", "DOCUMENTO"}},
      {FileId::MCP, 1, "MCPLLAVE1", {"MCPCNS"}},
      {FileId::SAC, 0, "SACLLAVE", {"COMPANIA", "ANO", "MES", "CUENTA"}},
      {FileId::SBC, 0, "SBCLLAVE", {"COMPANIA", "BANCO", "SUCURSAL", "CTA_BCO", "ANO", "MES"}},
      {FileId::USO, 0, "USOLLAVE", {"CUENTA_OS", "USUARIO"}},
  };
  // The names are compared as a vector, so a key with the right fields in another order fails.
  // MCP's second key, for example, is the single field MCPCNS, although its first is made of three
  // others.
  for (const auto& c : cases) {
    const RecordLayout& l = fileLayout(c.file);
    ASSERT_LT(c.position, l.keys.size()) << c.key;
    const KeyDesc& k = l.keys[c.position];
    EXPECT_STREQ(k.name, c.key);
    std::vector<std::string> named;
    for (int f : k.fields) named.push_back(l.fields[f].name);
    EXPECT_EQ(named, c.fields) << c.key;
  }
}

}  // namespace
}  // namespace ech31
