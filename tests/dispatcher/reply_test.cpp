// Immediate replies: members and their order, what each command hands the
// library, the local commands, unknown and malformed messages.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "dispatch_support.h"
#include "fake_library_test.h"
#include "platform/text.h"

namespace kvq::dispatchtest {
namespace {

using ReplyTest = FakeLibraryTest;

struct ReplyCase {
  const char* command;
  int ret;           // what the fake export answers
  const char* fill;  // what it writes into a buffer
  const char* reply;
};

TEST_F(ReplyTest, MembersComeInTheirOrder) {
  const ReplyCase cases[] = {
      {R"({"type":0})", 0, "1.2.3", R"({"version":"1.2.3","type":0,"ret":0})"},
      {R"({"type":0})", -3, "", R"({"version":"","type":0,"ret":-3})"},
      {R"({"type":8})", 0, "a.pdf|b.pdf", R"({"FileList":"a.pdf|b.pdf","type":8,"ret":0})"},
      {R"({"type":25})", -4, "bad", R"({"Respond":"bad","type":25,"ret":-4})"},
      {R"({"type":32})", 0, "QUJD", R"({"FrameBase64Buf":"QUJD","type":32,"ret":0})"},
      {R"({"type":32})", -5, "QUJD", R"({"type":32,"ret":-5})"},
      {R"({"type":39})", 0, "SN-1", R"({"deviceSerial":"SN-1","type":39,"ret":0})"},
      {R"({"type":42})", -5, "{\"a\":1}", R"({"Json":"{\"a\":1}","type":42,"ret":-5})"},
      {R"({"type":43})", -100, "", R"({"Ver":"","type":43,"ret":-100})"},
      {R"({"type":52})", 0, "[640]", R"({"ResolutionJon":"[640]","type":52,"ret":0})"},
      {R"({"type":62,"IsSnap":1})", -9, "", R"({"type":62,"ret":0})"},
      {R"({"type":1})", -2, "", R"({"type":1,"ret":-2})"},
      {R"({"type":19,"Value":5})", 0, "", R"({"type":19,"ret":0})"},
      // Asynchronous commands refused by the library answer at once.
      {R"({"type":4})", -3, "", R"({"type":4,"ret":-3})"},
      {R"({"type":3})", -1, "", R"({"type":3,"ret":-1})"},
      // These pass a callback and answer at once all the same.
      {R"({"type":27,"MyType":1})", 0, "", R"({"type":27,"ret":0})"},
      {R"({"type":33})", 0, "", R"({"type":33,"ret":0})"},
      {R"({"type":64})", -7, "", R"({"type":64,"ret":-7})"},
      // Not in the tables: the type as received and a fixed failure.
      {R"({"type":999})", 0, "", R"({"type":999,"ret":-1000})"},
      {R"({"type":-8})", 0, "", R"({"type":-8,"ret":-1000})"},
      {R"({"Info":"x"})", 0, "", R"({"type":-1,"ret":-1000})"},
      {R"({"type":"3"})", 0, "", R"({"type":-1,"ret":-1000})"},
  };
  for (const ReplyCase& c : cases) {
    Fake::ret = c.ret;
    Fake::fill = c.fill;
    EXPECT_EQ(Reply(c.command), c.reply) << c.command;
  }
}

TEST_F(ReplyTest, EachCommandReadsItsOwnMembers) {
  struct Case {
    const char* command;
    const char* args;
  };
  const Case cases[] = {
      {R"({"type":3,"PDFPath":"a.pdf","XmlPath":"t.xml","Location":"1,2,3,4","Retain":"请签名","Timeout":30})",
       "10:a.pdf|t.xml|1,2,3,4|\xC7\xEB\xC7\xA9\xC3\xFB|30|<S>|"},
      // Missing members: the empty text and -1.
      {R"({"type":3})", "10:||||-1|<S>|"},
      // Near-identical names belong to different commands.
      {R"({"type":54,"PDFPath":"p","Location":"l","Timeout":5,"timeout":7,"KeyWord":"k","Offset":2})",
       "163:p|l|7|k|2|<S>|"},
      {R"({"type":12,"TimeOut":9,"Timeout":1})", "25:9|C:\\Users\\Public\\VXTempPic.jpg|<A>|"},
      {R"({"type":18,"QR_Code":"q","Info":"i"})", "13:q|i|9999|<A>|"},
      {R"({"type":47,"photo":"ph","MyType":2})", "56:<B>|ph|2|"},
      {R"({"type":50,"PDFPath":"p","SignType":1,"Location":"l","showSignAndFingerType":2,"Timeout":3,"promptMessage":"m","PMmode":4,"SignDeclaration":"d","FPWidth":5,"SignWidth":6,"LineWidth":7})",
       "131:p|1|l|2|3|m|4|d|5|6|7|<S>|"},
      {R"({"type":64,"PDFPath":"p","Location":"l","timeout":1,"KeyWord":"k","Offset":2,"SignNum":3,"SignType":4,"SignOption":5,"SignVoiceStr":"v"})",
       "232:p|l|1|k|2|3|4|5|v|<S>|"},
      {R"({"type":25,"fileName":"f","serverName":"s","usPort":8080,"objectName":"/o","upLoadData":"u","bWaitUI":0,"bRetUI":1})",
       "65:f|s|8080|/o|u|0|1|<buffer>|"},
      {R"({"type":27,"MyType":3})", "67:0|3|<D>|"},
      {R"({"type":38,"TimeOut":4,"num":6,"numType":9})", "24:4|6|<B>|"},
      {R"({"type":58,"IsAutoCut":1,"Index":2})", "57:2|<B>|"},
      {R"({"type":59,"mode":1})", "38:1|"},
  };
  for (const Case& c : cases) {
    Fake::ret = -1;  // refused, so each gets its immediate reply
    Fake::args.clear();
    harness_.Send(peer_, c.command);
    EXPECT_NE(peer_.Next(), "<none>") << c.command;
    EXPECT_EQ(Fake::args, c.args) << c.command;
  }
}

// A setting is applied only with the value the client named; a missing
// member or a text where the integer belongs is refused and nothing is
// called (a link mode of -1 would be stored in config.ini for good).
TEST_F(ReplyTest, SettingsWithoutAValidValueAreRefused) {
  const char* refused[] = {
      R"({"type":59})",           R"({"type":59,"mode":"1"})", R"({"type":59,"mode":-1})",
      R"({"type":59,"mode":2})",  R"({"type":19})",            R"({"type":20,"Value":"50"})",
      R"({"type":28})",           R"({"type":45})",            R"({"type":53})",
      R"({"type":57})",           R"({"type":60})",            R"({"type":62})",
      R"({"type":65})",
  };
  for (const char* command : refused) {
    Fake::ret = 0;
    Fake::args.clear();
    const std::string type = std::string(command).substr(8, std::string(command).find_first_of(",}") - 8);
    EXPECT_EQ(Reply(command), R"({"type":)" + type + R"(,"ret":-1})") << command;
    EXPECT_EQ(Fake::args, "") << command;
  }
  EXPECT_EQ(Reply(R"({"type":59,"mode":0})"), R"({"type":59,"ret":0})");
  EXPECT_EQ(Fake::args, "38:0|");
}

TEST_F(ReplyTest, MalformedMessagesGetNoAnswerAndTheNextIsServed) {
  // Nesting beyond the limit and a flood of values are refused before a
  // document tree is built (it would cost many times the text).
  const std::string deep = std::string(40, '[') + std::string(40, ']');
  std::string wide = R"({"type":0,"a":[)";
  for (int i = 0; i < 5000; ++i) wide += "0,";
  wide += "0]}";
  for (const std::string& junk : {std::string("not json"), std::string("[1,2,3]"),
                                  std::string(R"({"type":0)"), std::string("\"text\""),
                                  std::string(), std::string("42"),
                                  R"({"type":0,"a":)" + deep + "}", wide}) {
    harness_.Send(peer_, junk);
  }
  Fake::fill = "9";
  EXPECT_EQ(Reply(R"({"type":0})"), R"({"version":"9","type":0,"ret":0})");
}

// Commands still waiting when their client left are dropped: they would
// only hold up the device for clients that are still there.
TEST_F(ReplyTest, CommandsOfAClientThatLeftAreDropped) {
  Peer leaving;
  ASSERT_TRUE(leaving.ClientLeaves());
  harness_.Send(leaving, R"({"type":18})");  // a cancel nobody waits for
  EXPECT_EQ(Fake::args, "");
  EXPECT_NE(harness_.LogText().find(plat::GbkToUtf8("客户端已断开, 命令不再执行")), std::string::npos);
  Fake::fill = "1";
  EXPECT_EQ(Reply(R"({"type":0})"), R"({"version":"1","type":0,"ret":0})");
}

TEST_F(ReplyTest, CommandTwentySevenLogsItsType) {
  EXPECT_EQ(Reply(R"({"type":27,"MyType":7})"), R"({"type":27,"ret":0})");
  EXPECT_NE(harness_.LogText().find("MyType=7\r\n"), std::string::npos) << harness_.LogText();
}

TEST_F(ReplyTest, LocalFileCommands) {
  TempDir dir;
  const std::string file = dir.File("a.bin");
  const std::string empty = dir.File("empty.bin");
  WriteFile(file, "abc");
  WriteFile(empty, "");
  const std::string missing = dir.File("missing.bin");
  auto cmd = [](int type, const char* member, const std::string& path) {
    return "{\"type\":" + std::to_string(type) + ",\"" + member + "\":\"" + path + "\"}";
  };

  EXPECT_EQ(Reply(cmd(15, "FileFullName", file)), R"({"base64":"YWJj","type":15,"ret":0})");
  EXPECT_EQ(Reply(cmd(15, "FileFullName", empty)), R"({"type":15,"ret":-6})");
  EXPECT_EQ(Reply(cmd(15, "FileFullName", missing)), R"({"type":15,"ret":-6})");
  EXPECT_EQ(Reply(cmd(23, "Filename", file)), R"({"base64":"YWJj","type":23,"ret":0})");
  EXPECT_EQ(Reply(cmd(23, "Filename", empty)), R"({"base64":"","type":23,"ret":-1})");
  EXPECT_EQ(Reply(cmd(23, "Filename", missing)), R"({"base64":"","type":23,"ret":-1})");
  EXPECT_EQ(Reply(cmd(-6, "FileName", file)), R"({"type":-6,"ret":0})");
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(Reply(cmd(-6, "FileName", file)), R"({"type":-6,"ret":-6})");
}

// The stand-in viewer records its arguments beside itself.
std::string WaitForRecord(const fs::path& record) {
  for (int i = 0; i < 500 && !fs::exists(record); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return ReadFile(record);
}

TEST(ViewerTest, StartsTheViewerWithTheWholePathAsOneArgument) {
  TempDir module;
  fs::copy_file(KVQ_VIEWER_STANDIN, module.path() / "XMLRestore");
  Harness harness(Fake::Library(), module.path().string() + "/");
  Peer peer;
  const std::string xml = module.File(reinterpret_cast<const char*>(u8"我的 签名 轨迹.xml"));
  WriteFile(xml, "<xml/>");
  harness.Send(peer, R"({"type":34,"XMLPath":")" + plat::Utf8ToGbk(xml) + "\"}");
  EXPECT_EQ(peer.Next(), R"({"type":34,"ret":0})");
  EXPECT_EQ(WaitForRecord(module.path() / "viewer-args.txt"), "arg=" + xml + "\n");
}

// A relative path that starts like an option reaches the viewer as a path;
// a file the client cannot open is not shown at all.
TEST(ViewerTest, APathIsNeverReadAsAnOption) {
  TempDir module;
  fs::copy_file(KVQ_VIEWER_STANDIN, module.path() / "XMLRestore");
  Harness harness(Fake::Library(), module.path().string() + "/");
  Peer peer;
  const fs::path cwd = fs::current_path();
  fs::current_path(module.path());
  WriteFile(module.path() / "-x.xml", "<xml/>");
  harness.Send(peer, R"({"type":34,"XMLPath":"-x.xml"})");
  EXPECT_EQ(peer.Next(), R"({"type":34,"ret":0})");
  EXPECT_EQ(WaitForRecord(module.path() / "viewer-args.txt"), "arg=./-x.xml\n");
  harness.Send(peer, R"({"type":34,"XMLPath":"--help"})");
  EXPECT_EQ(peer.Next(), R"({"type":34,"ret":2})");  // ENOENT: no such file
  fs::current_path(cwd);
}

// Installed, the settings folder holds no programs: the viewer is started from
// the service's own folder.
TEST(ViewerTest, StartsTheViewerFromTheProgramFolder) {
  TempDir settings;
  TempDir programs;
  fs::copy_file(KVQ_VIEWER_STANDIN, programs.path() / "XMLRestore");
  Harness harness(Fake::Library(), settings.path().string() + "/", programs.path().string() + "/");
  Peer peer;
  const std::string xml = settings.File("s.xml");
  WriteFile(xml, "<xml/>");
  harness.Send(peer, R"({"type":34,"XMLPath":")" + plat::Utf8ToGbk(xml) + "\"}");
  EXPECT_EQ(peer.Next(), R"({"type":34,"ret":0})");
  EXPECT_EQ(WaitForRecord(programs.path() / "viewer-args.txt"), "arg=" + xml + "\n");
}

TEST(ViewerTest, AMissingViewerAnswersTheSystemError) {
  TempDir module;
  Harness harness(Fake::Library(), module.path().string() + "/");
  Peer peer;
  harness.Send(peer, R"({"type":34,"XMLPath":"/tmp/x.xml"})");
  EXPECT_EQ(peer.Next(), R"({"type":34,"ret":2})");  // ENOENT
}

}  // namespace
}  // namespace kvq::dispatchtest
