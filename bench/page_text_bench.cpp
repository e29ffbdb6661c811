// page-text-bench: the timing driver of bench/page-text.sh. Loads a DVI file with the viewer engine
// (untimed: the fonts are read then), then reads the text of every page RUNS times and searches it for
// WORD RUNS times, and prints the median of each in milliseconds.
//   page-text-bench INI RUNS FILE.dvi WORD
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "viewer/engine/engine.h"
#include "viewer/engine/page_text.h"
#include "viewer/engine/settings.h"

namespace {

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

double Ms(std::chrono::steady_clock::time_point from) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - from).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: page-text-bench INI RUNS FILE.dvi WORD\n");
    return 2;
  }
  engine::ViewerSettings settings;
  std::string message;
  if (!engine::LoadViewerSettingsFrom(argv[1], settings, message)) {
    std::fprintf(stderr, "page-text-bench: %s\n", message.c_str());
    return 1;
  }
  const int runs = std::max(1, std::atoi(argv[2]));
  engine::Engine e(settings);
  e.dpi = settings.dpi;
  if (e.LoadDvi(argv[3]) != 1) {
    std::fprintf(stderr, "page-text-bench: %s\n", e.errorst.c_str());
    return 1;
  }
  engine::TextReader reader(e);
  std::vector<engine::PageText> pages = reader.ReadAll();  // a first pass reads the TFM files
  std::vector<double> read, search;
  size_t hits = 0;
  for (int i = 0; i < runs; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    pages = reader.ReadAll();
    read.push_back(Ms(t0));
    const auto t1 = std::chrono::steady_clock::now();
    hits = engine::FindText(pages, argv[4]).size();
    search.push_back(Ms(t1));
  }
  size_t chars = 0;
  for (const engine::PageText& p : pages) chars += p.items.size();
  std::printf("pages %zu\ncharacters %zu\nhits %zu\nread_ms %.2f\nsearch_ms %.2f\n", pages.size(), chars,
              hits, Median(read), Median(search));
  return 0;
}
