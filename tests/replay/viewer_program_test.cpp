// The KevaroDemo program: its start without a file, and the headless
// renderer, which draws exactly what the dialog draws.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/process.h"
#include "replay_test_support.h"
#include "test_support/temp_dir.h"

namespace kvq::replay::test {
namespace {

namespace fs = std::filesystem;

// Milliseconds allowed for one run of the program. The tests then require kExited before they look
// at the exit code.
constexpr int kTimeoutMs = 60000;

// Puts the program path, fixed at build time, in front of the arguments and sets KVQ_UI=headless
// for the run.
plat::ProcessResult RunViewer(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {KVQ_VIEWER_PROGRAM};
  argv.insert(argv.end(), args.begin(), args.end());
  return plat::RunProcess(argv, {"KVQ_UI=headless"}, kTimeoutMs);
}

// Runs in `dir` as its working folder.
class InFolder {
 public:
  // The old folder is saved in the initializer, before the body switches. The working folder
  // belongs to the whole process, so child processes started meanwhile inherit it.
  explicit InFolder(const fs::path& dir) : before_(fs::current_path()) { fs::current_path(dir); }
  ~InFolder() { fs::current_path(before_); }

 private:
  fs::path before_;
};

TEST(ViewerProgramTest, WithoutAFileItEndsAtOnceLeavingAnEmptyLog) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, std::vector<std::string>{"/no/such/file.xml", "second.xml"}}) {
    // A new folder for each round keeps the first round's log from satisfying the second. The
    // InFolder is declared after it and so is destroyed first, which leaves the folder before the
    // TempDir goes.
    testsupport::TempDir dir;
    InFolder in(dir.path());
    const plat::ProcessResult r = RunViewer(args);
    ASSERT_EQ(r.status, plat::ProcessResult::Status::kExited);
    EXPECT_EQ(r.exit_code, 0);
    // Checked first because file_size throws when the file does not exist.
    ASSERT_TRUE(fs::exists(dir.path() / "KevaroDemo1.log"));
    EXPECT_EQ(fs::file_size(dir.path() / "KevaroDemo1.log"), 0u);
  }
}

TEST(ViewerProgramTest, WithAFileButNoDisplayItSaysSoInsteadOfWaitingForever) {
  testsupport::TempDir dir;
  InFolder in(dir.path());
  // The temporary stream is destroyed at the end of this statement, so the file is flushed and
  // closed before the program starts.
  std::ofstream(dir.File("sig.xml"), std::ios::binary) << SimulatorXml();
  const plat::ProcessResult r = RunViewer({dir.File("sig.xml")});
  ASSERT_EQ(r.status, plat::ProcessResult::Status::kExited);
  EXPECT_EQ(r.exit_code, 1);
}

TEST(ViewerProgramTest, RendersTheSignatureTheDialogDraws) {
  testsupport::TempDir dir;
  const std::string xml = SimulatorXml(11);
  std::ofstream(dir.File("sig.xml"), std::ios::binary) << xml;
  const plat::ProcessResult r = RunViewer({"--render", dir.File("sig.png"), dir.File("sig.xml")});
  ASSERT_EQ(r.status, plat::ProcessResult::Status::kExited);
  ASSERT_EQ(r.exit_code, 0);
  const Picture png = LoadPng(dir.File("sig.png"));
  // The reference picture is drawn in this process from the same XML text, so the comparison
  // covers the program's whole path from file to PNG.
  const Picture expected = Render(Parsed(xml));
  // At() does no bounds check, so the sizes must match before the loop reads pixels.
  ASSERT_EQ(png.width(), 600);
  ASSERT_EQ(png.height(), 300);
  // One count over 180,000 pixels gives a single failure with a number instead of one message per
  // pixel.
  int differing = 0;
  for (int y = 0; y < 300; ++y)
    for (int x = 0; x < 600; ++x) differing += png.At(x, y) != expected.At(x, y) ? 1 : 0;
  EXPECT_EQ(differing, 0);
  EXPECT_FALSE(fs::exists(dir.path() / "KevaroDemo1.log"));  // only the viewer keeps the log

  const plat::ProcessResult frames = RunViewer({"--frames", dir.File("frames"), dir.File("sig.xml")});
  ASSERT_EQ(frames.status, plat::ProcessResult::Status::kExited);
  EXPECT_EQ(frames.exit_code, 0);
  EXPECT_TRUE(fs::exists(dir.path() / "frames" / "frame-00000.png"));
}

TEST(ViewerProgramTest, RenderFailuresAreReported) {
  testsupport::TempDir dir;
  std::ofstream(dir.File("bad.xml"), std::ios::binary) << "not XML";
  std::ofstream(dir.File("ok.xml"), std::ios::binary) << SimulatorXml();
  // Exit code 2 stands for an incomplete command line, here a missing input path; 1 stands for
  // input that cannot be parsed or read, or output that cannot be written.
  const struct {
    std::vector<std::string> args;
    int exit_code;
  } cases[] = {
      {{"--render", dir.File("out.png")}, 2},
      {{"--render", dir.File("out.png"), dir.File("bad.xml")}, 1},
      {{"--render", dir.File("out.png"), dir.File("missing.xml")}, 1},
      {{"--render", dir.File("no/such/dir/out.png"), dir.File("ok.xml")}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    const plat::ProcessResult r = RunViewer(c.args);
    ASSERT_EQ(r.status, plat::ProcessResult::Status::kExited);
    EXPECT_EQ(r.exit_code, c.exit_code);
  }
}

}  // namespace
}  // namespace kvq::replay::test
