// The tessaro program as a user runs it: messages and exit codes, the target's safety, and TeX-made
// sources whose targets dvitype reads from end to end.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>

#include "converter/tests/tfm_writer.h"
#include "converter/tfm.h"
#include "dvi/bytes.h"
#include "dvi/opcodes.h"
#include "dvi/testing/dvi_writer.h"
#include "dvi/testing/files.h"
#include "dvi/testing/fixtures.h"
#include "dvi/testing/item_places.h"
#include "dvi/testing/run.h"
#include "dvi/testing/small_disk.h"

extern char** environ;

namespace converter {
namespace {

namespace fs = std::filesystem;
using dvi::testing::DviWriter;
using dvi::testing::ItemPlaces;

const char kUsage[] = "  USAGE: Tessaro inifile sourcedvi targetdvi\n";

using dvi::testing::Fixture;
constexpr char kFixtureSet[] = "converter_fixtures";

using dvi::testing::Quote;
using dvi::testing::ReadText;
using dvi::testing::WriteText;

struct Result {
  int status = -1;
  std::string output;
};

Result Shell(const std::string& command) {
  Result r;
  r.output = dvi::testing::ShellOutput(command, &r.status);
  return r;
}

// Tessaro writes its messages to standard output only. A run that hangs (on a FIFO with no writer) is
// stopped and fails with status 124.
Result Tessaro(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"timeout", "60", std::string(BIG5_BIN_DIR) + "/tessaro"};
  argv.insert(argv.end(), args.begin(), args.end());
  const dvi::testing::Outcome o = dvi::testing::RunProgram(argv);
  std::cerr << o.err;
  return {o.status, o.out};
}

// A run of tessaro, with what it cost: its own peak resident size and the time until it ended.
struct Measured {
  Result result;
  long maxrss_kb = -1;
  std::chrono::steady_clock::duration time{};
};

Measured TessaroMeasured(const std::vector<std::string>& args) {
  Measured m;
  const dvi::testing::TempDir streams("tessaro-measured");
  const std::string out = streams.File("out");
  std::vector<std::string> argv{std::string(BIG5_BIN_DIR) + "/tessaro"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> c_args;
  for (std::string& a : argv) c_args.push_back(a.data());
  c_args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, c_args[0], &actions, nullptr, c_args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return m;
  int raw = 0;
  rusage usage{};
  if (wait4(pid, &raw, 0, &usage) != pid) return m;
  m.time = std::chrono::steady_clock::now() - start;
  m.maxrss_kb = usage.ru_maxrss;
  m.result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  m.result.output = ReadText(out);
  return m;
}

// The checksum the tests' TFM file of a subfont carries.
uint32_t SubfontChecksum(const std::string& face, int s) {
  return static_cast<uint32_t>(std::hash<std::string>{}(face)) ^ static_cast<uint32_t>(s * 0x10001);
}

class TessaroRun : public ::testing::Test {
 protected:
  void SetUp() override {
    ini_ = dir_ + "/tessaro.ini";
    WriteText(ini_, "tfmdir " + dir_ + "/\necmap cmbx heavy 655360\n");
  }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  void WriteSubfontTfms() {
    for (const char* face : {"mingrel", "heavy"}) {
      for (int s = 1; s <= 58; ++s) {
        char name[32];
        std::snprintf(name, sizeof name, "%s%02d.tfm", face, s);
        ASSERT_TRUE(testing::WriteTfm(Path(name), SubfontChecksum(face, s)));
      }
    }
  }

  // Files other than the ones named, left in the directory.
  std::vector<std::string> Strays(const std::vector<std::string>& known) const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_)) {
      const std::string n = e.path().filename().string();
      if (n.ends_with(".tfm") || n == "tessaro.ini") continue;
      if (std::find(known.begin(), known.end(), n) == known.end()) out.push_back(n);
    }
    return out;
  }

  const dvi::testing::TempDir temp_{"tessaro-test"};
  std::string dir_ = temp_.path();
  std::string ini_;
};

TEST_F(TessaroRun, WrongArgumentCountsPrintUsage) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {},
           {ini_},
           {ini_, Fixture(kFixtureSet, "markers.dvi")},
           {ini_, Fixture(kFixtureSet, "markers.dvi"), Path("t.dvi"), "x"}}) {
    const Result r = Tessaro(args);
    EXPECT_EQ(r.output, kUsage);
    EXPECT_EQ(r.status, 1);
  }
  EXPECT_TRUE(Strays({}).empty());
}

TEST_F(TessaroRun, MissingConfigurationIsNamedThenAnEmptyLine) {
  const Result r = Tessaro({Path("none.ini"), Fixture(kFixtureSet, "markers.dvi"), Path("t.dvi")});
  EXPECT_EQ(r.output, "Can't locate file " + Path("none.ini") + "\n\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(fs::exists(Path("t.dvi")));
}

std::vector<uint8_t> SmallSource(std::function<void(DviWriter&)> tweak = nullptr,
                                 DviWriter::Finish finish = DviWriter::Finish{}) {
  DviWriter w;
  if (tweak) tweak(w);
  for (int page = 0; page < 2; ++page) {
    w.BeginPage();
    w.Font(0);
    w.Marker(0xA4, 0x40);
    w.EndPage();
  }
  w.PostFont({0, 0, 655360, 655360, "", "cmr10"});
  return w.Bytes(finish);
}

TEST_F(TessaroRun, FailedChecksPrintOneMessageAndLeaveTheTarget) {
  DviWriter::Finish bad_id;
  bad_id.id = 3;
  DviWriter::Finish long_count;
  long_count.pagecount = 3;
  struct Case {
    std::vector<uint8_t> bytes;
    const char* message;
  };
  const std::vector<Case> cases = {
      {SmallSource(nullptr, bad_id), "ID error"},
      {SmallSource([](DviWriter& w) { w.pre_id = 3; }), "ID not match"},
      {SmallSource([](DviWriter& w) { w.comment = ""; }, long_count), "prevloc error"},
      {std::vector<uint8_t>(8, 223), "ID error"},
  };
  for (const Case& k : cases) {
    ASSERT_TRUE(dvi::testing::WriteFile(Path("s.dvi"), k.bytes));
    WriteText(Path("t.dvi"), "previous target");
    const Result r = Tessaro({ini_, Path("s.dvi"), Path("t.dvi")});
    EXPECT_EQ(r.output, std::string(k.message) + "\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(ReadText(Path("t.dvi")), "previous target");
  }
  const Result missing = Tessaro({ini_, Path("none.dvi"), Path("u.dvi")});
  EXPECT_EQ(missing.output, "file open error\n");
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(Strays({"s.dvi", "t.dvi"}), std::vector<std::string>{});
}

TEST_F(TessaroRun, TargetThatIsTheSourceIsRefused) {
  const std::string source = ReadText(Fixture(kFixtureSet, "markers.dvi"));
  WriteText(Path("s.dvi"), source);
  ASSERT_EQ(link(Path("s.dvi").c_str(), Path("hard.dvi").c_str()), 0);
  ASSERT_EQ(symlink("s.dvi", Path("soft.dvi").c_str()), 0);
  for (const std::string& target : {Path("s.dvi"), dir_ + "/./s.dvi", Path("hard.dvi"), Path("soft.dvi")}) {
    const Result r = Tessaro({ini_, Path("s.dvi"), target});
    EXPECT_EQ(r.output, "Target file " + target + " is the source file; choose another name\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(ReadText(Path("s.dvi")), source);
  }
}

TEST_F(TessaroRun, SourceWithoutMarkersComesOutIdentical) {
  const Result r = Tessaro({ini_, Fixture(kFixtureSet, "knuthstory.dvi"), Path("t.dvi")});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output,
            "fontname= cmsl10 atsize=655360 designsize=655360\n"
            "fontname= cmbx10 atsize=655360 designsize=655360\n"
            "fontname= cmr10 atsize=655360 designsize=655360\n");
  EXPECT_EQ(ReadText(Path("t.dvi")), ReadText(Fixture(kFixtureSet, "knuthstory.dvi")));
}

TEST_F(TessaroRun, TargetReplacedOnlyWhenThePassCompletes) {
  // A source that passes the check but whose last page runs into the postamble.
  DviWriter w;
  w.BeginPage();
  w.Font(0);
  w.Marker(0xA4, 0x40);
  w.Raw({dvi::xxx1, 40});
  w.PostFont({0, 0, 655360, 655360, "", "cmr10"});
  ASSERT_TRUE(dvi::testing::WriteFile(Path("bad.dvi"), w.Bytes()));
  WriteText(Path("t.dvi"), "previous target");
  chmod(Path("t.dvi").c_str(), 0640);

  const Result bad = Tessaro({ini_, Path("bad.dvi"), Path("t.dvi")});
  EXPECT_EQ(bad.status, 1);
  EXPECT_TRUE(bad.output.ends_with(" not written\n")) << bad.output;
  EXPECT_EQ(ReadText(Path("t.dvi")), "previous target");

  const Result good = Tessaro({ini_, Fixture(kFixtureSet, "markers.dvi"), Path("t.dvi")});
  EXPECT_EQ(good.status, 0) << good.output;
  EXPECT_EQ(ReadText(Path("t.dvi")).substr(0, 1), "\xF7");
  struct stat st {};
  ASSERT_EQ(stat(Path("t.dvi").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);  // the existing target's mode is kept
  EXPECT_EQ(Strays({"bad.dvi", "t.dvi"}), std::vector<std::string>{});
}

TEST_F(TessaroRun, ThreadCountComesFirst) {
  const std::string usage = "  USAGE: Tessaro inifile sourcedvi targetdvi\n";
  const std::string bad = ": --jobs takes a whole number from 1 to 1024\n";
  struct {
    std::vector<std::string> args;
    int status;
    std::string output;
  } cases[] = {
      {{"--jobs", "8", ini_, Fixture(kFixtureSet, "knuthstory.dvi")}, 1, usage},
      {{"--jobs", ini_, Fixture(kFixtureSet, "knuthstory.dvi"), Path("t.dvi")}, 1, usage},
      {{"--jobs", "0", ini_, Fixture(kFixtureSet, "knuthstory.dvi"), Path("t.dvi")},
       1,
       "Bad thread count 0" + bad},
      {{"--jobs", "two", ini_, Fixture(kFixtureSet, "knuthstory.dvi"), Path("t.dvi")},
       1,
       "Bad thread count two" + bad},
      {{"--jobs", "2000", ini_, Fixture(kFixtureSet, "knuthstory.dvi"), Path("t.dvi")},
       1,
       "Bad thread count 2000" + bad},
      // Three arguments are the three names: a configuration file called --jobs is looked for.
      {{"--jobs", Fixture(kFixtureSet, "knuthstory.dvi"), Path("t.dvi")}, 1, "Can't locate file --jobs\n\n"},
      // --exact-widths takes its folders first, and either option may come first; a bad count still
      // counts after the other option.
      {{"--exact-widths", ini_, Fixture(kFixtureSet, "knuthstory.dvi"), Path("t.dvi")}, 1, usage},
      {{"--exact-widths", "/x", "--jobs", "0", ini_, Fixture(kFixtureSet, "knuthstory.dvi"), Path("t.dvi")},
       1,
       "Bad thread count 0" + bad},
      {{"--exact-widths", "/x", "--jobs", ini_, Fixture(kFixtureSet, "knuthstory.dvi"), Path("t.dvi")},
       1,
       usage},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[1]);
    const Result r = Tessaro(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.output, c.output);
    EXPECT_FALSE(std::filesystem::exists(Path("t.dvi")));
  }
  const Result r = Tessaro({"--jobs", "3", ini_, Fixture(kFixtureSet, "knuthstory.dvi"), Path("t.dvi")});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(ReadText(Path("t.dvi")), ReadText(Fixture(kFixtureSet, "knuthstory.dvi")));
  // A source without markers comes out as it is with exact widths too.
  const Result exact =
      Tessaro({"--exact-widths", "/x", ini_, Fixture(kFixtureSet, "knuthstory.dvi"), Path("e.dvi")});
  EXPECT_EQ(exact.status, 0) << exact.output;
  EXPECT_EQ(ReadText(Path("e.dvi")), ReadText(Fixture(kFixtureSet, "knuthstory.dvi")));
}

// A disk that fills while the threads are still rewriting later ranges: the run names the target, and
// neither the old target nor the part written stays behind as the new one.
TEST_F(TessaroRun, AFullDiskInTheMiddleLeavesTheOldTarget) {
  const std::string small = Path("small");
  const dvi::testing::SmallDisk disk(small, "256k");
  if (!disk.mounted()) GTEST_SKIP() << "mounting a small tmpfs needs root";
  for (const char* jobs : {"1", "8"}) {
    SCOPED_TRACE(std::string("--jobs ") + jobs);
    WriteText(small + "/t.dvi", "previous target");
    const Result r = Tessaro({"--jobs", jobs, ini_, Fixture(kFixtureSet, "pages.dvi"), small + "/t.dvi"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.output.ends_with("Can't write file " + small + "/t.dvi\n")) << r.output;
    EXPECT_EQ(ReadText(small + "/t.dvi"), "previous target");
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(small)) left.push_back(e.path().filename());
    EXPECT_EQ(left, std::vector<std::string>{"t.dvi"});
  }
}

TEST_F(TessaroRun, SourcesCutShortAreRefused) {
  const std::string whole = ReadText(Fixture(kFixtureSet, "markers.dvi"));
  // Every cut that takes more than the trailing 223 bytes: one message, exit code 1, no target.
  for (size_t size = 0; size + 8 < whole.size(); size += 53) {
    WriteText(Path("cut.dvi"), whole.substr(0, size));
    const Result r = Tessaro({ini_, Path("cut.dvi"), Path("t.dvi")});
    EXPECT_EQ(r.status, 1) << size;
    EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << size << ": " << r.output;
    EXPECT_FALSE(fs::exists(Path("t.dvi"))) << size;
  }
  EXPECT_EQ(Strays({"cut.dvi"}), std::vector<std::string>{});
}

// Names that are no file to read whole, and files too large for a configuration: each is named with
// the reason, before anything is read. /dev/zero once took all memory and ended in an abort.
TEST_F(TessaroRun, ConfigurationThatIsNoBoundedRegularFileIsRefused) {
  ASSERT_EQ(mkfifo(Path("fifo.ini").c_str(), 0600), 0);
  fs::create_directory(Path("inidir"));
  WriteText(Path("big.ini"), "tfmdir " + dir_ + "/\n");
  ASSERT_EQ(truncate(Path("big.ini").c_str(), (1 << 20) + 1), 0);
  struct Case {
    const char* what;
    std::string ini;
    std::string output;
  };
  const std::vector<Case> cases = {
      {"endless device", "/dev/zero", "Can't read file /dev/zero: not a regular file\n"},
      {"FIFO with no writer", Path("fifo.ini"),
       "Can't read file " + Path("fifo.ini") + ": a pipe with no writer\n"},
      {"folder", Path("inidir"), "Can't read file " + Path("inidir") + ": Is a directory\n"},
      {"over 1 MiB", Path("big.ini"),
       "Can't read file " + Path("big.ini") + ": file too large (more than 1048576 bytes)\n"},
      // A name that leads nowhere is still a file that cannot be located.
      {"file on the way", ini_ + "/x.ini", "Can't locate file " + ini_ + "/x.ini\n\n"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const Result r = Tessaro({k.ini, Fixture(kFixtureSet, "markers.dvi"), Path("t.dvi")});
    EXPECT_EQ(r.output, k.output);
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(fs::exists(Path("t.dvi")));
  }
  EXPECT_EQ(Strays({"fifo.ini", "inidir", "big.ini"}), std::vector<std::string>{});
}

// A configuration named on the command line may be a pipe (process substitution, /dev/stdin): it is
// read to its end, within the same bound as a file, and converts as the file would.
TEST_F(TessaroRun, ConfigurationThroughAPipeIsReadWithinTheBound) {
  WriteSubfontTfms();
  const std::string tessaro = Quote(std::string(BIG5_BIN_DIR) + "/tessaro");
  const std::string dvi = Quote(Fixture(kFixtureSet, "markers.dvi"));
  const Result file = Tessaro({ini_, Fixture(kFixtureSet, "markers.dvi"), Path("file.dvi")});
  ASSERT_EQ(file.status, 0) << file.output;
  struct Case {
    const char* what;
    std::string command;  // bash; the target is $T
    int status;
    std::string output;  // empty: the file's
  };
  const Case cases[] = {
      {"process substitution", tessaro + " <(cat " + Quote(ini_) + ") " + dvi + " \"$T\"", 0, ""},
      {"standard input", "cat " + Quote(ini_) + " | " + tessaro + " /dev/stdin " + dvi + " \"$T\"", 0, ""},
      {"slow writer", tessaro + " <(sleep 1; cat " + Quote(ini_) + ") " + dvi + " \"$T\"", 0, ""},
      {"endless pipe", tessaro + " <(yes 'ecmap cmr mingrel 655360') " + dvi + " \"$T\"", 1,
       "file too large (more than 1048576 bytes)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(Path("pipe.dvi"));
    const Result r = Shell("T=" + Quote(Path("pipe.dvi")) + " timeout 60 bash -c " + Quote(c.command));
    EXPECT_EQ(r.status, c.status);
    if (c.output.empty()) {
      EXPECT_EQ(r.output, file.output);
      EXPECT_EQ(ReadText(Path("pipe.dvi")), ReadText(Path("file.dvi")));
    } else {
      EXPECT_TRUE(r.output.ends_with(c.output)) << r.output;
      EXPECT_FALSE(fs::exists(Path("pipe.dvi")));
    }
  }
}

TEST_F(TessaroRun, SourceThatIsNoRegularFileIsRefused) {
  ASSERT_EQ(mkfifo(Path("fifo.dvi").c_str(), 0600), 0);
  for (const std::string& source : {std::string("/dev/zero"), Path("fifo.dvi"), dir_}) {
    SCOPED_TRACE(source);
    const Result r = Tessaro({ini_, source, Path("t.dvi")});
    EXPECT_EQ(r.output, "file open error\n");  // a FIFO without a writer once hung here
    EXPECT_EQ(r.status, 1);
  }
  EXPECT_EQ(Strays({"fifo.dvi"}), std::vector<std::string>{});
}

// DVI offsets are 32-bit. Sparse files of 2 GiB and more are refused from their size: within a second
// and a few megabytes more than a run that refuses a file of 8 bytes, where mapping them cost the
// whole size in memory first.
TEST_F(TessaroRun, SourceOf2GiBOrMoreIsRefusedWithoutLoadingIt) {
  WriteText(Path("small.dvi"), std::string(8, '\xDF'));
  const Measured small = TessaroMeasured({ini_, Path("small.dvi"), Path("t.dvi")});
  ASSERT_EQ(small.result.output, "ID error\n");
  struct Case {
    const char* what;
    int64_t size;
  } cases[] = {{"2 GiB", int64_t{1} << 31}, {"4 GiB", int64_t{4} << 30}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    WriteText(Path("huge.dvi"), "");
    ASSERT_EQ(truncate(Path("huge.dvi").c_str(), k.size), 0);
    const Measured m = TessaroMeasured({ini_, Path("huge.dvi"), Path("t.dvi")});
    EXPECT_EQ(m.result.output, "file too large\n");
    EXPECT_EQ(m.result.status, 1);
    EXPECT_LT(m.time, std::chrono::seconds(1));
    EXPECT_LT(m.maxrss_kb, small.maxrss_kb + 4 * 1024);
    EXPECT_FALSE(fs::exists(Path("t.dvi")));
  }
}

// The node of a character device: the test's own when it may make one (as root a fault would otherwise
// replace the system's /dev/null), else the system's, which a user cannot replace.
std::string DeviceNode(const std::string& own, const char* system, unsigned minor) {
  if (geteuid() == 0 && mknod(own.c_str(), S_IFCHR | 0666, makedev(1, minor)) == 0) return own;
  return system;
}

// A device target is written as it is and stays a device; a folder is refused. Nothing is left beside
// them.
TEST_F(TessaroRun, TargetThatIsADeviceIsWrittenInPlace) {
  fs::create_directory(Path("folder"));
  struct Case {
    const char* what;
    std::string target;
    int status;
    std::string last_line;  // "" for none after the font lines
  };
  const std::string null = DeviceNode(Path("null"), "/dev/null", 3);
  const std::string full = DeviceNode(Path("full"), "/dev/full", 7);
  const std::vector<Case> cases = {
      {"sink", null, 0, ""},
      {"full device", full, 1, "Can't write file " + full + "\n"},
      {"folder", Path("folder"), 1, "Can't create file " + Path("folder") + "\n"},
  };
  const std::string fonts =
      "fontname= cmsl10 atsize=655360 designsize=655360\n"
      "fontname= cmbx10 atsize=655360 designsize=655360\n"
      "fontname= cmr10 atsize=655360 designsize=655360\n";
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    struct stat before {};
    ASSERT_EQ(stat(k.target.c_str(), &before), 0);
    const Result r = Tessaro({ini_, Fixture(kFixtureSet, "knuthstory.dvi"), k.target});
    EXPECT_EQ(r.output, fonts + k.last_line);
    EXPECT_EQ(r.status, k.status);
    struct stat after {};
    ASSERT_EQ(stat(k.target.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_rdev, before.st_rdev);
  }
  EXPECT_TRUE(fs::is_empty(Path("folder")));
  EXPECT_EQ(Strays({"null", "full", "folder"}), std::vector<std::string>{});
}

// A FIFO target takes the same bytes as a file would and is still there for the next writer.
TEST_F(TessaroRun, TargetThatIsAFifoIsWrittenInPlace) {
  ASSERT_EQ(Tessaro({ini_, Fixture(kFixtureSet, "markers.dvi"), Path("t.dvi")}).status, 0);
  ASSERT_EQ(mkfifo(Path("pipe").c_str(), 0600), 0);
  const Result r = Shell("timeout 60 cat " + Quote(Path("pipe")) + " > " + Quote(Path("got")) +
                         " & timeout 60 " + Quote(std::string(BIG5_BIN_DIR) + "/tessaro") + " " +
                         Quote(ini_) + " " + Quote(Fixture(kFixtureSet, "markers.dvi")) + " " +
                         Quote(Path("pipe")) + " > /dev/null; s=$?; wait; exit $s");
  EXPECT_EQ(r.status, 0);
  const std::string got = ReadText(Path("got")), want = ReadText(Path("t.dvi"));
  EXPECT_EQ(got.size(), want.size());
  EXPECT_TRUE(got == want);
  EXPECT_TRUE(fs::is_fifo(Path("pipe")));
  EXPECT_EQ(Strays({"t.dvi", "pipe", "got"}), std::vector<std::string>{});
}

// Opcodes 250 to 255 in a page are no command: once copied into a target that dvitype refused, now a
// command error at their byte, and no target.
TEST_F(TessaroRun, UndefinedOpcodeInAPageLeavesNoTarget) {
  DviWriter w;
  w.BeginPage();
  w.Font(0);
  w.Marker(0xA4, 0x40);
  w.EndPage();
  w.BeginPage();
  w.Font(0);
  w.SetChar('a');
  w.Byte(250);
  w.SetChar('b');
  w.EndPage();
  w.PostFont({0, 0, 655360, 655360, "", "cmr10"});
  ASSERT_TRUE(dvi::testing::WriteFile(Path("s.dvi"), w.Bytes()));
  const std::string error =
      "\ncommand error at byte " + std::to_string(w.bops()[1] + 47) + "; " + Path("t.dvi") + " not written\n";
  struct Case {
    const char* what;
    std::optional<std::string> target;  // the target before the run; unset: none
  } cases[] = {{"no target yet", std::nullopt}, {"existing target", "previous target"}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    if (k.target) WriteText(Path("t.dvi"), *k.target);
    const Result r = Tessaro({ini_, Path("s.dvi"), Path("t.dvi")});
    EXPECT_TRUE(r.output.ends_with(error)) << r.output;
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(fs::exists(Path("t.dvi")), k.target.has_value());
    EXPECT_EQ(ReadText(Path("t.dvi")), k.target.value_or(""));
    EXPECT_EQ(Strays({"s.dvi", "t.dvi"}), std::vector<std::string>{});
  }
}

TEST_F(TessaroRun, TargetThatIsALinkIsWrittenWhereItPoints) {
  fs::create_directory(Path("elsewhere"));
  WriteText(Path("elsewhere/t.dvi"), "previous target");
  ASSERT_EQ(symlink("elsewhere/t.dvi", Path("link.dvi").c_str()), 0);
  EXPECT_EQ(Tessaro({ini_, Fixture(kFixtureSet, "knuthstory.dvi"), Path("link.dvi")}).status, 0);
  EXPECT_TRUE(fs::is_symlink(Path("link.dvi")));
  EXPECT_EQ(ReadText(Path("elsewhere/t.dvi")), ReadText(Fixture(kFixtureSet, "knuthstory.dvi")));
}

TEST_F(TessaroRun, TargetThatCannotBeCreatedIsAnError) {
  const std::string target = Path("no/such/dir/t.dvi");
  const Result r = Tessaro({ini_, Fixture(kFixtureSet, "markers.dvi"), target});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.output.ends_with("Can't create file " + target + "\n")) << r.output;
}

TEST_F(TessaroRun, LongPaths) {
  // A target name near the file system's limit still gets its temporary file beside it.
  const std::string longname = Path(std::string(250, 'n') + ".dvi");
  EXPECT_EQ(Tessaro({ini_, Fixture(kFixtureSet, "knuthstory.dvi"), longname}).status, 0);
  EXPECT_EQ(ReadText(longname), ReadText(Fixture(kFixtureSet, "knuthstory.dvi")));
  // Paths beyond every limit fail with a message.
  const std::string deep = dir_ + "/" + std::string(5000, 'd') + ".dvi";
  EXPECT_EQ(Tessaro({ini_, deep, Path("t.dvi")}).output, "file open error\n");
  const Result r = Tessaro({ini_, Fixture(kFixtureSet, "knuthstory.dvi"), deep});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.output.ends_with("Can't create file " + deep + "\n"));
  WriteText(Path("long.ini"), "tfmdir " + std::string(200, 'x') + "/\n");
  const Result tfm = Tessaro({Path("long.ini"), Fixture(kFixtureSet, "markers.dvi"), Path("t.dvi")});
  EXPECT_EQ(tfm.status, 0);
}

struct TexCase {
  const char* dvi;
  int subfonts;
  int specials;                         // left in the target: those that are no markers
  std::vector<std::string> in_listing;  // lines dvitype must show for the target
};

void PrintTo(const TexCase& c, std::ostream* os) { *os << c.dvi; }

class TexMade : public TessaroRun, public ::testing::WithParamInterface<TexCase> {};

TEST_P(TexMade, TargetsPassDvitypeFromEndToEnd) {
  const TexCase& k = GetParam();
  WriteSubfontTfms();
  const std::string source = Fixture(kFixtureSet, k.dvi);
  const std::string target = Path("t.dvi");
  const Result r = Tessaro({ini_, source, target});
  ASSERT_EQ(r.status, 0) << r.output;

  // One font line per source font, then one TFM line per subfont, each found.
  const std::string tfmfonts = "TFMFONTS=" + Quote(dir_ + ":") + " ";
  const Result before = Shell(tfmfonts + "dvitype " + Quote(source) + " 2>&1");
  std::smatch m;
  const std::regex font_line(R"(Font (-?\d+): (\S+)(?: scaled \d+)?---loaded at size (\d+) DVI units)");
  std::string expected_fonts;
  // The postamble's font lines, in its order (a regex over a long listing is slow, so only over them).
  const std::string postamble =
      before.output.substr(std::min(before.output.find("Postamble"), before.output.size()));
  for (auto it = std::sregex_iterator(postamble.begin(), postamble.end(), font_line);
       it != std::sregex_iterator(); ++it) {
    expected_fonts += "fontname= " + (*it)[2].str() + " atsize=" + (*it)[3].str();
  }
  std::string got_fonts;
  std::istringstream lines(r.output);
  std::string line;
  int found = 0;
  while (std::getline(lines, line)) {
    if (line.starts_with("fontname=")) got_fonts += line.substr(0, line.find(" designsize"));
    if (line.starts_with("TFM file " + dir_ + "/") && line.ends_with(".tfm is found")) ++found;
  }
  EXPECT_EQ(got_fonts, expected_fonts);
  EXPECT_EQ(found, k.subfonts) << r.output;

  const Result after = Shell(tfmfonts + "dvitype " + Quote(target) + " 2>&1");
  EXPECT_EQ(after.status, 0);
  for (const char* bad : {"!", "error", "beware", "invalid"}) {
    EXPECT_EQ(after.output.find(bad), std::string::npos) << bad << " in\n" << after.output;
  }
  ASSERT_TRUE(std::regex_search(after.output, m, std::regex(R"(totalpages=(\d+))")));
  EXPECT_EQ(std::regex_search(before.output, m, std::regex("totalpages=" + m[1].str())), true);
  for (const std::string& s : k.in_listing) {
    EXPECT_NE(after.output.find(s), std::string::npos) << s;
  }
  // One thread and eight write the same target with the same messages.
  const std::string target_bytes = ReadText(target);
  for (const char* jobs : {"1", "8"}) {
    SCOPED_TRACE(std::string("--jobs ") + jobs);
    const Result again = Tessaro({"--jobs", jobs, ini_, source, Path("j.dvi")});
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(again.output, r.output);
    EXPECT_TRUE(ReadText(Path("j.dvi")) == target_bytes);
  }
  // The subfonts' definitions came with the checksums of their TFM files: dvitype would have said
  // "beware" otherwise. Every marker's special is gone.
  int specials = 0;
  for (size_t at = after.output.find("xxx '"); at != std::string::npos;
       at = after.output.find("xxx '", at + 1))
    ++specials;
  EXPECT_EQ(specials, k.specials);
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, TexMade,
    ::testing::Values(
        // Subfonts 1 to 40 of mingrel at 10 pt, 41 to 55 of heavy (bold), 1 to 7 of mingrel at 12 pt.
        TexCase{"markers.dvi",
                40 + 15 + 7,
                3,
                {"xxx 'not a marker'", "xxx 'abc'", "xxx 'ab'", "setchar77", "Font 51: mingrel01",
                 "Font 52: mingrel02", "fntdef1 51: mingrel01", "Font 91: heavy41",
                 "Font 50: cmr10 scaled 1200", "Font 23: cmbx10"}},
        // Subfonts 1 and 2 at 10 pt and at 15 pt.
        TexCase{"font63.dvi",
                4,
                0,
                {"Font 63: cmr10 scaled 1500", "fntdef1 64: mingrel01", "fnt1 64", "fnt1 65",
                 "Font 67: mingrel02"}},
        // 156 pages, more than a megabyte: the threads take them in ranges. Subfonts 1 to 10 of mingrel
        // and 1 to 3 of heavy from the first page, 11 to 30 from page 100 on.
        TexCase{
            "pages.dvi",
            33,
            0,
            {"fntdef1 24: mingrel01", "fntdef1 34: heavy01", "fntdef1 37: mingrel11", "Font 56: mingrel30"}}),
    [](const auto& p) { return std::string(p.param.dvi).substr(0, std::string(p.param.dvi).find('.')); });

// A line of plain TeX with Chinese in cmr10, cmr12, cmr8, cmr10 at 12pt, bold and beside mathematics,
// justified to 180pt: the subfonts' TFM files make every character half an em wide, far from any M.
TEST_F(TessaroRun, ExactWidthsPutEveryCharacterWhereTexPutIt) {
  WriteSubfontTfms();
  const Result cmr10 = Shell("kpsewhich cmr10.tfm");
  ASSERT_EQ(cmr10.status, 0);
  const std::string texfonts = fs::path(cmr10.output.substr(0, cmr10.output.find('\n'))).parent_path();
  WriteText(Path("exact.ini"), "tfmdir " + dir_ + "/\necmap cmbx heavy 655360\n");
  const std::string tfmfonts = "TFMFONTS=" + Quote(dir_ + ":") + " ";
  constexpr int64_t kHsize = 180 * 65536;

  const std::string source = Fixture(kFixtureSet, "mixed.dvi");
  const Result marked = Shell(tfmfonts + "dvitype " + Quote(source));
  ASSERT_EQ(marked.status, 0);
  const std::vector<int64_t> want = ItemPlaces(marked.output);
  ASSERT_GT(want.size(), 300u);
  ASSERT_LE(*std::max_element(want.begin(), want.end()), kHsize);

  const Result r =
      Tessaro({"--exact-widths", "/nowhere:" + texfonts, Path("exact.ini"), source, Path("exact.dvi")});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output.find("not found"), std::string::npos) << r.output;
  const Result exact = Shell(tfmfonts + "dvitype " + Quote(Path("exact.dvi")));
  ASSERT_EQ(exact.status, 0) << exact.output;
  EXPECT_EQ(exact.output.find("xxx '"), std::string::npos);
  const std::vector<int64_t> got = ItemPlaces(exact.output);
  EXPECT_EQ(got, want);
  EXPECT_LE(*std::max_element(got.begin(), got.end()), kHsize);

  // Without the option the characters keep their TFM width, and the lines end elsewhere; with it, but
  // without the text fonts' TFM files, each font is named and its characters keep theirs.
  ASSERT_EQ(Tessaro({Path("exact.ini"), source, Path("plain.dvi")}).status, 0);
  EXPECT_NE(ItemPlaces(Shell(tfmfonts + "dvitype " + Quote(Path("plain.dvi"))).output), want);
  const Result blind = Tessaro({"--exact-widths", dir_, ini_, source, Path("blind.dvi")});
  ASSERT_EQ(blind.status, 0);
  for (const char* font : {"cmr10", "cmr12", "cmr8", "cmbx10", "cmmi10"})
    EXPECT_NE(blind.output.find(std::string("TFM file ") + font + ".tfm not found"), std::string::npos)
        << font;
  EXPECT_TRUE(ReadText(Path("blind.dvi")) == ReadText(Path("plain.dvi")));
}

// 156 pages, rewritten in ranges on eight threads: the same target as on one, every character in place.
TEST_F(TessaroRun, ExactWidthsOnThreadsWriteTheOneThreadTarget) {
  WriteSubfontTfms();
  const Result cmr10 = Shell("kpsewhich cmr10.tfm");
  ASSERT_EQ(cmr10.status, 0);
  const std::string texfonts = fs::path(cmr10.output.substr(0, cmr10.output.find('\n'))).parent_path();
  WriteText(Path("exact.ini"), "tfmdir " + dir_ + "/\necmap cmbx heavy 655360\n");
  const std::string source = Fixture(kFixtureSet, "pages.dvi");
  ASSERT_EQ(
      Tessaro({"--jobs", "1", "--exact-widths", texfonts, Path("exact.ini"), source, Path("one.dvi")}).status,
      0);
  ASSERT_EQ(
      Tessaro({"--exact-widths", texfonts + "/", "--jobs", "8", Path("exact.ini"), source, Path("eight.dvi")})
          .status,
      0);
  EXPECT_TRUE(ReadText(Path("one.dvi")) == ReadText(Path("eight.dvi")));
  const std::string tfmfonts = "TFMFONTS=" + Quote(dir_ + ":") + " ";
  EXPECT_EQ(ItemPlaces(Shell(tfmfonts + "dvitype " + Quote(Path("eight.dvi"))).output),
            ItemPlaces(Shell(tfmfonts + "dvitype " + Quote(source)).output));
}

TEST(Getchecksum, ReadsTheHeaderWordOrGivesZero) {
  const dvi::testing::TempDir temp("tessaro-tfm");
  const char* name = temp.path().c_str();
  const std::string dir = std::string(name) + "/";
  ASSERT_TRUE(testing::WriteTfm(dir + "kai07.tfm", 0x89ABCDEF));
  WriteText(dir + "short01.tfm", "tiny");
  struct Case {
    std::string tfmdir, font;
    uint32_t checksum;
    std::string line;
  };
  const std::vector<Case> cases = {
      {dir, "kai07", 0x89ABCDEF, "TFM file " + dir + "kai07.tfm is found\n"},
      {dir, "kai08", 0, "TFM file " + dir + "kai08.tfm not found\n"},
      {dir, "short01", 0, "TFM file " + dir + "short01.tfm is found\n"},
      // No separator is put in: a tfmdir without one names other files.
      {std::string(name), "kai07", 0, "TFM file " + std::string(name) + "kai07.tfm not found\n"},
  };
  for (const Case& k : cases) {
    std::ostringstream out;
    EXPECT_EQ(getchecksum(k.tfmdir, k.font, out), k.checksum) << k.font;
    EXPECT_EQ(out.str(), k.line);
  }
}

}  // namespace
}  // namespace converter
