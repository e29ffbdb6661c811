/*
 * Turns the argument list into an Options and makes the pages' file names from a printf pattern.
 * ParseOptions stops at the first fault with its message, and checks which options go together
 * only after the last argument. The name functions work in a chain: a pattern, given or built by
 * DefaultOutputPattern, must pass CheckOutputPattern before OutputName uses it as a format string.
 */
#include "viewer/render/options.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace render {
namespace {

// The whole text must be the number: for "12x" strtod stops at the x, not at the end, and the text
// is refused. errno is cleared first because strtod sets it only on failure; isfinite refuses
// "inf" and "nan", which strtod accepts.
bool ReadNumber(const std::string& text, double& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  value = std::strtod(text.c_str(), &end);
  return errno == 0 && end != nullptr && *end == '\0' && std::isfinite(value);
}

}  // namespace

bool ParseOptions(const std::vector<std::string>& args, Options& o, std::string& message) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Moves i onto the value, so the loop does not read it again as an argument. The value is
    // taken even when it starts with a dash: "--ini --exact" names a file "--exact".
    auto value = [&](std::string& v) {
      if (i + 1 >= args.size()) {
        message = a + " needs a value";
        return false;
      }
      v = args[++i];
      return true;
    };
    std::string v;
    if (a == "--ini") {
      if (!value(o.ini)) return false;
    } else if (a == "--dpi") {
      double d = 0;
      if (!value(v)) return false;
      if (!ReadNumber(v, d) || d <= 0) {
        message = "--dpi needs a positive number, not \"" + v + "\"";
        return false;
      }
      o.dpi = d;
    } else if (a == "--page") {
      double d = 0;
      if (!value(v)) return false;
      // The range is checked on the double, before the cast to int; 2.5 fails because its floor is
      // 2.
      if (!ReadNumber(v, d) || d < 1 || d != std::floor(d) || d > 65535) {
        message = "--page needs a page number from 1 on, not \"" + v + "\"";
        return false;
      }
      o.page = static_cast<int>(d);
    } else if (a == "--jobs") {
      double d = 0;
      if (!value(v)) return false;
      if (!ReadNumber(v, d) || d < 1 || d != std::floor(d) || d > kMaxJobs) {
        message =
            "--jobs needs a number of threads from 1 to " + std::to_string(kMaxJobs) + ", not \"" + v + "\"";
        return false;
      }
      o.jobs = static_cast<int>(d);
    } else if (a == "--output") {
      if (!value(o.output)) return false;
      if (o.output.empty()) {
        message = "--output needs a file name pattern";
        return false;
      }
    } else if (a == "--exact") {
      o.exact = true;
    } else if (a == "--skip-missing-fonts") {
      o.skip_missing_fonts = true;
    } else if (a == "--trace") {
      o.trace = true;
    } else if (a == "--text") {
      o.text = true;
    } else if (a == "--pdf") {
      if (!value(o.pdf)) return false;
      if (o.pdf.empty()) {
        message = "--pdf needs a file name";
        return false;
      }
    } else if (a == "--help") {
      o.help = true;
      // Returns before the check for a DVI file, which is not needed here; later arguments are not
      // looked at.
      return true;
    } else if (a == "--version") {
      o.version = true;
      return true;
    } else if (a.size() > 1 && a[0] == '-') {
      message = "unknown option " + a;
      return false;
    } else if (o.dvi.empty()) {
      // A lone "-" also comes here, as a file name.
      o.dvi = a;
    } else {
      message = "only one DVI file, please (" + o.dvi + " and " + a + ")";
      return false;
    }
  }
  if (o.dvi.empty()) {
    message = "no DVI file given";
    return false;
  }
  if (o.text && (o.trace || !o.output.empty() || !o.pdf.empty())) {
    message = "--text prints the text and draws no pages: not with --trace, --output or --pdf";
    return false;
  }
  if (!o.pdf.empty() && !o.output.empty()) {
    message = "--pdf writes one file of every page: not with --output";
    return false;
  }
  return true;
}

std::string DefaultOutputPattern(const std::string& dvi) {
  // Without a slash find_last_of gives npos, and npos + 1 wraps to 0: the whole name is kept.
  std::string base = dvi.substr(dvi.find_last_of('/') + 1);
  if (base.size() > 4 && base.compare(base.size() - 4, 4, ".dvi") == 0) base.resize(base.size() - 4);
  std::string escaped;
  for (char c : base) {
    escaped += c;
    // Doubled so that printf gives it back as one: "50%.dvi" becomes "50%%-%d.png", and page 3
    // "50%-3.png".
    if (c == '%') escaped += '%';
  }
  return escaped + "-%d.png";
}

bool CheckOutputPattern(const std::string& pattern, bool& has_page, std::string& message) {
  has_page = false;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '%') continue;
    size_t j = i + 1;
    if (j < pattern.size() && pattern[j] == '%') {
      i = j;
      continue;
    }
    while (j < pattern.size() &&
           (pattern[j] == '0' || pattern[j] == '-' || pattern[j] == '+' || pattern[j] == ' '))
      ++j;
    // Leading zeros went as flags above, so "%03d" counts one digit. Three digits keep the width
    // to 999, within the 1024 spare bytes in OutputName.
    size_t digits = 0;
    while (j < pattern.size() && pattern[j] >= '0' && pattern[j] <= '9') ++j, ++digits;
    if (j >= pattern.size() || pattern[j] != 'd' || digits > 3 || has_page) {
      message = "the output pattern \"" + pattern + "\" may hold one %d for the page number and %% for a %";
      return false;
    }
    has_page = true;
    i = j;
  }
  return true;
}

std::string OutputName(const std::string& pattern, int page) {
  // The pattern has been checked: one integer conversion at most.
  std::string out(pattern.size() + 1024, '\0');
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  const int n = std::snprintf(out.data(), out.size(), pattern.c_str(), page);
#pragma GCC diagnostic pop
  // Cuts off the unused zero bytes; n does not count the terminator.
  out.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return out;
}

}  // namespace render
