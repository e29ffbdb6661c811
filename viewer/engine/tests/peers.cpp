#include "peers.h"

#include <cstdio>
#include <memory>
#include <regex>
#include <sstream>

namespace engine::peers {

std::string Run(const std::string& command) {
  std::string out;
  std::unique_ptr<FILE, int (*)(FILE*)> p(popen(command.c_str(), "r"), pclose);
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p.get())) > 0) out.append(buf, n);
  return out;
}

std::vector<std::vector<Placed>> ReplayDvitype(const std::string& dvi, int dpi, const Advance& advance) {
  const std::string listing = Run("dvitype -output-level=4 -dpi=" + std::to_string(dpi) + " '" + dvi + "'");
  std::vector<std::vector<Placed>> pages;
  struct Reg {
    int64_t h = 0, v = 0;
  };
  Reg reg;
  std::vector<Reg> stack;
  int32_t font = -1;
  static const std::regex command(R"(^\d+: (\S+)(.*)$)");
  static const std::regex set_char(R"(^setchar(\d+)$)");
  static const std::regex hmove(R"(^(right|w|x)\d$)");
  static const std::regex vmove(R"(^(down|y|z)\d$)");
  static const std::regex rule(R"(height (-?\d+), width (-?\d+))");
  static const std::regex vresult(R"(v:=-?\d+[+-]\d+=(-?\d+))");
  static const std::regex vlevel(R"(,v=(-?\d+),)");
  static const std::regex fnt(R"(^(fntnum|fnt)\d+$)");
  std::istringstream in(listing);
  std::string line;
  std::smatch m;
  while (std::getline(in, line)) {
    // After push and pop dvitype shows its registers; v is taken from there.
    if (line.starts_with("level ") && std::regex_search(line, m, vlevel)) {
      reg.v = std::stoll(m[1]);
      continue;
    }
    if (line.find("beginning of page") != std::string::npos) {
      pages.emplace_back();
      reg = Reg{};
      stack.clear();
      continue;
    }
    if (!std::regex_match(line, m, command)) continue;
    const std::string op = m[1], rest = m[2];
    std::smatch a;
    std::istringstream args(rest);
    int64_t value = 0;
    if (std::regex_match(op, a, set_char) || op == "set1" || op == "put1") {
      const int code = op.starts_with("setchar") ? std::stoi(a[1]) : [&] {
        int c;
        args >> c;
        return c;
      }();
      // The listing gives dvitype's width as h:=old+width=new.
      int32_t width = 0;
      const size_t plus = rest.find("h:=");
      if (plus != std::string::npos) {
        std::smatch w;
        static const std::regex hw(R"(h:=-?\d+([+-]\d+)=)");
        const std::string tail = rest.substr(plus);
        if (std::regex_search(tail, w, hw)) width = std::stoi(w[1]);
      }
      pages.back().push_back({font, code, static_cast<int32_t>(reg.h), static_cast<int32_t>(reg.v)});
      if (op != "put1") reg.h += advance(font, code, width);
    } else if (op == "setrule" || op == "putrule") {
      std::smatch r;
      if (std::regex_search(rest, r, rule)) {
        Placed p{-1, 0, static_cast<int32_t>(reg.h), static_cast<int32_t>(reg.v)};
        p.a = std::stoi(r[1]);
        p.b = std::stoi(r[2]);
        pages.back().push_back(p);
        if (op == "setrule") reg.h += p.b;
      }
    } else if (std::regex_match(op, hmove)) {
      args >> value;
      reg.h += value;
    } else if (std::regex_match(op, vmove)) {
      // v as dvitype computes it.
      std::smatch r;
      if (std::regex_search(rest, r, vresult)) reg.v = std::stoll(r[1]);
    } else if (op == "xxx") {
      pages.back().push_back({kSpecial, 0, static_cast<int32_t>(reg.h), static_cast<int32_t>(reg.v)});
    } else if (op == "push") {
      stack.push_back(reg);
    } else if (op == "pop") {
      if (!stack.empty()) {
        reg.h = stack.back().h;
        stack.pop_back();
      }
    } else if (std::regex_match(op, a, fnt)) {
      font = a[1] == "fntnum" ? std::stoi(op.substr(6)) : [&] {
        int k;
        args >> k;
        return k;
      }();
    }
  }
  return pages;
}

std::map<int, int64_t> PktypeDx(const std::string& pk) {
  const std::string out = Run("pktype '" + pk + "'");
  std::map<int, int64_t> dx;
  static const std::regex character(R"(Character = (\d+))");
  static const std::regex escapement(R"(dx = (-?\d+))");
  std::istringstream in(out);
  std::string line;
  int code = -1;
  std::smatch m;
  while (std::getline(in, line)) {
    if (std::regex_search(line, m, character)) code = std::stoi(m[1]);
    if (code >= 0 && std::regex_search(line, m, escapement)) {
      dx.emplace(code, std::stoll(m[1]));
      code = -1;
    }
  }
  return dx;
}

std::map<int, std::set<std::pair<int, int>>> GftypeImages(const std::string& gf) {
  // gftype's mnemonic listing: each row's paint runs, white ones in parentheses.
  const std::string out = Run("gftype -mnemonics '" + gf + "'");
  std::map<int, std::set<std::pair<int, int>>> images;
  static const std::regex begin(R"(beginning of char (\d+): (-?\d+)<=m)");
  static const std::regex row(R"(n=(-?\d+)\))");
  static const std::regex newrow(R"(newrow (\d+))");
  static const std::regex run(R"(\((\d+)\)|(\d+))");
  std::istringstream in(out);
  std::string line;
  std::smatch m;
  int code = -1, min_m = 0, col = 0, n = 0;
  while (std::getline(in, line)) {
    if (std::regex_search(line, m, begin)) {
      code = std::stoi(m[1]);
      min_m = std::stoi(m[2]);
      images[code];
    }
    if (code < 0) continue;
    if (line.find("eoc") != std::string::npos) {
      code = -1;
      continue;
    }
    if (std::regex_search(line, m, row)) {
      n = std::stoi(m[1]);
      col = min_m;
      if (std::regex_search(line, m, newrow)) col += std::stoi(m[1]);
    }
    const size_t paint = line.find("paint");
    if (paint == std::string::npos) continue;
    const std::string runs = line.substr(paint + 5);
    for (auto it = std::sregex_iterator(runs.begin(), runs.end(), run); it != std::sregex_iterator(); ++it) {
      if ((*it)[1].matched) {
        col += std::stoi((*it)[1]);
      } else {
        const int len = std::stoi((*it)[2]);
        for (int i = 0; i < len; ++i) images[code].insert({col + i, n});
        col += len;
      }
    }
  }
  return images;
}

std::map<int, PktypeBitmap> PktypeBitmaps(const std::string& pk) {
  const std::string out = Run("pktype '" + pk + "'");
  std::map<int, PktypeBitmap> bitmaps;
  static const std::regex character(R"(Character = (\d+))");
  static const std::regex size(R"(Height = (\d+)\s+Width = (\d+))");
  static const std::regex row(R"(^  ([.*]+) ?$)");
  std::istringstream in(out);
  std::string line;
  std::smatch m;
  int code = -1;
  bool plain = false;
  while (std::getline(in, line)) {
    if (std::regex_search(line, m, character)) {
      code = std::stoi(m[1]);
      plain = false;
    } else if (line.find("Dynamic packing variable = 14") != std::string::npos) {
      plain = true;
    } else if (plain && std::regex_search(line, m, size)) {
      bitmaps[code] = {std::stoi(m[2]), std::stoi(m[1]), {}};
    } else if (plain && std::regex_match(line, m, row)) {
      for (char c : std::string(m[1])) bitmaps[code].pixels.push_back(c == '*' ? 1 : 0);
    }
  }
  return bitmaps;
}

}  // namespace engine::peers
