/*
 * Pins down how the fixed-width strings and the text helpers treat UTF-8: lengths and cuts go by
 * character, bytes that are not valid count one by one, and trailing blanks do not matter in
 * comparisons. Upper-casing is tested in two forms, one told what to keep and one that finds paths
 * and options itself.
 */
#include "data/text.h"

#include <gtest/gtest.h>

namespace ech31 {
namespace {

TEST(Text, CutsByCharactersNeverSplittingOne) {
  CString<5> c;  // four characters
  c = "ñandú!";
  EXPECT_EQ(c.raw(), "ñand");
  String<3> s;
  // Three characters are kept, which here are 6 of the 10 bytes; padded() adds blanks only when
  // the text is shorter than the width.
  s = "áéíóú";
  EXPECT_EQ(s.raw(), "áéí");
  EXPECT_EQ(s.padded(), "áéí");
  String<6> p{"ab"};
  EXPECT_EQ(p.padded(), "ab    ");
}

TEST(Text, InvalidBytesCountAsOneCharacterEach) {
  // The literal is split because a hex escape takes every hex digit that follows: "\xfeb" would be
  // read as one escape.
  std::string bad =
      "a\xff\xfe"
      "b";
  EXPECT_EQ(charCount(bad), 4u);
  EXPECT_EQ(cutChars(bad, 2), "a\xff");
  EXPECT_FALSE(isValidUtf8(bad));
  EXPECT_TRUE(isValidUtf8("Añoñú"));
  // A truncated sequence at the end is one invalid byte, not a character.
  EXPECT_EQ(charCount("a\xc3"), 2u);
}

TEST(Text, UpperCaseOfMessagesKeepsFileNames) {
  struct Case {
    const char* text;
    const char* keep;
    const char* upper;
    const char* keepingPaths;
  };
  // Without a text to keep, toUpperText changes paths and options too. toUpperKeepingPaths leaves
  // them alone but not the punctuation's neighbours: "1.5" and "etc." are not taken for file
  // names, and the double blank survives. ÿ, ß and ÷ stay as they are in both.
  const Case cases[] = {
      {"El archivo /tmp/Logo.png no es una imagen", "/tmp/Logo.png",
       "EL ARCHIVO /tmp/Logo.png NO ES UNA IMAGEN", "EL ARCHIVO /tmp/Logo.png NO ES UNA IMAGEN"},
      {"está dañada: ñandú, pingüino ÿ ß ÷", "", "ESTÁ DAÑADA: ÑANDÚ, PINGÜINO ÿ ß ÷",
       "ESTÁ DAÑADA: ÑANDÚ, PINGÜINO ÿ ß ÷"},
      {"no se pudo escribir out/v.pdf:  sin espacio", "",
       "NO SE PUDO ESCRIBIR OUT/V.PDF:  SIN ESPACIO",
       "NO SE PUDO ESCRIBIR out/v.pdf:  SIN ESPACIO"},
      {"la impresora no existe: elija otra con --printer o (--dest=Disco)", "",
       "LA IMPRESORA NO EXISTE: ELIJA OTRA CON --PRINTER O (--DEST=DISCO)",
       "LA IMPRESORA NO EXISTE: ELIJA OTRA CON --printer O (--dest=Disco)"},
      {"no se pudo crear comprobantes.pdf. Total 1.5 etc.", "",
       "NO SE PUDO CREAR COMPROBANTES.PDF. TOTAL 1.5 ETC.",
       "NO SE PUDO CREAR comprobantes.pdf. TOTAL 1.5 ETC."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(toUpperText(c.text, c.keep), c.upper) << c.text;
    EXPECT_EQ(toUpperKeepingPaths(c.text), c.keepingPaths) << c.text;
  }
}

TEST(Text, ComparisonsIgnoreTrailingBlanks) {
  CString<10> a{"ABC  "};
  String<10> b{"ABC"};
  EXPECT_TRUE(a == b);
  EXPECT_TRUE(a == "ABC");
  // Only trailing blanks are ignored; a leading one makes the texts differ.
  EXPECT_FALSE(a == " ABC");
  String<4> blank{"   "};
  EXPECT_TRUE(blank.empty());
  EXPECT_TRUE(equalsIgnoreCase("MetaFile ", "METAFILE"));
  EXPECT_FALSE(equalsIgnoreCase("Disco", "Discos"));
}

}  // namespace
}  // namespace ech31
