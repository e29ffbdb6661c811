// What the engine's fuzz targets share: the files of one input in a folder of their own, a prompt that
// offers the fuzzed PK files by turns, and the engine's settings over that folder.
//
// Input: two bytes n1, n1 bytes of PK; two bytes n2, n2 bytes of a second PK; two bytes n3, n3 bytes of
// TFM; the rest is the DVI file. Fonts named "t" are TrueType-drawn (with the TFM); every other font
// gets the PK files through the prompt, by turns, so that definitions share loaded files, meet them
// again under other checksums and outlive them across a reload. The TFM is also the metrics of fonts
// named "m", for the text reader.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "viewer/engine/engine.h"
#include "viewer/engine/settings.h"

namespace fuzzing {

struct Dirs {
  std::string root, pk, pk2, ttf, tfm, dvi;
  ~Dirs() {
    std::error_code ec;
    if (!root.empty()) std::filesystem::remove_all(root, ec);
  }
};

inline const Dirs& TempDirs() {
  static const Dirs dirs = [] {
    char tmpl[] = "/tmp/engine_fuzz.XXXXXX";
    Dirs d;
    d.root = mkdtemp(tmpl);
    d.pk = d.root + "/font.pk";
    d.pk2 = d.root + "/other.pk";
    d.ttf = d.root + "/ttf";
    d.tfm = d.root + "/tfm";
    d.dvi = d.root + "/in.dvi";
    mkdir(d.ttf.c_str(), 0700);
    mkdir(d.tfm.c_str(), 0700);
    if (FILE* f = std::fopen((d.ttf + "/t.ttf").c_str(), "wb")) {
      std::fputs("marker", f);
      std::fclose(f);
    }
    return d;
  }();
  return dirs;
}

inline void Write(const std::string& path, const uint8_t* data, size_t n) {
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    if (n) std::fwrite(data, 1, n, f);
    std::fclose(f);
  }
}

// Offers the fuzzed PK files by turns a few times, then gives up.
class Prompt : public engine::PkPrompt {
 public:
  Prompt(std::string first, std::string second) : paths_{std::move(first), std::move(second)} {}
  bool AskReplacement(const std::string&, const std::string&, std::string& path) override {
    if (++asked_ > 8) return false;
    path = paths_[asked_ % 2];
    return true;
  }

 private:
  std::string paths_[2];
  int asked_ = 0;
};

class NullTrace : public engine::PaintTrace {
 public:
  void Page(int) override {}
  void Char(int32_t, int, int, int, int32_t, int32_t) override {}
  void Text(std::string_view, int, int, int32_t, int32_t) override {}
  void Rule(int, int, int, int, int32_t, int32_t) override {}
};

// Writes the input's files; gives the settings of an engine that reads them.
inline engine::ViewerSettings WriteInput(const uint8_t* data, size_t size) {
  const Dirs& d = TempDirs();
  size_t at = 0;
  auto take = [&](size_t& n) {
    n = 0;
    if (at + 2 <= size) n = (size_t{data[at]} << 8) | data[at + 1];
    at = std::min(at + 2, size);
    n = std::min(n, size - at);
    const size_t from = at;
    at += n;
    return data + from;
  };
  size_t n = 0;
  const uint8_t* p = take(n);
  Write(d.pk, p, n);
  p = take(n);
  Write(d.pk2, p, n);
  p = take(n);
  Write(d.tfm + "/t.tfm", p, n);
  Write(d.tfm + "/m.tfm", p, n);
  Write(d.dvi, data + at, size - at);

  engine::ViewerSettings s;
  s.dpi = 300;
  s.paperwidth = 8.5;
  s.paperheight = 11;
  s.pkdir = d.root + "/nowhere$d";
  s.ttfdir = d.ttf;
  s.tfmdir = d.tfm;
  s.defaultc = engine::kDefaultChineseFace;
  return s;
}

}  // namespace fuzzing
