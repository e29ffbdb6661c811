// A small DVI writer for tests: builds well-formed files command by command, with knobs to break every
// part the check looks at.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace dvi::testing {

struct FontSpec {
  int32_t fontn = 0;
  uint32_t checksum = 0;
  int32_t atsize = 655360;
  int32_t designsize = 655360;
  std::string area;
  std::string name = "cmr10";
};

class DviWriter {
 public:
  // Units of TeX's usual DVI files.
  int32_t num = 25400000, den = 473628672, mag = 1000;
  std::string comment = " TeX output test";
  uint8_t pre_id = 2;
  uint16_t stackdepth = 10;
  int32_t maxhd = 0, maxwidth = 0;

  // Page contents.
  void BeginPage(int32_t c0 = -1);  // c0 = -1 numbers the page by its index from 1
  void EndPage();
  void SetChar(uint32_t code);  // set_char_i below 128, else set1..set4
  void PutChar(uint32_t code);
  void SetRule(int32_t height, int32_t width);
  void PutRule(int32_t height, int32_t width);
  void Push();
  void Pop();
  void Right(int32_t amount, int width = 4);  // right1..right4
  void Move(uint8_t op, int32_t amount);      // any of w/x/y/z/down/right with a width from op
  void Down(int32_t amount, int width = 4);
  void Font(int32_t fontn);  // fnt_num_i below 64, else fnt1..fnt4
  void Special(const std::string& bytes, int width = 1);
  void DefineFont(const FontSpec& f);                          // a definition inside the page
  void Marker(uint8_t lead, uint8_t trail, int32_t kern = 0);  // M, optional right4, xxx1 2 bytes
  void Raw(const std::vector<uint8_t>& bytes);
  void Byte(uint8_t b) { out_.push_back(b); }

  // Postamble contents, in order. Nop() adds a nop between the definitions.
  void PostFont(const FontSpec& f) { post_.push_back({false, f}); }
  void PostNop() { post_.push_back({true, {}}); }

  // Ends the file; trailer is the number of 223 bytes. Call once.
  struct Finish {
    std::optional<int> pagecount;  // unset: the real count
    int trailer = 4;
    uint8_t id = 2;
    int32_t prevloc_override = 0;  // nonzero: written as the postamble's p
    bool has_prevloc_override = false;
  };
  std::vector<uint8_t> Bytes(const Finish& f);
  std::vector<uint8_t> Bytes() { return Bytes(Finish{}); }

  // Offsets known after Bytes().
  int32_t postloc() const { return postloc_; }
  int32_t postpostloc() const { return postpostloc_; }
  const std::vector<int32_t>& bops() const { return bops_; }

 private:
  struct PostItem {
    bool nop;
    FontSpec font;
  };
  void Number(int64_t v, int width);
  void WriteFontDef(const FontSpec& f);
  void EnsurePreamble();

  std::vector<uint8_t> out_;
  std::vector<PostItem> post_;
  std::vector<int32_t> bops_;
  int32_t postloc_ = 0, postpostloc_ = 0;
};

// Writes `bytes` to `path`; gives false on failure.
bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace dvi::testing
