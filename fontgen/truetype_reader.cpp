/*
 * Reads a TrueType font held in memory: picks a face, finds its tables, turns Big5 byte pairs into
 * glyph numbers and decodes glyph outlines into points scaled to emsize. The steps depend on each
 * other through FontFile: readface sets faceoffset, readtables needs it and sets the table
 * offsets, readhead and readcmap start from those, and readglyph needs what readtables and
 * readhead found. readcmap fills a Big5Map, which big5glyph then queries without the file. Each
 * step that reads the file makes its own ByteReader, so a failed read in one call does not count
 * against the next.
 */
#include "fontgen/truetype_reader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "big5/unicode.h"

namespace fontgen {

namespace {

constexpr int64_t kCmapHeaderSize = 518;  // format, length, language (6 bytes) and the 256 keys

}  // namespace

namespace {

bool IsCollection(const dvi::ByteReader& file) {
  return file.has(0, 4) && std::memcmp(file.data(), "ttcf", 4) == 0;
}

// UTF-16BE (the name records of platforms 0 and 3) or single bytes (platform 1) as UTF-8; characters
// beyond ASCII matter only for being unequal.
std::string NameText(const dvi::ByteReader& file, int64_t at, int64_t length, bool wide) {
  std::string out;
  // In wide text an odd last byte is dropped: a length of 5 gives two units, because k + 1 <
  // length fails at k = 4.
  for (int64_t k = 0; k + (wide ? 1 : 0) < length; k += wide ? 2 : 1) {
    const uint32_t c = wide ? file.uint2(at + k) : file.byte(at + k);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      // Three bytes carry 4, 6 and 6 bits: 0x4E00 becomes E4 B8 80. Each half of a surrogate pair
      // is encoded separately here.
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

// Only the letters A to Z are folded, so the result does not depend on the locale, and the UTF-8
// bytes of other characters must match exactly.
bool SameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t k = 0; k < a.size(); ++k) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[k]) != lower(b[k])) return false;
  }
  return true;
}

// The family and full names (IDs 1 and 4) of the face whose directory is at `directory`.
std::vector<std::string> FaceNames(const dvi::ByteReader& file, int64_t directory) {
  std::vector<std::string> names;
  const uint16_t tables = file.uint2(directory + 4);
  // Directory records start 12 bytes in and take 16 bytes each, with the table's offset at byte 8.
  // The offset is used as it stands, counted from the start of the file and not from the face's
  // directory.
  for (int64_t i = 0; i < tables && file.has(directory + 12 + 16 * i, 16); ++i) {
    const int64_t record = directory + 12 + 16 * i;
    if (std::memcmp(file.data() + record, "name", 4) != 0) continue;
    const int64_t name = file.ulong(record + 8);
    const uint16_t count = file.uint2(name + 2);
    const int64_t strings = name + file.uint2(name + 4);
    for (int64_t r = 0; r < count && file.has(name + 6 + 12 * r, 12); ++r) {
      const int64_t at = name + 6 + 12 * r;
      const uint16_t platform = file.uint2(at), id = file.uint2(at + 6);
      const int64_t length = file.uint2(at + 8), offset = file.uint2(at + 10);
      // A name whose text runs past the file is skipped like an unwanted one, so a damaged record
      // costs that name and not the whole face.
      if ((id != 1 && id != 4) || platform > 3 || !file.has(strings + offset, length)) continue;
      names.push_back(NameText(file, strings + offset, length, platform != 1));
    }
  }
  return names;
}

}  // namespace

bool readface(const dvi::ByteReader& font_file, const std::string& face, FontFile& font, std::string& error,
              std::string& note) {
  const dvi::ByteReader file(font_file.bytes());
  font.faceoffset = 0;
  std::vector<int64_t> directories;
  if (IsCollection(file)) {
    const uint32_t faces = file.ulong(8);
    // This bounds the face count by the file's size before the loop below collects the offsets.
    // The product is taken in 64 bits, since 4 times a large 32-bit count would wrap and pass.
    if (file.failed() || faces == 0 || !file.has(12, 4 * int64_t{faces})) {
      error = "Font collection too short for its face offsets";
      return false;
    }
    for (uint32_t k = 0; k < faces; ++k) directories.push_back(file.ulong(12 + 4 * int64_t{k}));
  } else {
    directories.push_back(0);
  }
  const auto first_name = [&](int64_t directory) {
    const std::vector<std::string> names = FaceNames(file, directory);
    // The last matching name in record order stands for the face in the note.
    return names.empty() ? std::string("no name") : names.back();
  };
  size_t chosen = 0;
  if (face.empty()) {
    if (directories.size() > 1) {
      note = "Font collection of " + std::to_string(directories.size()) + " faces: face 0 (" +
             first_name(directories[0]) + ") taken; --face chooses another";
    }
  } else if (face.find_first_not_of("0123456789") == std::string::npos && face.size() < 9) {
    // A short string of digits is an index counted from 0, so "2" takes the third face. The limit
    // of eight digits keeps stoul in range; a longer run of digits is looked up as a name instead.
    chosen = std::stoul(face);
    if (chosen >= directories.size()) {
      error = "No face " + face + ": the font has " + std::to_string(directories.size()) +
              (directories.size() == 1 ? " face" : " faces");
      return false;
    }
  } else {
    // One past the last index means "not found yet". The outer loop stops once a face matches, so
    // the first face in file order wins when several share a name.
    chosen = directories.size();
    for (size_t k = 0; k < directories.size() && chosen == directories.size(); ++k) {
      for (const std::string& name : FaceNames(file, directories[k])) {
        if (SameName(name, face)) chosen = k;
      }
    }
    if (chosen == directories.size()) {
      error = "No face named " + face + " in the font";
      return false;
    }
  }
  if (!file.has(directories[chosen], 12)) {
    error = "Font file too short for its table directory";
    return false;
  }
  font.faceoffset = static_cast<uint32_t>(directories[chosen]);
  return true;
}

bool readtables(const dvi::ByteReader& font_file, FontFile& font, std::string& error) {
  const dvi::ByteReader file(font_file.bytes());  // its own failure flag
  const int64_t directory = font.faceoffset;
  // At offset 0 a collection holds its own header and not a table directory, so reading on would
  // take face offsets for table records. readface has to replace the 0 first.
  if (directory == 0 && IsCollection(file)) {
    error = "Font collection: no face chosen";
    return false;
  }
  const uint16_t tables = file.uint2(directory + 4);
  // With the whole directory checked here, the loop below can compare tags directly in the file's
  // bytes.
  if (file.failed() || !file.has(directory + 12, 16 * int64_t{tables})) {
    error = "Font file too short for its table directory";
    return false;
  }
  bool found[4] = {};
  static constexpr const char* kTags[4] = {"cmap", "loca", "glyf", "head"};
  uint32_t* offsets[4] = {&font.cmapoffset, &font.locaoffset, &font.glyfoffset, &font.headoffset};
  uint32_t localength = 0;
  for (int64_t i = 0; i < tables; ++i) {
    const int64_t at = directory + 12 + 16 * i;
    // The search does not stop at a hit, so if a tag occurs twice the later record's offset
    // counts. Only loca's length is kept, because ReadRaw checks glyph numbers against it.
    for (int t = 0; t < 4; ++t) {
      if (std::memcmp(file.data() + at, kTags[t], 4) != 0) continue;
      found[t] = true;
      *offsets[t] = file.ulong(at + 8);
      if (t == 1) localength = file.ulong(at + 12);
    }
  }
  for (int t = 0; t < 4; ++t) {
    if (!found[t]) {
      error = std::string("Missing ") + kTags[t] + " table";
      return false;
    }
    // Only the start of each table is checked, and a start exactly at the end of the file passes.
    // The functions that read the tables check the extent they need.
    if (*offsets[t] > file.size()) {
      error = std::string("Font file truncated: the ") + kTags[t] + " table lies past its end";
      return false;
    }
  }
  // The length is cut to what the file holds, so a glyph number that passes ReadRaw's test against
  // localength also has its loca entries inside the file. With loca at 1000 in a file of 1500
  // bytes, a stated length of 800 becomes 500. The check above keeps the difference from going
  // negative.
  font.localength = static_cast<uint32_t>(std::min<int64_t>(localength, file.size() - font.locaoffset));
  return true;
}

bool readhead(const dvi::ByteReader& font_file, FontFile& font, std::string& error) {
  const dvi::ByteReader file(font_file.bytes());
  const int64_t at = font.headoffset;
  if (!file.has(at, 54)) {
    error = "Font file truncated in the head table";
    return false;
  }
  font.unitsperem = file.uint2(at + 18);
  font.fontxmin = file.int2(at + 36);
  font.fontymin = file.int2(at + 38);
  font.fontymax = file.int2(at + 42);
  // 0 in this field means 16-bit loca entries that hold half the offset; other values are taken as
  // 32-bit entries.
  font.shortloca = file.int2(at + 50) == 0;
  // readglyph divides by unitsperem, so 0 has to be refused here.
  if (font.unitsperem == 0) {
    error = "unitsPerEm is 0 in the head table";
    return false;
  }
  return true;
}

namespace {

// Format 12: sorted, non-overlapping groups of code points with consecutive glyphs.
CmapResult ReadFormat12(const dvi::ByteReader& file, int64_t sub, Big5Map& map, std::string& error) {
  const uint32_t length = file.ulong(sub + 4);
  const uint32_t count = file.ulong(sub + 12);
  // Dividing the length avoids the overflow that 12 * count could have. Three groups need 16 + 36
  // = 52 bytes: a length of 51 gives 35 / 12 = 2, which is below 3 and is refused. The test also
  // bounds count before the resize.
  if (file.failed() || !file.has(sub, length) || length < 16 || (length - 16) / 12 < count) {
    error = "Font file truncated in the format 12 mapping";
    return CmapResult::kBroken;
  }
  map.groups.resize(count);
  for (uint32_t k = 0; k < count; ++k) {
    const int64_t at = sub + 16 + 12 * int64_t{k};
    map.groups[k] = {file.ulong(at), file.ulong(at + 4), file.ulong(at + 8)};
  }
  // big5glyph finds its group by binary search, which needs ascending first codes; sorting here
  // means the file's order need not be relied on.
  std::sort(map.groups.begin(), map.groups.end(),
            [](const UnicodeGroup& a, const UnicodeGroup& b) { return a.first < b.first; });
  map.unicode = true;
  return CmapResult::kLoaded;
}

// Format 4: segments of code points below 0x10000, each through idDelta or the glyph index array.
CmapResult ReadFormat4(const dvi::ByteReader& file, int64_t sub, Big5Map& map, std::string& error) {
  const uint16_t length = file.uint2(sub + 2);
  const int64_t segments = file.uint2(sub + 6) / 2;
  // The fixed part is a 14-byte header and 2 bytes of padding after the end codes; each segment
  // adds one 2-byte entry to each of four arrays. With 2 segments the arrays start at 14, 20, 24
  // and 28, and the least length is 32.
  if (file.failed() || !file.has(sub, length) || length < 16 + 8 * segments) {
    error = "Font file truncated in the format 4 mapping";
    return CmapResult::kBroken;
  }
  const int64_t ends = sub + 14, starts = ends + 2 * segments + 2, deltas = starts + 2 * segments,
                ranges = deltas + 2 * segments, end = sub + length;
  map.bmp.assign(0x10000, 0);
  // Segments that overlap could make a hostile subtable cost billions of steps; real ones cover each
  // code point once.
  int64_t budget = 4 * 0x10000;
  for (int64_t s = 0; s < segments; ++s) {
    const uint32_t first = file.uint2(starts + 2 * s), last = file.uint2(ends + 2 * s);
    // The subtraction happens inside the condition and only for segments that are not reversed. It
    // charges the segment's full width before its loop runs, so the total work stays within 262144
    // steps.
    if (last >= first && (budget -= last - first + 1) < 0) {
      error = "Format 4 mapping with overlapping segments";
      return CmapResult::kBroken;
    }
    const uint16_t delta = file.uint2(deltas + 2 * s), range = file.uint2(ranges + 2 * s);
    // 0xFFFF is left out, as the format uses it for the closing segment. The 32-bit counter lets
    // the loop end even when last is 0xFFFF.
    for (uint32_t c = first; c <= last && c < 0xFFFF; ++c) {
      uint16_t glyph;
      if (range == 0) {
        // The sum is meant to wrap at 16 bits, which is how the format expresses negative deltas:
        // 0x4E00 + 0xB300 = 0x10100 gives glyph 0x100.
        glyph = static_cast<uint16_t>(c + delta);
      } else {
        // idRangeOffset counts bytes from its own field into the glyph index array.
        const int64_t at = ranges + 2 * s + range + 2 * int64_t{c - first};
        if (at + 2 > end) continue;  // a segment that points past the subtable maps nothing there
        glyph = file.uint2(at);
        // A 0 from the array means no glyph and must stay 0; adding delta would turn it into some
        // unrelated glyph.
        if (glyph != 0) glyph = static_cast<uint16_t>(glyph + delta);
      }
      map.bmp[c] = glyph;
    }
  }
  map.unicode = true;
  return CmapResult::kLoaded;
}

CmapResult ReadUnicodeMap(const dvi::ByteReader& file, int64_t cmap, uint16_t records, Big5Map& map,
                          std::string& error) {
  // Format 12 is tried over all records before format 4, because it also reaches code points above
  // 0xFFFF. The first subtable that fits decides the result: if it is broken, the error is
  // returned and no other one is tried.
  for (const int format : {12, 4}) {
    for (int64_t r = 0; r < records; ++r) {
      const int64_t record = cmap + 4 + 8 * r;
      const uint16_t platform = file.uint2(record), encoding = file.uint2(record + 2);
      const bool unicode = platform == 0 || (platform == 3 && encoding == (format == 12 ? 10 : 1));
      const int64_t sub = cmap + file.ulong(record + 4);
      if (!unicode || !file.has(sub, 2) || file.uint2(sub) != format) continue;
      return format == 12 ? ReadFormat12(file, sub, map, error) : ReadFormat4(file, sub, map, error);
    }
  }
  return CmapResult::kNotFound;
}

}  // namespace

CmapResult readcmap(const dvi::ByteReader& font_file, const FontFile& font, Big5Map& map,
                    std::string& error) {
  const dvi::ByteReader file(font_file.bytes());
  const int64_t cmap = font.cmapoffset;
  const uint16_t records = file.uint2(cmap + 2);
  if (file.failed() || !file.has(cmap, 4 + 8 * int64_t{records})) {
    error = "Font file truncated in the cmap table";
    return CmapResult::kBroken;
  }
  // The first format 2 subtable is used whatever its platform and encoding, since its codes are
  // looked up directly by lead and trail byte. Unicode subtables are considered only when the loop
  // finds none.
  for (int64_t r = 0; r < records; ++r) {
    const int64_t sub = cmap + file.ulong(cmap + 4 + 8 * r + 4);
    // A subtable outside the file cannot be the map; the search goes on as past any other format.
    if (!file.has(sub, 2) || file.uint2(sub) != 2) continue;
    const uint16_t length = file.uint2(sub + 2);
    if (!file.has(sub, 6) || !file.has(sub, length)) {
      error = "Font file truncated in the format 2 mapping";
      return CmapResult::kBroken;
    }
    if (length < kCmapHeaderSize) {
      error = "Format 2 mapping too short for its subheader keys";
      return CmapResult::kBroken;
    }
    int largest = 0;
    for (int k = 0; k < 256; ++k) {
      // The file stores each key as the subheader's index times 8, so 16 becomes 2.
      map.subheaderkeys[k] = static_cast<uint16_t>(file.uint2(sub + 6 + 2 * k) >> 3);
      largest = std::max<int>(largest, map.subheaderkeys[k]);
    }
    // The subtable does not state how many subheaders it has; the highest key implies it. The
    // length test that follows must come before the resize and the reads that depend on n.
    const int64_t n = largest + 1;
    if (length < kCmapHeaderSize + 8 * n) {
      error = "Format 2 mapping too short for its subheaders";
      return CmapResult::kBroken;
    }
    map.subheaders.resize(n);
    for (int64_t k = 0; k < n; ++k) {
      const int64_t at = sub + kCmapHeaderSize + 8 * k;
      Subheader& s = map.subheaders[k];
      s.firstcode = file.uint2(at);
      s.entrycount = file.uint2(at + 2);
      s.iddelta = file.int2(at + 4);
      // idRangeOffset counts from its own field, which lies 8 (n - 1 - k) + 2 bytes before the array.
      s.rangeindex = static_cast<uint16_t>(file.uint2(at + 6) - 8 * (n - 1 - k) - 2);
    }
    const int64_t array = sub + kCmapHeaderSize + 8 * n;
    map.glyphindexarray.resize((length - kCmapHeaderSize - 8 * n) / 2);
    for (size_t i = 0; i < map.glyphindexarray.size(); ++i) {
      map.glyphindexarray[i] = file.uint2(array + 2 * static_cast<int64_t>(i));
    }
    return CmapResult::kLoaded;
  }
  return ReadUnicodeMap(file, cmap, records, map, error);
}

// Gives 0 when the font has no glyph for the pair, and kOutsideArray when a format 2 map points
// past its own array, so that a caller can tell the two apart.
int32_t big5glyph(const Big5Map& map, uint8_t lead, uint8_t trail) {
  if (map.unicode) {
    const char32_t c = big5::Big5PairToUnicode(lead, trail);
    if (c == U'\uFFFD') return 0;
    if (!map.groups.empty()) {
      // upper_bound finds the first group that starts after c, so the one before it is the only
      // candidate. With a group 0x4E00 to 0x4E05 at glyph 100, 0x4E03 gives 103, while 0x4E10 lies
      // past the group's last code and gives 0.
      const auto it = std::upper_bound(map.groups.begin(), map.groups.end(), uint32_t{c},
                                       [](uint32_t v, const UnicodeGroup& g) { return v < g.first; });
      if (it == map.groups.begin()) return 0;
      const UnicodeGroup& g = *std::prev(it);
      if (c > g.last) return 0;
      // The sum is made in 64 bits so that a huge start glyph cannot wrap round to a small,
      // plausible number.
      const uint64_t glyph = uint64_t{g.glyph} + (c - g.first);
      return glyph > 0xFFFF ? 0 : static_cast<int32_t>(glyph);
    }
    return c < map.bmp.size() ? map.bmp[c] : 0;
  }
  const uint16_t key = map.subheaderkeys[lead];
  // Key 0 marks a single-byte code: the font maps no two-byte code with this lead byte.
  if (key == 0) return 0;
  const Subheader& s = map.subheaders[key];
  // A trail byte below firstcode wraps to a large number, so a single comparison with entrycount
  // covers both ends: 0x3F - 0x40 becomes 0xFFFF.
  const uint16_t i = static_cast<uint16_t>(trail - s.firstcode);
  if (i >= s.entrycount) return 0;
  const size_t at = s.rangeindex / 2 + size_t{i};
  if (at >= map.glyphindexarray.size()) return kOutsideArray;
  const uint16_t v = map.glyphindexarray[at];
  if (v == 0) return 0;
  return static_cast<uint16_t>(v + s.iddelta);
}

namespace {

// A bounds-checked walk through a glyph's flags and coordinates, read a byte at a time; kept inline
// because these bytes are most of what a subfont reads. A read past the end gives 0 and marks failure.
struct Cursor {
  const uint8_t* data;
  int64_t size;
  int64_t at;
  bool failed = false;

  uint8_t byte() {
    if (at >= size) {
      failed = true;
      return 0;
    }
    return data[at++];
  }
  int16_t int2() {
    // The high byte is read in its own statement because C++ leaves the order of the operands of |
    // open, and both reads advance the cursor.
    const int hi = byte();
    return static_cast<int16_t>(static_cast<uint16_t>(hi << 8 | byte()));
  }
};

// The deltas of one coordinate: `shortbit` marks a one-byte delta whose sign is `samebit`; with only
// `samebit` set the delta is 0; with neither, a signed 16-bit delta follows. Sums wrap at 16 bits.
void ReadCoordinates(Cursor& in, const std::vector<uint8_t>& flags, uint8_t shortbit, uint8_t samebit,
                     std::vector<int16_t>& out) {
  // For the x pass (2 and 16), flags 0x12, 0x02, 0x10 with the bytes 5 and 8 give the deltas +5,
  // -8 and 0, hence the values 5, -3, -3. The third flag consumes no byte.
  out.resize(flags.size());
  int16_t value = 0;
  for (size_t k = 0; k < flags.size(); ++k) {
    const uint8_t f = flags[k];
    int delta;
    if (f & shortbit) {
      const int b = in.byte();
      delta = (f & samebit) ? b : -b;
    } else if (f & samebit) {
      delta = 0;
    } else {
      delta = in.int2();
    }
    value = static_cast<int16_t>(value + delta);
    out[k] = value;
  }
}

// A glyph's points in font units, before the em scaling: a composite glyph gathers the contours of
// its components here.
struct RawOutline {
  std::vector<uint16_t> endpts;  // over the whole outline
  std::vector<uint8_t> flags;
  std::vector<int32_t> xs;
  std::vector<int32_t> ys;
};

// A component tree deeper than this, or with more components than this in all, is taken for a loop or
// an attack rather than a font.
constexpr int kMaxComponentDepth = 8;
constexpr int kMaxComponents = 4096;
// With at most 65536 points the highest index is 65535, which still fits the 16-bit entries of
// endpts.
constexpr size_t kMaxPoints = 65536;

// The state shared by one readglyph call and its whole component tree. components_read counts
// across all branches, so it limits breadth where the depth limit alone would not.
struct RawRead {
  const dvi::ByteReader& file;
  const FontFile& font;
  bool components;
  int components_read = 0;
  std::string why;  // of a broken glyph, after "glyph N "
};

GlyphResult ReadRaw(RawRead& r, uint32_t glyph, int depth, RawOutline& raw);

// The text is kept without a glyph number. readglyph puts the requested glyph's number in front,
// even when the fault lies in one of its components.
GlyphResult Broken(RawRead& r, const char* why) {
  r.why = why;
  return GlyphResult::kBroken;
}

GlyphResult ReadSimple(RawRead& r, int64_t at, int16_t contours, RawOutline& raw) {
  const dvi::ByteReader& file = r.file;
  std::vector<uint16_t> endpts(static_cast<size_t>(contours));
  int64_t p = at + 10;
  for (int m = 0; m < contours; ++m, p += 2) {
    endpts[static_cast<size_t>(m)] = file.uint2(p);
    if (file.failed()) return Broken(r, "runs past the end of the file");
    // Every contour must own at least one point, or its start would lie outside the point arrays.
    if (m > 0 && endpts[static_cast<size_t>(m)] <= endpts[static_cast<size_t>(m) - 1])
      return Broken(r, "has its contour end points out of order");
  }
  // End points are indices, so the last one plus 1 is the point count. The test for 0 contours
  // also keeps back() off an empty vector.
  const int32_t points = contours == 0 ? 0 : int32_t{endpts.back()} + 1;
  p += 2 + file.uint2(p);  // the instructions are not needed
  if (file.failed()) return Broken(r, "runs past the end of the file");

  const size_t base = raw.flags.size();
  if (base + static_cast<size_t>(points) > kMaxPoints) return Broken(r, "has more than 65536 points");
  Cursor in{file.data(), file.size(), p};
  std::vector<uint8_t> flags;
  flags.reserve(static_cast<size_t>(points));
  while (static_cast<int32_t>(flags.size()) < points) {
    const uint8_t f = in.byte();
    flags.push_back(f);
    if (f & 8) {
      const int repeat = in.byte();
      // The repeat byte counts further copies beyond the flag already pushed: a repeat of 3 stands
      // for 4 points. Checking before the insert keeps flags at exactly the point count.
      if (static_cast<int32_t>(flags.size()) + repeat > points) {
        return Broken(r, "has a flag repeat past its point count");
      }
      flags.insert(flags.end(), static_cast<size_t>(repeat), f);
    }
    if (in.failed) return Broken(r, "runs past the end of the file");
  }
  std::vector<int16_t> xs, ys;
  // All x deltas are stored before the y deltas, so both calls must share the cursor and run in
  // this order.
  ReadCoordinates(in, flags, 2, 16, xs);
  ReadCoordinates(in, flags, 4, 32, ys);
  if (in.failed) return Broken(r, "runs past the end of the file");

  // The outline is extended only after every read has succeeded, so a broken glyph leaves raw as
  // it was.
  for (uint16_t e : endpts) raw.endpts.push_back(static_cast<uint16_t>(base + e));
  raw.flags.insert(raw.flags.end(), flags.begin(), flags.end());
  raw.xs.insert(raw.xs.end(), xs.begin(), xs.end());
  raw.ys.insert(raw.ys.end(), ys.begin(), ys.end());
  return GlyphResult::kRead;
}

// Signed fixed point with 14 fraction bits: 0x4000 is 1, 0x6000 is 1.5 and 0xC000 is -1.
double F2Dot14(int16_t v) { return v / 16384.0; }

// The components of a composite glyph, each placed by its offset or by a pair of matched points and
// transformed by its scale or 2×2 matrix, their contours one after another.
GlyphResult ReadComposite(RawRead& r, int64_t at, int depth, RawOutline& raw) {
  constexpr uint16_t kWords = 0x1, kXyValues = 0x2, kScale = 0x8, kMore = 0x20, kXyScale = 0x40,
                     kTwoByTwo = 0x80, kScaledOffset = 0x800, kUnscaledOffset = 0x1000;
  const dvi::ByteReader& file = r.file;
  const size_t first = raw.flags.size();  // point numbers of matched points count from here
  int64_t p = at + 10;
  // Starting with kMore lets the loop run for the first component; after that each component's own
  // flags say whether another follows.
  for (uint16_t flags = kMore; flags & kMore;) {
    if (++r.components_read > kMaxComponents) return Broken(r, "has too many components");
    flags = file.uint2(p);
    const uint16_t child = file.uint2(p + 2);
    p += 4;
    int32_t arg1, arg2;
    if (flags & kWords) {
      // The same two fields hold signed offsets or unsigned point numbers, so the flag has to
      // decide how they are widened.
      arg1 = (flags & kXyValues) ? int32_t{file.int2(p)} : int32_t{file.uint2(p)};
      arg2 = (flags & kXyValues) ? int32_t{file.int2(p + 2)} : int32_t{file.uint2(p + 2)};
      p += 4;
    } else {
      const uint8_t a = file.byte(p), b = file.byte(p + 1);
      arg1 = (flags & kXyValues) ? int32_t{static_cast<int8_t>(a)} : int32_t{a};
      arg2 = (flags & kXyValues) ? int32_t{static_cast<int8_t>(b)} : int32_t{b};
      p += 2;
    }
    double xx = 1, xy = 0, yx = 0, yy = 1;  // x' = xx·x + yx·y, y' = xy·x + yy·y
    if (flags & kScale) {
      xx = yy = F2Dot14(file.int2(p));
      p += 2;
    } else if (flags & kXyScale) {
      xx = F2Dot14(file.int2(p));
      yy = F2Dot14(file.int2(p + 2));
      p += 4;
    } else if (flags & kTwoByTwo) {
      xx = F2Dot14(file.int2(p));
      xy = F2Dot14(file.int2(p + 2));
      yx = F2Dot14(file.int2(p + 4));
      yy = F2Dot14(file.int2(p + 6));
      p += 8;
    }
    if (file.failed()) return Broken(r, "runs past the end of the file");

    RawOutline part;
    const GlyphResult got = ReadRaw(r, child, depth + 1, part);
    if (got != GlyphResult::kRead) return got;
    const size_t base = raw.flags.size();
    if (base + part.flags.size() > kMaxPoints) return Broken(r, "has more than 65536 points");
    // The points are transformed before the placement is worked out, because matching needs the
    // component's point where the matrix has put it.
    for (size_t k = 0; k < part.xs.size(); ++k) {
      const double x = part.xs[k], y = part.ys[k];
      part.xs[k] = static_cast<int32_t>(std::lround(xx * x + yx * y));
      part.ys[k] = static_cast<int32_t>(std::lround(xy * x + yy * y));
    }
    int32_t dx, dy;
    if (flags & kXyValues) {
      dx = arg1;
      dy = arg2;
      // The offset goes through the matrix only if the font asks for it: with a scale of 0.5, the
      // offset (100, 40) becomes (50, 20), and otherwise stays (100, 40). If both flags are set,
      // the unscaled reading wins.
      if ((flags & kScaledOffset) && !(flags & kUnscaledOffset)) {
        dx = static_cast<int32_t>(std::lround(xx * arg1 + yx * arg2));
        dy = static_cast<int32_t>(std::lround(xy * arg1 + yy * arg2));
      }
    } else {
      // Point arg1 of what is placed so far meets point arg2 of the component.
      const size_t mine = first + static_cast<size_t>(arg1), theirs = static_cast<size_t>(arg2);
      // For the first component base equals first, so any point match is refused: nothing has been
      // placed yet to match against.
      if (mine >= base || theirs >= part.xs.size()) return Broken(r, "matches a point it does not have");
      dx = raw.xs[mine] - part.xs[theirs];
      dy = raw.ys[mine] - part.ys[theirs];
    }
    // End points are shifted by the points already present: 3 and 7 placed after 10 points become
    // 13 and 17. base was taken before the inserts below and must stay that old count.
    for (uint16_t e : part.endpts) raw.endpts.push_back(static_cast<uint16_t>(base + e));
    raw.flags.insert(raw.flags.end(), part.flags.begin(), part.flags.end());
    for (size_t k = 0; k < part.xs.size(); ++k) {
      raw.xs.push_back(part.xs[k] + dx);
      raw.ys.push_back(part.ys[k] + dy);
    }
  }
  return GlyphResult::kRead;
}

GlyphResult ReadRaw(RawRead& r, uint32_t glyph, int depth, RawOutline& raw) {
  const dvi::ByteReader& file = r.file;
  const FontFile& font = r.font;
  const int64_t entry = font.shortloca ? 2 : 4;
  // A glyph needs its own loca entry and the next one. A short table of 20 bytes has 10 entries
  // and serves glyphs 0 to 8: (8 + 2) * 2 = 20 fits, while glyph 9 would need 22.
  if ((int64_t{glyph} + 2) * entry > font.localength) return Broken(r, "lies beyond loca");
  const int64_t loca = font.locaoffset + entry * glyph;
  const int64_t offset = font.shortloca ? 2 * int64_t{file.uint2(loca)} : int64_t{file.ulong(loca)};
  const int64_t next = font.shortloca ? 2 * int64_t{file.uint2(loca + 2)} : int64_t{file.ulong(loca + 4)};
  // Equal offsets mean a glyph without an outline, such as a space. It counts as read and adds no
  // points.
  if (next == offset) return GlyphResult::kRead;

  const int64_t at = font.glyfoffset + offset;
  const int16_t contours = file.int2(at);
  if (file.failed()) return Broken(r, "lies past the end of the file");
  if (contours >= 0) return ReadSimple(r, at, contours, raw);
  // A caller that did not ask for components learns that the glyph is composite and gets an empty
  // outline; error is not set.
  if (!r.components) return GlyphResult::kComposite;
  // The requested glyph has depth 0, so composites may occur at depths 0 to 7, and a simple glyph
  // may still sit at depth 8.
  if (depth >= kMaxComponentDepth) return Broken(r, "nests its components too deeply");
  return ReadComposite(r, at, depth, raw);
}

}  // namespace

GlyphResult readglyph(const dvi::ByteReader& font_file, const FontFile& font, uint32_t glyph,
                      GlyphOutline& outline, std::string& error, bool components) {
  const dvi::ByteReader file(font_file.bytes());  // a failure here says nothing about the next glyph
  // The outline is emptied first, so that a caller reusing one object does not find the previous
  // glyph's points after a failure.
  outline.contourcount = 0;
  outline.pointcount = 0;
  outline.endpts.clear();
  outline.flags.clear();
  outline.xs.clear();
  outline.ys.clear();
  RawRead r{file, font, components, 0, {}};
  RawOutline raw;
  const GlyphResult got = ReadRaw(r, glyph, 0, raw);
  if (got == GlyphResult::kBroken) error = "glyph " + std::to_string(glyph) + " " + r.why;
  if (got != GlyphResult::kRead) return got;
  // contourcount is a signed 16-bit number, and 32767 is the most it can hold.
  if (raw.endpts.size() > 32767) {
    error = "glyph " + std::to_string(glyph) + " has more than 32767 contours";
    return GlyphResult::kBroken;
  }

  const size_t points = raw.xs.size();
  outline.xs.resize(points);
  outline.ys.resize(points);
  for (size_t k = 0; k < points; ++k) {
    // Subtracting the font's minimum moves the corner of its box to the origin: a point at
    // fontxmin lands on 0, and one unitsperem further right lands on emsize. Composites are scaled
    // here too, after all their components are placed in font units, so rounding to the em happens
    // once.
    outline.xs[k] = static_cast<int16_t>((int64_t{raw.xs[k]} - font.fontxmin) * emsize / font.unitsperem);
    outline.ys[k] = static_cast<int16_t>((int64_t{raw.ys[k]} - font.fontymin) * emsize / font.unitsperem);
  }
  outline.endpts = std::move(raw.endpts);
  outline.flags = std::move(raw.flags);
  outline.contourcount = static_cast<int16_t>(outline.endpts.size());
  outline.pointcount = static_cast<int32_t>(points);
  return GlyphResult::kRead;
}

}  // namespace fontgen
