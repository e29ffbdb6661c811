/*
 * Validates a source DVI and gathers its postamble fonts along the way: dvi::CheckDvi calls back
 * into DeffntClient, which parses each definition and moves the read position past it. The back
 * pointers are followed only after that check passes, since the walk starts from the values it
 * filled in.
 */
#include "converter/source.h"

#include <algorithm>
#include <string>

#include "dvi/fontdef.h"
#include "dvi/pages.h"

namespace converter {
namespace {

class DeffntClient : public dvi::DviCheckClient {
 public:
  DeffntClient(SourceDvi& source, std::ostream& out) : source_(source), out_(out) {}

  // `deffnt`: records the definition; the check has already made sure it lies before post_post.
  bool DefineFont(const dvi::ByteReader& file, int32_t& curloc) override {
    TexFont f;
    int64_t next = 0;
    if (!dvi::ReadFontDef(file, curloc, f, next)) {
      Fail("post -- postpost error");
      return false;
    }
    f.prefix = dvi::FontPrefix(f.name);
    source_.maxfontn = std::max(source_.maxfontn, f.fontn);
    source_.fontarray.push_back(std::move(f));
    curloc = static_cast<int32_t>(next);
    return true;
  }

  void Fail(const std::string& message) override { out_ << message << '\n'; }

 private:
  SourceDvi& source_;
  std::ostream& out_;
};

}  // namespace

bool open(const dvi::ByteReader& file, SourceDvi& source, std::ostream& out) {
  // Starts from an empty record, so a reused object keeps no fonts of an earlier file.
  source = SourceDvi{};
  DeffntClient client(source, out);
  if (!dvi::CheckDvi(file, source.values, client)) return false;
  std::string error;
  if (!dvi::WalkBackPointers(file, source.values, error)) {
    client.Fail(error);
    return false;
  }
  return true;
}

}  // namespace converter
