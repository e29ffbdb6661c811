/*
 * Ties places on the page to lines of the TeX source, in both directions. SourceIndex parses the
 * specials of all pages once into a list in page order, which its searches then only read: Before
 * goes from page to source, Find from source to page. EditorCommand puts a line and a file into
 * the words of the editor's command.
 */
#include "viewer/engine/source_specials.h"

#include <filesystem>
#include <system_error>

namespace engine {
namespace {

namespace fs = std::filesystem;

bool HasControl(std::string_view s) {
  for (char c : s) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) return true;
  }
  return false;
}

// Reads the digits at the start of `text` as a line number: positive and below kMaxSourceLine. `used`
// gives the digits read.
std::optional<int32_t> ReadLine(std::string_view text, size_t& used) {
  used = 0;
  int64_t line = 0;
  while (used < text.size() && text[used] >= '0' && text[used] <= '9') {
    // The limit is tested after each digit, so `line` stays under ten times kMaxSourceLine and
    // cannot overflow however long the digits run.
    line = line * 10 + (text[used] - '0');
    if (line >= kMaxSourceLine) return std::nullopt;
    ++used;
  }
  if (used == 0 || line <= 0) return std::nullopt;
  return static_cast<int32_t>(line);
}

// Both paths name one existing file, or, lexically, the same path.
bool SameFile(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  // A difference or an error, as when neither file exists, falls through to comparing the
  // normalized absolute paths as text.
  if (fs::equivalent(a, b, ec) && !ec) return true;
  return fs::absolute(a, ec).lexically_normal() == fs::absolute(b, ec).lexically_normal();
}

}  // namespace

std::optional<SourceSpecial> ParseSourceSpecial(std::string_view bytes) {
  constexpr std::string_view kPrefix = "src:";
  if (bytes.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
  bytes.remove_prefix(kPrefix.size());
  size_t used = 0;
  const std::optional<int32_t> line = ReadLine(bytes, used);
  if (!line) return std::nullopt;
  std::string_view file = bytes.substr(used);
  if (!file.empty() && file.front() == ' ') file.remove_prefix(1);
  if (HasControl(file)) return std::nullopt;
  return SourceSpecial{*line, std::string(file)};
}

std::optional<SourceSpecial> ParseSourcePosition(std::string_view text) {
  size_t used = 0;
  const std::optional<int32_t> line = ReadLine(text, used);
  if (!line || used >= text.size() || text[used] != ':') return std::nullopt;
  const std::string_view file = text.substr(used + 1);
  if (file.empty() || HasControl(file)) return std::nullopt;
  return SourceSpecial{*line, std::string(file)};
}

SourceIndex::SourceIndex(const std::vector<PageText>& pages, std::string dvi_folder)
    : folder_(std::move(dvi_folder)) {
  // Carried across pages: a special without a file belongs to the last file named, even on an
  // earlier page.
  std::string file;
  for (size_t p = 0; p < pages.size(); ++p) {
    for (const PageSpecial& s : pages[p].specials) {
      const std::optional<SourceSpecial> src = ParseSourceSpecial(s.bytes);
      if (!src) continue;
      if (!src->file.empty()) file = src->file;
      if (file.empty()) continue;  // no file named yet: nothing to open
      places_.push_back(SourcePlace{static_cast<int>(p), src->line, file, s.x, s.y, s.before});
    }
  }
}

std::optional<SourcePlace> SourceIndex::Before(int page, int item) const {
  const SourcePlace* found = nullptr;
  for (const SourcePlace& p : places_) {
    // These stops rely on places_ being in page order and, within a page, on `before` not falling.
    // For item 5 a special of that page with before 5 still counts and one with 6 ends the search;
    // for item -1 only those with before 0 count.
    if (p.page > page) break;
    if (p.page == page && item >= 0 && p.before > static_cast<size_t>(item)) break;
    if (p.page == page && item < 0 && p.before > 0) break;
    found = &p;
  }
  if (!found) return std::nullopt;
  return *found;
}

std::string SourceIndex::PathOf(const SourcePlace& place) const {
  const fs::path file(place.file);
  if (file.is_absolute() || folder_.empty()) return place.file;
  return (fs::path(folder_) / file).lexically_normal().string();
}

std::optional<SourcePlace> SourceIndex::Find(int32_t line, const std::string& file) const {
  const fs::path wanted(file);
  auto search = [&](auto same) -> std::optional<SourcePlace> {
    const SourcePlace* best = nullptr;
    const SourcePlace* first = nullptr;
    for (const SourcePlace& p : places_) {
      if (!same(p)) continue;
      if (!first || p.line < first->line) first = &p;
      if (p.line <= line && (!best || p.line > best->line)) best = &p;
    }
    if (best) return *best;
    if (first) return *first;
    return std::nullopt;
  };
  if (auto found = search([&](const SourcePlace& p) { return SameFile(PathOf(p), wanted); })) return found;
  const fs::path name = wanted.filename();
  return search([&](const SourcePlace& p) { return fs::path(p.file).filename() == name; });
}

std::vector<std::string> EditorCommand(const std::vector<std::string>& words, int32_t line,
                                       const std::string& file) {
  std::vector<std::string> out;
  for (const std::string& word : words) {
    std::string arg;
    for (size_t i = 0; i < word.size(); ++i) {
      if (word[i] == '%' && i + 1 < word.size()) {
        const char c = word[i + 1];
        if (c == 'l' || c == 'f' || c == '%') {
          // The inserted text is not scanned again, so a file name holding "%l" stays whole. "%%l"
          // becomes "%l", while an unknown pair such as "%x" and a lone "%" at the end are kept as
          // written.
          arg += c == 'l' ? std::to_string(line) : c == 'f' ? file : std::string("%");
          ++i;
          continue;
        }
      }
      arg += word[i];
    }
    out.push_back(std::move(arg));
  }
  return out;
}

}  // namespace engine
