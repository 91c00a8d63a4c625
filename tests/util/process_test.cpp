// The child-process runner the Word-to-PDF converter starts its office suite
// with.
#include "platform/process.h"

#include <gtest/gtest.h>

#include "temp_folder.h"

namespace kvq::plat {
namespace {

using Status = ProcessResult::Status;

TEST(RunProcess, PassesExitCodeArgumentsAndEnvironmentWithoutAShell) {
  kvq::testing::TempFolder dir;
  const std::string out = dir / "out.txt";
  // The argument with shell syntax must reach the program as one plain text.
  ProcessResult r = RunProcess(
      {"/usr/bin/python3", "-c",
       "import os,sys; open(sys.argv[1],'w').write(sys.argv[2]+'|'+os.environ['KVQ_T']); sys.exit(3)",
       out, "$(echo hi); ls *", },
      {"KVQ_T=extra"}, 30000);
  EXPECT_EQ(r.status, Status::kExited);
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(kvq::testing::ReadBytes(out), "$(echo hi); ls *|extra");
}

TEST(RunProcess, ReportsMissingProgramsAndEmptyCommands) {
  EXPECT_EQ(RunProcess({"kvq-no-such-program-anywhere"}, {}, 1000).status, Status::kNotFound);
  EXPECT_EQ(RunProcess({"/no/such/dir/program"}, {}, 1000).status, Status::kNotFound);
  EXPECT_EQ(RunProcess({}, {}, 1000).status, Status::kStartFailed);
}

TEST(RunProcess, TimeOutKillsTheProgramAndWhatItStarted) {
  kvq::testing::TempFolder dir;
  const std::string marker = dir / "grandchild-ran";
  // The child starts a grandchild that would write the marker after 2 s; the
  // time-out must end both.
  ProcessResult r = RunProcess(
      {"/usr/bin/python3", "-c",
       "import subprocess,sys,time\n"
       "subprocess.Popen(['/usr/bin/python3','-c',"
       "'import time,sys; time.sleep(2); open(sys.argv[1],\"w\").write(\"x\")', sys.argv[1]])\n"
       "time.sleep(60)\n",
       marker},
      {}, 500);
  EXPECT_EQ(r.status, Status::kTimedOut);
  RunProcess({"/usr/bin/sleep", "2.5"}, {}, 10000);
  EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST(ChildProcess, RunsBesideTheCallerUntilKilled) {
  std::unique_ptr<ChildProcess> child = ChildProcess::Start({"/usr/bin/sleep", "60"}, {});
  ASSERT_NE(child, nullptr);
  EXPECT_TRUE(child->Running());
  EXPECT_FALSE(child->Wait(50).has_value());
  ProcessResult r = child->Kill();
  EXPECT_EQ(r.status, Status::kKilled);
  EXPECT_FALSE(child->Running());

  std::unique_ptr<ChildProcess> quick = ChildProcess::Start({"/usr/bin/true"}, {});
  ASSERT_NE(quick, nullptr);
  std::optional<ProcessResult> done = quick->Wait(-1);
  ASSERT_TRUE(done.has_value());
  EXPECT_EQ(done->exit_code, 0);
}

}  // namespace
}  // namespace kvq::plat
