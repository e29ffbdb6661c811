// What lumora-render reads and writes: only regular files of a sensible size as its inputs, never its
// own DVI file as an output, a picture that is whole or not there, and nothing but the pictures.
#include "dvi/testing/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>

#include "dvi/testing/small_disk.h"
#include "viewer/render/tests/peer_util.h"

extern char** environ;

namespace render::testing {
namespace {

namespace fs = std::filesystem;
using dvi::testing::ReadText;
using dvi::testing::WriteText;

std::set<std::string> Names(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// A run that ends with exit status 1 and exactly this message.
void ExpectRefused(const std::string& command, const std::string& message) {
  std::string err;
  EXPECT_EQ(RunCommand(command, nullptr, &err), 1);
  EXPECT_EQ(err, message + "\n");
}

TEST(LumoraRenderFiles, InputsThatAreNoRegularFilesAreRefusedWithTheReason) {
  const TempDir tmp("files_inputs");
  const std::string& dir = tmp.path();
  const std::string good = WriteIni(dir, IniAt(300));
  fs::copy_file(FixtureDvi("roman"), dir + "/roman.dvi");
  ASSERT_EQ(mkfifo((dir + "/fifo.dvi").c_str(), 0600), 0);
  // lumora.ini found in the folder the program starts in, but a FIFO that nothing writes.
  fs::create_directories(dir + "/fifoini");
  ASSERT_EQ(mkfifo((dir + "/fifoini/lumora.ini").c_str(), 0600), 0);
  // The PK file of roman.dvi's one font is /dev/zero.
  fs::create_directories(dir + "/zeropk/dpi300");
  fs::create_symlink("/dev/zero", dir + "/zeropk/dpi300/cmr10.pk");
  fs::create_directories(dir + "/pkini");
  WriteIni(dir + "/pkini", IniAt(300, "8.5 11", dir + "/zeropk/dpi$d"));
  // cmr10 drawn as a TrueType font whose TFM file is /dev/zero.
  fs::create_directories(dir + "/ttf");
  fs::create_directories(dir + "/zerotfm");
  WriteText(dir + "/ttf/cmr10.ttf", "marker");
  fs::create_symlink("/dev/zero", dir + "/zerotfm/cmr10.tfm");
  fs::create_directories(dir + "/tfmini");
  IniFields tfm = IniAt(300);
  tfm.ttfdir = dir + "/ttf";
  tfm.tfmdir = dir + "/zerotfm";
  WriteIni(dir + "/tfmini", tfm);

  const std::string out = " --output " + Quote(dir + "/x-%d.png") + " ";
  const std::string roman = Quote(dir + "/roman.dvi");
  struct Case {
    std::string what;
    std::string cwd;
    std::string args;
    std::string message;
  } cases[] = {
      {"DVI file /dev/zero", dir, "--ini " + Quote(good) + out + "/dev/zero",
       "Can't read /dev/zero: not a regular file"},
      {"DVI file a FIFO", dir, "--ini " + Quote(good) + out + "fifo.dvi",
       "Can't read fifo.dvi: not a regular file"},
      {"--ini /dev/zero", dir, "--ini /dev/zero" + out + roman, "Can't read /dev/zero: not a regular file"},
      {"lumora.ini a FIFO", dir + "/fifoini", out + roman, "Can't read lumora.ini: not a regular file"},
      {"PK file /dev/zero", dir + "/pkini", "--ini lumora.ini" + out + roman,
       "Open Error: pk/dpi300/cmr10.pk: not a regular file"},
      {"TFM file /dev/zero", dir + "/tfmini", "--ini lumora.ini" + out + roman,
       "Can't open TFM file tfm/cmr10.tfm: not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectRefused(LumoraRenderIn(c.cwd) + " " + c.args, c.message);
    EXPECT_FALSE(fs::exists(dir + "/x-1.png"));
  }
}

// A run and what it cost: exit status, wall-clock time and the child's peak resident memory.
struct Measured {
  int status = -1;
  double seconds = 0;
  long max_rss_kib = 0;
  std::string err;
};

Measured RunMeasured(const std::vector<std::string>& argv, const std::string& err_path) {
  Measured m;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return m;
  int raw = 0;
  rusage usage{};
  while (wait4(pid, &raw, 0, &usage) < 0) {
    if (errno != EINTR) return m;
  }
  m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  m.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  m.max_rss_kib = usage.ru_maxrss;
  m.err = ReadText(err_path);
  return m;
}

// A DVI file of 4 GiB (sparse, so it costs no disk) lies beyond the format's 32-bit offsets: it is
// refused from its size, without being read. Measured against a run on a tiny damaged file, which
// costs the program's start and nothing more.
TEST(LumoraRenderFiles, AHugeDviFileIsRefusedFromItsSizeAtOnce) {
  const TempDir tmp("files_huge");
  const std::string& dir = tmp.path();
  const std::string ini = WriteIni(dir, IniAt(300));
  WriteText(dir + "/tiny.dvi", "\367\002");
  { std::ofstream(dir + "/huge.dvi").put('\367'); }
  fs::resize_file(dir + "/huge.dvi", uint64_t{4} << 30);
  const std::string out = dir + "/x-%d.png";
  const Measured base =
      RunMeasured({LumoraRender(), "--ini", ini, "--output", out, dir + "/tiny.dvi"}, dir + "/err");
  const Measured huge =
      RunMeasured({LumoraRender(), "--ini", ini, "--output", out, dir + "/huge.dvi"}, dir + "/err");
  fs::remove(dir + "/huge.dvi");
  ASSERT_EQ(base.status, 1) << base.err;
  EXPECT_EQ(huge.status, 1);
  EXPECT_EQ(huge.err, "file too large\n");
  EXPECT_LT(huge.seconds, base.seconds + 1.0);
  EXPECT_LT(huge.max_rss_kib, base.max_rss_kib + 8 * 1024) << "KiB";
}

// Every page's name is checked before the first is written: the same path, a link of either kind or
// another spelling of it, for any page of the document.
TEST(LumoraRenderFiles, AnOutputThatIsTheDviFileIsRefusedBeforeAnythingIsWritten) {
  const TempDir tmp("files_same");
  const std::string& dir = tmp.path();
  const std::string ini = WriteIni(dir, IniAt(300));
  fs::copy_file(FixtureDvi("pages"), dir + "/doc-2.dvi");  // two pages
  fs::create_hard_link(dir + "/doc-2.dvi", dir + "/hard-1.dvi");
  fs::create_symlink("doc-2.dvi", dir + "/sym-1.dvi");
  const std::string original = ReadText(dir + "/doc-2.dvi");
  const std::set<std::string> before = Names(dir);
  const std::string base = fs::path(dir).filename().string();
  struct Case {
    std::string what;
    std::string pattern;
    std::string refused;  // the name of the page that is the DVI file
  } cases[] = {
      {"the same path, page 2", "doc-%d.dvi", "doc-2.dvi"},
      {"a hard link, page 1", "hard-%d.dvi", "hard-1.dvi"},
      {"a symbolic link, page 1", "sym-%d.dvi", "sym-1.dvi"},
      {"another spelling", "../" + base + "/doc-%d.dvi", "../" + base + "/doc-2.dvi"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectRefused(
        LumoraRenderIn(dir) + " --ini lumora.ini --output " + Quote(c.pattern) + " doc-2.dvi",
        "lumora-render: output file " + c.refused + " is the DVI file doc-2.dvi; choose another name");
    EXPECT_TRUE(ReadText(dir + "/doc-2.dvi") == original) << "the DVI file was written over";
    EXPECT_EQ(Names(dir), before);
  }
}

// A picture that cannot be written whole (a full disk, /dev/full) is a message and exit status 1, and a
// picture of that name from before stays as it was: the new one is written beside it and renamed into
// place only once complete.
TEST(LumoraRenderFiles, AWriteThatFailsLeavesTheOldPictureAndSaysWhy) {
  const TempDir tmp("files_full");
  const std::string& dir = tmp.path();
  const std::string ini = WriteIni(dir, IniAt(300));
  const std::string disk = dir + "/disk";
  const dvi::testing::SmallDisk tmpfs(disk, "64k");
  const std::string old_picture = "an older picture of page 1, shorter than the new one";
  struct Case {
    std::string what;
    std::string output;
    std::string existing;  // a picture written before, or empty
  };
  std::vector<Case> cases = {{"/dev/full", "/dev/full", ""}};
  if (tmpfs.mounted()) {
    WriteText(disk + "/p-1.png", old_picture);
    tmpfs.Fill();
    cases.push_back({"a full disk", disk + "/p-1.png", disk + "/p-1.png"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectRefused(LumoraRenderIn(dir) + " --ini lumora.ini --page 1 --output " + Quote(c.output) + " " +
                      Quote(FixtureDvi("roman")),
                  "lumora-render: cannot write " + c.output + ": No space left on device");
    if (!c.existing.empty()) {
      EXPECT_TRUE(ReadText(c.existing) == old_picture) << "the older picture was cut or replaced";
      EXPECT_EQ(Names(disk), (std::set<std::string>{"filler", "p-1.png"}));  // no half-written file left
    }
  }
  if (!tmpfs.mounted()) GTEST_SKIP() << "the full-disk case needs root to mount a tmpfs";
}

// Qt would make $TMPDIR/runtime-$USER when XDG_RUNTIME_DIR is unset or empty: lumora-render writes its
// pictures and nothing else, in the temporary folder, the output folder or the folder it runs in.
TEST(LumoraRenderFiles, NothingButThePicturesIsWritten) {
  struct Case {
    std::string what;
    std::string env;
  } cases[] = {
      {"XDG_RUNTIME_DIR unset", "env -u XDG_RUNTIME_DIR"},
      {"XDG_RUNTIME_DIR empty", "env XDG_RUNTIME_DIR="},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TempDir tmp("files_nothing_else");
    const std::string& dir = tmp.path();
    fs::create_directories(dir + "/run");
    fs::create_directories(dir + "/out");
    WriteIni(dir + "/run", IniAt(300));
    fs::copy_file(FixtureDvi("pages"), dir + "/run/pages.dvi");
    const std::set<std::string> before = Names(dir + "/run");
    std::string err;
    ASSERT_EQ(RunCommand("cd " + Quote(dir + "/run") + " && " + c.env + " TMPDIR=" + Quote(dir + "/out") +
                             " " + Quote(LumoraRender()) + " --ini lumora.ini --output " +
                             Quote(dir + "/out/p-%d.png") + " pages.dvi",
                         nullptr, &err),
              0)
        << err;
    EXPECT_EQ(err, "");
    EXPECT_EQ(Names(dir + "/out"), (std::set<std::string>{"p-1.png", "p-2.png"}));
    EXPECT_EQ(Names(dir + "/run"), before);
  }
}

// The h and w factors of an "ecmap" line are bounded to faces that can be drawn; a line outside the
// bound is refused and named, and the program does not start.
TEST(LumoraRenderFiles, EcmapFactorsBeyondWhatCanBeDrawnAreRefused) {
  struct Case {
    std::string line;
    bool refused;
  } cases[] = {
      {"ecmap cmr face h1000", true},     {"ecmap cmbx face b w1000", true},
      {"ecmap cmr face h0", true},        {"ecmap cmr face w-1", true},
      {"ecmap cmr face hnan", true},      {"ecmap cmr face h0.01", true},
      {"ecmap cmr face h10 w0.1", false}, {"ecmap cmbx face h1.1 w0.9", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const TempDir tmp("files_ecmap");
    const std::string& dir = tmp.path();
    IniFields f = IniAt(300);
    f.extra = c.line + "\n";
    WriteIni(dir, f);
    const std::string command = LumoraRenderIn(dir) + " --ini lumora.ini --output " +
                                Quote(dir + "/m-%d.png") + " " + Quote(FixtureDvi("markers"));
    if (c.refused) {
      ExpectRefused(command,
                    "lumora.ini: the line \"" + c.line +
                        "\" scales the Chinese face outside 0.1 to 10; give h and w factors in that range");
      EXPECT_FALSE(fs::exists(dir + "/m-1.png"));
    } else {
      std::string err;
      EXPECT_EQ(RunCommand(command, nullptr, &err), 0) << err;
      EXPECT_TRUE(fs::exists(dir + "/m-1.png"));
    }
  }
}

}  // namespace
}  // namespace render::testing
