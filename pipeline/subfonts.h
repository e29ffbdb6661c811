// The Chinese subfonts of a document: Type 1 fonts (PFB) and their TFM files, made from the TrueType
// font on threads in this process into a cache folder per face, checked before each use, and the map
// that tells the DVI drivers where they are.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace pipeline {

// One face of the document: where its subfonts are kept and whose M gives their width.
struct Face {
  std::string name;       // "mingrel"
  std::string widthfont;  // the first TeX font that takes this face; empty: one em
  uint32_t widthsum = 0;  // the checksum of its TFM file, as TeX wrote it into the DVI file
  std::string folder;     // the cache folder of this face, TrueType font and width
  bool embolden = false;  // a bold face made from the regular font: the PDF driver strokes its glyphs
  std::string ttf;        // its own TrueType font; empty: SubfontOptions::ttf
};

struct SubfontRequestList {
  std::vector<std::string> names;     // every subfont the document uses, each once
  std::map<std::string, Face> faces;  // by face name
};

struct SubfontOptions {
  std::string ttf;       // the Big5 TrueType font
  std::string face;      // its face when it is a collection (a number or a name); empty: the first
  std::string cache;     // the cache folder
  std::string identity;  // what else the fonts depend on (the maker's own build), for the folders' keys
  std::string scratch;   // a folder for Ghostscript's measure
  int timeout_seconds = 600;
  std::FILE* out = nullptr;  // progress
  // The TFM files of TeX fonts, by name: asked only when subfonts are to be made.
  std::function<std::map<std::string, std::string>(const std::set<std::string>& fonts)> find_tfm;
};

// Gives each face its cache folder (made when missing), keyed by the maker's identity, the TrueType
// font's and the width's font and checksum, so that a warm run needs no TFM file looked up. False, with the
// reason in `error`, when the cache cannot be made.
bool PlaceFaces(const SubfontOptions& options, SubfontRequestList& list, std::string& error);

// Why a cached subfont cannot be used, or empty when it can: a regular file (not a link), a PFB whose
// three segments fill the file exactly and hold a font program, a TFM whose header agrees with its size.
std::string CachedFontProblem(const std::string& pfb, const std::string& tfm);

// Makes every subfont of the list that the cache lacks or holds broken: on up to one thread per core,
// each VM figure measured by Ghostscript and written by the VM-line patch, each file synced and renamed
// into place. Gives false, with the reason in `error`, when a font cannot be made or written.
bool MakeMissingSubfonts(const SubfontOptions& options, const SubfontRequestList& list, std::string& error);

// The map file of the subfonts for dvips or, with `pdf`, for dvipdfmx, naming each font file as
// fonts/NAME.pfb (linked into `folder`, so that no path with blanks stands in the map) and the encoding
// file cjksub.enc, which this also writes. TFM files are linked into folder/tfm. dvipdfmx's map also
// gives each subfont its ToUnicode CMap (written into `folder` as NAME-UTF16, for CMAPFONTS), so that
// the PDF's Chinese text can be searched and copied, and strokes the faces to embolden (-b); dvips's
// strokes them through the header cjkbold.pro, which this writes too.
bool WriteFontMap(const SubfontRequestList& list, const std::string& folder, const std::string& mapname,
                  bool pdf, std::string& error);

// How much dvipdfmx's -b strokes an emboldened face: about half as much ink again as the regular face.
inline constexpr const char* kEmbolden = "0.2";

}  // namespace pipeline
