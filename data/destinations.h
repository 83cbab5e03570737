// The destinations of the vouchers (QTV.DESTINO), one row each, in the order and with the
// numbers the dialogs show them. Every list, dialog and check of a destination reads this
// table: a new destination is one row here plus what it does (output/destinations.h).
//
// Matching: trailing blanks never matter; a row with `exactCase` is that destination only in
// its own letter case ("Disco"), any other in any case. A name a user types (the command
// line, the dialogs) is taken in any case and stored with the row's spelling.
//
// Constant data; safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace ech31 {

// The file a destination writes besides what the preview shows and the printer prints.
enum class DestinationFile {
  None,        // Pantalla, Impresora
  PrintFile,   // Disco: the printer QTV.GENPRINT prints into the file STEM
  TextFile,    // Archivo: an empty text file STEM.kvx
  PageImages,  // MetaFile: the page images STEM001.wmf... and their index STEM.wkv
};

struct Destination {
  std::string_view name;  // as the dialogs spell it and QTV.DESTINO holds it
  int number;             // its number in the dialogs, from 1
  bool exactCase;         // QTV.DESTINO names it in this letter case only
  bool printsWhenAsked;   // a preview that asks sends the vouchers to the printer
  DestinationFile file;
  std::string_view replaced;  // what follows STEM in the name of the file an output replaces
};

inline constexpr Destination kDestinations[] = {
    {"Pantalla", 1, false, false, DestinationFile::None, ""},
    {"Impresora", 2, false, true, DestinationFile::None, ""},
    {"Disco", 3, true, false, DestinationFile::PrintFile, ""},
    {"Archivo", 4, false, false, DestinationFile::TextFile, ".kvx"},
    {"MetaFile", 5, false, false, DestinationFile::PageImages, ".wkv"},
};

// The destination QTV.DESTINO holds (letter case as its row says); null when none.
const Destination* destinationOf(std::string_view destino);
// The destination a user named, in any letter case; null when none.
const Destination* destinationNamed(std::string_view name);
// Whether QTV.DESTINO holds a destination that writes `file`.
bool destinationWrites(std::string_view destino, DestinationFile file);

// The file an output to `d` with the stem `stem` replaces when it exists (trailing blanks of
// the stem ignored): STEM for Disco, STEM.kvx for Archivo, the index STEM.wkv of the page
// images for MetaFile; empty for a destination that writes no file, or an empty stem.
std::string replacedFileOf(const Destination& d, std::string_view stem);

// The names in the table's order, joined for a message: "Pantalla, Impresora, ... o MetaFile".
std::string destinationNameList();

}  // namespace ech31
