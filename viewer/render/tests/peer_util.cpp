#include "viewer/render/tests/peer_util.h"

#include <sys/wait.h>

#include <QImageReader>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

namespace render::testing {

namespace fs = std::filesystem;

namespace {

// Pages at 600 dpi are larger than Qt's default limit for reading images.
[[maybe_unused]] const bool kNoImageLimit = [] {
  QImageReader::setAllocationLimit(0);
  return true;
}();

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace

int RunCommand(const std::string& command, std::string* out, std::string* err) {
  static int counter = 0;
  const std::string errfile = fs::temp_directory_path() / ("render_test_err_" + std::to_string(getpid()) +
                                                           "_" + std::to_string(counter++));
  const std::string full = "(" + command + ") 2>" + Quote(errfile);
  FILE* p = popen(full.c_str(), "r");
  if (p == nullptr) return -1;
  std::string text;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
  const int status = pclose(p);
  if (out != nullptr) *out = text;
  if (err != nullptr) *err = ReadFile(errfile);
  fs::remove(errfile);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string TempDir(const std::string& name) {
  const fs::path dir = fs::path(BIG5_FIXTURE_DIR) / "render_tmp" / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir.string();
}

std::string FixtureDvi(const std::string& name) {
  return std::string(BIG5_FIXTURE_DIR) + "/render_fixtures/" + name + ".dvi";
}

std::string PkDir() { return std::string(BIG5_FIXTURE_DIR) + "/render_pk"; }

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) {
    if (c == '\'') {
      q += "'\\''";
    } else {
      q += c;
    }
  }
  return q + "'";
}

std::string LumoraRender() { return std::string(BIG5_BIN_DIR) + "/lumora-render"; }

std::string LumoraRenderIn(const std::string& dir) {
  return "cd " + Quote(dir) + " && " + Quote(LumoraRender());
}

std::string WriteIni(const std::string& dir, const IniFields& f) {
  // A configuration word holds 29 characters at most: the folders are links in the test's folder,
  // named relative to it, and lumora-render runs there.
  auto link = [&](const std::string& name, const std::string& target) {
    fs::remove(dir + "/" + name);
    fs::create_directory_symlink(target, dir + "/" + name);
  };
  const std::string pkdir = f.pkdir.empty() ? PkDir() + "/dpi$d" : f.pkdir;
  const size_t slash = pkdir.rfind('/');
  link("pk", pkdir.substr(0, slash));
  link("ttf", f.ttfdir.empty() ? dir : f.ttfdir);
  link("tfm", f.tfmdir.empty() ? dir : f.tfmdir);
  const std::string path = dir + "/lumora.ini";
  std::ofstream out(path);
  out << "printerdpi " << f.dpi << "\nscreendpi " << f.dpi << "\npapersize " << f.papersize << "\n";
  out << "pkdir pk" << pkdir.substr(slash) << "\n";
  out << "ttfdir ttf\n";
  out << "tfmdir tfm\n";
  out << "hoff 0\nvoff 0\n" << f.extra;
  return path;
}

std::string DvipngEnv() {
  const std::string pk = PkDir();
  return "env TEXMFVAR=" + Quote(pk + "/texmf-var") + " TEXMFCACHE=" + Quote(pk + "/texmf-var") +
         " TEXMFHOME=" + Quote(pk + "/texmf-home") + " PKFONTS=" + Quote(pk + "/dpi300:" + pk + "/dpi600") +
         " MKTEXPK=0";
}

Trace ParseTrace(const std::string& text) {
  Trace t;
  std::istringstream in(text);
  std::string line;
  int page = 0;
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    std::string kind;
    ls >> kind;
    bool ok = false;
    if (kind == "page") {
      ok = static_cast<bool>(ls >> page);
      if (ok) t.pages.push_back(page);
    } else if (kind == "char") {
      TraceChar c{page, 0, 0, 0, 0, 0, 0};
      ok = static_cast<bool>(ls >> c.fontn >> c.code >> c.x >> c.y >> c.h >> c.v);
      if (ok) t.chars.push_back(c);
    } else if (kind == "text") {
      TraceText c{page, "", 0, 0, 0, 0};
      ok = static_cast<bool>(ls >> c.hex >> c.x >> c.y >> c.h >> c.v);
      if (ok) t.texts.push_back(c);
    } else if (kind == "rule") {
      TraceRule r{page, 0, 0, 0, 0, 0, 0};
      ok = static_cast<bool>(ls >> r.x >> r.y >> r.w >> r.h >> r.dh >> r.dv);
      if (ok) t.rules.push_back(r);
    }
    std::string rest;
    if (!ok || (ls >> rest)) t.bad_lines.push_back(line);
  }
  return t;
}

PkGlyphs ReadPkGlyphs(const std::string& pk_path) {
  PkGlyphs glyphs;
  std::string out;
  if (RunCommand("pktype " + Quote(pk_path), &out) != 0) return glyphs;
  static const std::regex head(R"(Character = (\d+))");
  static const std::regex esc(R"(dx = (-?\d+))");
  static const std::regex box(R"(Height = (\d+)\s+Width = (\d+)\s+X-offset = (-?\d+)\s+Y-offset = (-?\d+))");
  std::istringstream in(out);
  std::string line;
  int code = -1;
  std::smatch m;
  while (std::getline(in, line)) {
    if (std::regex_search(line, m, head)) {
      code = std::stoi(m[1]);
    } else if (code >= 0 && std::regex_search(line, m, esc)) {
      glyphs[code].dx = static_cast<int>(std::stol(m[1]) / 65536);
    } else if (code >= 0 && std::regex_search(line, m, box)) {
      PkGlyph& g = glyphs[code];
      g.height = std::stoi(m[1]);
      g.width = std::stoi(m[2]);
      g.xoff = std::stoi(m[3]);
      g.yoff = std::stoi(m[4]);
    }
  }
  return glyphs;
}

int32_t PkAdvance(int dx, double dpi, int mag) {
  return static_cast<int32_t>(std::trunc(dx * 4736286720.0 / mag / dpi));
}

DvitypeListing ReadDvitype(const std::string& dvi, double dpi,
                           const std::map<std::string, PkGlyphs>& pk_fonts) {
  DvitypeListing d;
  std::string out;
  char dpitext[32];
  std::snprintf(dpitext, sizeof dpitext, "%.6f", dpi);
  if (RunCommand("dvitype -output-level=4 -dpi=" + std::string(dpitext) + " " + Quote(dvi), &out) != 0)
    return d;
  static const std::regex fontdef(R"(^Font (-?\d+): (\S+?)---)");
  static const std::regex bop(R"(^\d+: beginning of page (\d+))");
  static const std::regex level(
      R"(^level \d+:\(h=(-?\d+),v=(-?\d+),w=-?\d+,x=-?\d+,y=-?\d+,z=-?\d+,hh=(-?\d+),vv=(-?\d+)\))");
  static const std::regex font(R"(^\d+: fnt\S* current font is (\S+))");
  static const std::regex fontnum(R"(^\d+: fntnum(\d+) |^\d+: fnt\d (\d+) )");
  static const std::regex setchar(
      R"(^\d+: (setchar|set1 |put1 )(\d+) ?(h:=(-?\d+)([-+]\d+)=(-?\d+), hh:=(-?\d+))?)");
  static const std::regex hmove(R"(h:=(-?\d+)([-+]\d+)=(-?\d+), hh:=(-?\d+))");
  static const std::regex vmove(R"(v:=(-?\d+)([-+]\d+)=(-?\d+), vv:=(-?\d+))");
  static const std::regex rule(R"(^\d+: (set|put)rule height (-?\d+), width (-?\d+))");
  static const std::regex push(R"(^\d+: push)");
  static const std::regex pop(R"(^\d+: pop)");
  std::istringstream in(out);
  std::string line;
  int page = 0;
  int32_t h = 0, v = 0, hh = 0, vv = 0, rh = 0, fontn = 0;
  std::string fontname;
  std::vector<int32_t> stack;
  bool after_push_or_pop = false;
  std::smatch m;
  while (std::getline(in, line)) {
    if (std::regex_search(line, m, fontdef)) {
      d.fonts[std::stoi(m[1])] = m[2];
      continue;
    }
    if (std::regex_search(line, m, bop)) {
      page = std::stoi(m[1]);
      h = v = hh = vv = rh = 0;
      stack.clear();
      continue;
    }
    if (std::regex_search(line, m, level)) {
      if (after_push_or_pop) {
        h = std::stoi(m[1]);
        v = std::stoi(m[2]);
        hh = std::stoi(m[3]);
        vv = std::stoi(m[4]);
      }
      after_push_or_pop = false;
      continue;
    }
    after_push_or_pop = false;
    if (std::regex_search(line, push)) {
      stack.push_back(rh);
      after_push_or_pop = true;
      continue;
    }
    if (std::regex_search(line, pop)) {
      if (!stack.empty()) {
        rh = stack.back();
        stack.pop_back();
      }
      after_push_or_pop = true;
      continue;
    }
    if (std::regex_search(line, m, fontnum)) {
      fontn = std::stoi(m[1].matched ? m[1].str() : m[2].str());
    }
    if (std::regex_search(line, m, font)) {
      fontname = m[1];
      continue;
    }
    if (std::regex_search(line, m, setchar)) {
      const int code = std::stoi(m[2]);
      d.chars.push_back({page, fontn, fontname, code, h, v, hh, vv, rh});
      if (m[3].matched) {  // set: the position moves
        int32_t advance = static_cast<int32_t>(std::stol(m[5]));
        auto f = pk_fonts.find(fontname);
        if (f != pk_fonts.end()) {
          auto g = f->second.find(code);
          advance = g != f->second.end() ? PkAdvance(g->second.dx, dpi) : -1;
        }
        rh += advance;
        h = static_cast<int32_t>(std::stol(m[6]));
        hh = std::stoi(m[7]);
      }
      continue;
    }
    if (std::regex_search(line, m, rule)) {
      const auto height = static_cast<int32_t>(std::stol(m[2])),
                 width = static_cast<int32_t>(std::stol(m[3]));
      if (height > 0 && width > 0) d.rules.push_back({page, h, v, rh, height, width});
      continue;  // a set rule's move follows on a line of its own
    }
    if (std::regex_search(line, m, hmove)) {  // moves and set rules
      rh += static_cast<int32_t>(std::stol(m[2]));
      h = static_cast<int32_t>(std::stol(m[3]));
      hh = std::stoi(m[4]);
    }
    if (std::regex_search(line, m, vmove)) {
      v = static_cast<int32_t>(std::stol(m[3]));
      vv = std::stoi(m[4]);
    }
  }
  d.ok = true;
  return d;
}

}  // namespace render::testing
