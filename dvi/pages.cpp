#include "dvi/pages.h"

#include <cstdio>

#include "dvi/opcodes.h"

namespace dvi {
namespace {

std::string Format(const char* format, long value) {
  char buf[64];
  std::snprintf(buf, sizeof buf, format, value);
  return buf;
}

bool IsBop(const ByteReader& r, int64_t at) { return r.has(at, 45) && r.byte(at) == bop; }

}  // namespace

bool BuildPageTable(const ByteReader& r, const DviValues& v, std::vector<int32_t>& pagetable,
                    std::string& error) {
  pagetable.clear();
  if (v.pagecount < 0) {
    error = Format("bad page count %ld", v.pagecount);
    return false;
  }
  const int n_pages = v.pagecount;
  std::vector<int32_t> table(n_pages + 2);
  table[n_pages + 1] = v.postpostloc;
  table[n_pages] = v.postloc;
  if (n_pages > 0) table[n_pages - 1] = v.prevloc;
  for (int n = n_pages - 1; n >= 0; --n) {
    // A page must also end before the next one begins, so that its size is positive.
    if (!IsBop(r, table[n]) || table[n] >= table[n + 1]) {
      error = Format("bop error at page %ld", n);
      return false;
    }
    const int32_t p = r.long4(table[n] + 41);
    if (n > 0) {
      table[n - 1] = p;
    } else if (p != -1) {
      error = Format("-1 error at page %ld", -1);
      return false;
    }
  }
  pagetable = std::move(table);
  return true;
}

bool WalkBackPointers(const ByteReader& r, const DviValues& v, std::string& error) {
  long n = v.pagecount - 1;
  int32_t prevloc = v.prevloc;
  while (prevloc > 0) {
    if (!IsBop(r, prevloc)) {
      error = Format("bop error at page %ld", n);
      return false;
    }
    const int32_t p = r.long4(prevloc + 41);
    // n < 0: the chain is longer than the page count says; stopping here also bounds the walk.
    // p == prevloc would never end; it is as wrong as a pointer that goes forward.
    if (p >= prevloc || n < 0 || (p < 0 && n > 0) || (n == 0 && p != -1)) {
      error = "prevloc error";
      return false;
    }
    prevloc = p;
    --n;
  }
  return true;
}

}  // namespace dvi
