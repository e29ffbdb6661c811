// The line format shared by lumora.ini and the converter's configuration file: each read takes at most
// 99 characters of a line (a longer line is taken as several), split at white space into at most six
// words of at most 29 characters each. The first word is the key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dvi {

inline constexpr size_t kConfigReadLimit = 99;
inline constexpr size_t kConfigMaxWords = 6;
inline constexpr size_t kConfigWordLimit = 29;

class ConfigLineReader {
 public:
  explicit ConfigLineReader(std::string_view text) : text_(text) {}

  // Takes the next read and splits it. A word longer than 29 characters is cut to its first 29 (the rest
  // of it is dropped, it does not become a word of its own). Gives false at the end of the text.
  bool Next(std::vector<std::string>& words);

  // Whether word i of the last read was cut.
  bool WasCut(size_t i) const { return i < cut_.size() && cut_[i]; }

 private:
  std::string_view text_;
  size_t pos_ = 0;
  std::vector<bool> cut_;
};

// The largest configuration file read: far beyond any real one, and small enough that a wrong name
// (a log, an image) is refused rather than taken into memory.
inline constexpr uint64_t kConfigFileLimit = uint64_t{1} << 20;

// Why a configuration file was not read.
struct ConfigFileError {
  bool missing = false;  // no file has that name
  std::string reason;    // in every case: what went wrong, in the system's words where it gave them
};

// Whether a configuration may come through a pipe: a file named on a command line may be one
// (`tessaro <(...) in.dvi out.dvi`, /dev/stdin), one a program finds by itself may not.
enum class ConfigPipes { kRefused, kRead };

// Reads a configuration file whole: a regular file of at most kConfigFileLimit bytes, or with
// ConfigPipes::kRead a pipe read to its end within the same bound. Gives false when it cannot be opened
// or read, is not a regular file (a device could be endless), is a pipe that is refused or that no one
// writes to, or is larger; `error`, when given, then says why.
bool ReadConfigFile(const std::string& path, std::string& text, ConfigFileError* error = nullptr,
                    ConfigPipes pipes = ConfigPipes::kRefused);

// Reads a C-style floating-point number ("%lf") from the start of `word`; gives false (and leaves
// `value` alone) when the word does not start with a number.
bool ReadDouble(std::string_view word, double& value);
// Reads a signed decimal number ("%ld") from the start of `word`, clamped to 32 bits; false as above.
bool ReadLong(std::string_view word, long& value);

// Joins a directory and a name with '/', unless the directory already ends with one or is empty.
std::string JoinPath(const std::string& dir, const std::string& name);

}  // namespace dvi
