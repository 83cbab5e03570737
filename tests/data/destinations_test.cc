// The destination table: how QTV.DESTINO and a typed name find their row, the file each
// replaces, and the list the messages show.
#include "data/destinations.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

namespace ech31 {
namespace {

std::string nameOr(const Destination* d, const char* none) {
  return d ? std::string(d->name) : none;
}

TEST(DestinationTable, StoredAndTypedNamesFindTheirRow) {
  struct Case {
    const char* text;
    const char* stored;  // destinationOf: Disco in its own case only
    const char* typed;   // destinationNamed: any case
  };
  for (const Case& c :
       {Case{"Disco", "Disco", "Disco"}, Case{"Disco   ", "Disco", "Disco"},
        Case{"DISCO", "-", "Disco"}, Case{"disco ", "-", "Disco"},
        Case{"pantalla", "Pantalla", "Pantalla"}, Case{"IMPRESORA ", "Impresora", "Impresora"},
        Case{"archivo", "Archivo", "Archivo"}, Case{"METAFILE", "MetaFile", "MetaFile"},
        Case{" Disco", "-", "-"}, Case{"Disc", "-", "-"}, Case{"", "-", "-"}}) {
    EXPECT_EQ(nameOr(destinationOf(c.text), "-"), c.stored) << '"' << c.text << '"';
    EXPECT_EQ(nameOr(destinationNamed(c.text), "-"), c.typed) << '"' << c.text << '"';
  }
}

TEST(DestinationTable, ReplacedFileOfEachRow) {
  const std::map<std::string, std::string> expected = {{"Pantalla", ""},
                                                       {"Impresora", ""},
                                                       {"Disco", "out/v"},
                                                       {"Archivo", "out/v.kvx"},
                                                       {"MetaFile", "out/v.wkv"}};
  for (const Destination& d : kDestinations) {
    EXPECT_EQ(replacedFileOf(d, "out/v  "), expected.at(std::string(d.name))) << d.name;
    EXPECT_EQ(replacedFileOf(d, "   "), "") << d.name;
  }
}

// The dialogs number the rows from 1 in order and give each name its initial as mnemonic.
TEST(DestinationTable, NumbersFollowTheOrderAndInitialsDiffer) {
  std::set<char> initials;
  int number = 0;
  for (const Destination& d : kDestinations) {
    EXPECT_EQ(d.number, ++number) << d.name;
    EXPECT_TRUE(initials.insert(d.name[0]).second) << d.name;
  }
  EXPECT_EQ(destinationNameList(), "Pantalla, Impresora, Disco, Archivo o MetaFile");
}

}  // namespace
}  // namespace ech31
