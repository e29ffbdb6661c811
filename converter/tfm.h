// The TFM checksum of a subfont, asked for each time the pass creates one.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>

#include "dvi/tfm_widths.h"

namespace converter {

// Looks for `tfmdir` immediately followed by `name` and ".tfm" (no separator is put between them) and
// prints "TFM file %s is found" or "TFM file %s not found". Gives the checksum of the TFM header, or 0
// when the file cannot be opened or is too short to hold one (0 tells DVI drivers not to compare).
uint32_t getchecksum(const std::string& tfmdir, const std::string& name, std::ostream& out);

// The widths of TFM files by path, each file read once; safe to use from several threads.
class TfmWidthFiles {
 public:
  // nullptr when the file cannot be read or is no TFM file. What it gives lives as long as this.
  const dvi::TfmWidths* Get(const std::string& path);

 private:
  std::mutex lock_;
  std::map<std::string, std::unique_ptr<dvi::TfmWidths>> files_;
};

}  // namespace converter
