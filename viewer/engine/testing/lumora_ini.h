// The lumora.ini of a test: the required settings with the values most tests take, each replaceable,
// and the lines a test adds. One writer for the engine's, the shell's and lumora-render's tests.
#pragma once

#include <optional>
#include <string>

namespace engine::testing {

struct LumoraIni {
  std::string printerdpi = "300";
  std::string screendpi = "96";
  std::string papersize;  // empty: no line (8.5 x 11)
  std::string pkdir = "pk/dpi$d";
  std::string ttfdir = "ttf";
  std::string tfmdir = "tfm";
  std::string hoff = "1";
  std::string voff = "1";
  // No line when unset (the look-up on); tests that must read their own fonts only say 0.
  std::optional<bool> kpathsea;
  std::string extra;  // further lines, each with its line end

  // The file's text, one line a key in that order, then `extra`.
  std::string Text() const;
  // Writes the text as the file at `path`.
  void Write(const std::string& path) const;
};

}  // namespace engine::testing
