/*
 * Calls the command-line parser and the output-name functions directly, so a wrong rule shows up
 * here without a page being drawn. The pattern tests follow a name along its path: a default
 * pattern is made from the DVI name, a pattern is checked, and only an accepted one is expanded
 * for a page.
 */
#include "viewer/render/options.h"

#include <gtest/gtest.h>

namespace render {
namespace {

TEST(RenderOptions, ParsesTheCommandLine) {
  Options o;
  std::string message;
  ASSERT_TRUE(ParseOptions({"--ini", "a.ini", "--dpi", "600", "--page", "3", "--jobs", "4", "--output",
                            "p%d.png", "--exact", "--skip-missing-fonts", "--trace", "d.dvi"},
                           o, message))
      << message;
  EXPECT_EQ(o.ini, "a.ini");
  // The resolution, page and jobs fields are optionals, so these comparisons also fail if the
  // value was never set.
  EXPECT_EQ(o.dpi, 600.0);
  EXPECT_EQ(o.page, 3);
  EXPECT_EQ(o.jobs, 4);
  EXPECT_EQ(o.output, "p%d.png");
  EXPECT_TRUE(o.exact);
  EXPECT_TRUE(o.skip_missing_fonts);
  EXPECT_TRUE(o.trace);
  EXPECT_EQ(o.dvi, "d.dvi");

  // A fresh object, so that nothing set by the first call can pass for a default.
  Options defaults;
  ASSERT_TRUE(ParseOptions({"d.dvi"}, defaults, message));
  EXPECT_FALSE(defaults.dpi.has_value());
  EXPECT_FALSE(defaults.page.has_value());
  EXPECT_FALSE(defaults.jobs.has_value());
  EXPECT_FALSE(defaults.exact);
  EXPECT_FALSE(defaults.skip_missing_fonts);
  EXPECT_FALSE(defaults.trace);
}

TEST(RenderOptions, RefusesBadCommandLines) {
  // In the row with only "--jobs" and "d.dvi", the name stands where the number belongs, which
  // leaves no DVI file either.
  const std::vector<std::vector<std::string>> bad = {
      {},
      {"--dpi", "0", "d.dvi"},
      {"--dpi", "abc", "d.dvi"},
      {"--dpi", "300x", "d.dvi"},
      {"--page", "0", "d.dvi"},
      {"--page", "1.5", "d.dvi"},
      {"--page", "-2", "d.dvi"},
      {"--jobs", "0", "d.dvi"},
      {"--jobs", "2.5", "d.dvi"},
      {"--jobs", "1025", "d.dvi"},
      {"--jobs", "d.dvi"},
      {"--output", "", "d.dvi"},
      {"d.dvi", "--ini"},
      {"--trace", "a.dvi", "b.dvi"},
      {"-x", "d.dvi"},
  };
  for (const auto& args : bad) {
    Options o;
    std::string message;
    // The first row is empty, so args[0] must not be read for it.
    EXPECT_FALSE(ParseOptions(args, o, message)) << (args.empty() ? "" : args[0]);
    EXPECT_FALSE(message.empty());
  }
}

TEST(RenderOptions, OutputPatterns) {
  EXPECT_EQ(DefaultOutputPattern("/a/b/story.dvi"), "story-%d.png");
  EXPECT_EQ(DefaultOutputPattern("story"), "story-%d.png");
  // The default is itself a pattern, so a percent sign from the file name is doubled; for page 7
  // this one gives "100%-7.png".
  EXPECT_EQ(DefaultOutputPattern("dir/100%.dvi"), "100%%-%d.png");
  struct Case {
    const char* pattern;
    bool ok;
    bool has_page;
    const char* page7;
  } cases[] = {
      {"p-%d.png", true, true, "p-7.png"},
      {"p-%03d.png", true, true, "p-007.png"},
      {"100%%-%d.png", true, true, "100%-7.png"},
      {"one.png", true, false, "one.png"},
      {"%s.png", false, false, ""},
      {"%d-%d.png", false, false, ""},
      {"%n.png", false, false, ""},
      {"%99999d.png", false, false, ""},
      {"end%", false, false, ""},
      {"%ld.png", false, false, ""},
  };
  for (const Case& c : cases) {
    bool has_page = false;
    std::string message;
    EXPECT_EQ(CheckOutputPattern(c.pattern, has_page, message), c.ok) << c.pattern;
    // For a refused pattern only the refusal is checked; its has_page and page7 entries are
    // fillers.
    if (c.ok) {
      EXPECT_EQ(has_page, c.has_page) << c.pattern;
      EXPECT_EQ(OutputName(c.pattern, 7), c.page7);
    }
  }
}

}  // namespace
}  // namespace render
