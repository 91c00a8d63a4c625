// Members are handed on exactly as the client wrote them: a path or a text
// GBK cannot hold (an emoji), or one with a NUL, is refused before anything
// is called or touched, never turned into another name.
#include <gtest/gtest.h>

#include <string>

#include "dispatch_support.h"
#include "fake_library_test.h"
#include "platform/text.h"

namespace kvq::dispatchtest {
namespace {

// JSON escapes keep the commands ASCII, so the harness hands them on as sent.
constexpr const char* kGrin = R"(\ud83d\ude00)";  // 😀
constexpr const char* kBeam = R"(\ud83d\ude01)";  // 😁
constexpr const char* kNul = R"(\u0000)";

using PathArgsTest = FakeLibraryTest;

TEST_F(PathArgsTest, InexactMembersAreRefusedBeforeTheLibrarySeesThem) {
  const std::string g = kGrin, nul = kNul;
  struct Case {
    std::string command;
    const char* reply;
  } cases[] = {
      // Paths: the file error.
      {R"({"type":16,"Base64":"QUJD","Filename":")" + g + R"(.bin"})", R"({"type":16,"ret":-6})"},
      {R"({"type":16,"Base64":"QUJD","Filename":"x.bin)" + nul + R"(.evil"})", R"({"type":16,"ret":-6})"},
      {R"({"type":3,"PDFPath":"a.pdf","XmlPath":")" + g + R"(.xml"})", R"({"type":3,"ret":-6})"},
      {R"({"type":13,"PDFPath":")" + g + R"(.pdf","Timeout":5})", R"({"type":13,"ret":-6})"},
      {R"({"type":26,"WordPath":"a.doc","PDFPath":")" + g + R"(.pdf"})", R"({"type":26,"ret":-6})"},
      {R"({"type":33,"PDFPath":"a.pdf","VideoPath":")" + g + R"(.mp4"})", R"({"type":33,"ret":-6})"},
      {R"({"type":48,"Img1":"a.jpg","Img2":")" + g + R"(.jpg"})", R"({"type":48,"ret":-6})"},
      // Other texts: an invalid argument.
      {R"({"type":9,"Retain":"x","Info":"a)" + nul + R"(b","Timeout":5})", R"({"type":9,"ret":-1})"},
      {R"({"type":3,"PDFPath":"a.pdf","Location":")" + g + R"("})", R"({"type":3,"ret":-1})"},
      {R"({"type":7,"FileName":")" + g + R"(.jpg"})", R"({"type":7,"ret":-1})"},  // the terminal's name
      {R"({"type":17,"TellerName":")" + g + R"(","Number":"A1"})", R"({"type":17,"ret":-1})"},
      // Both: the path's refusal, whichever member is read first.
      {R"({"type":3,"PDFPath":")" + g + R"(.pdf","Location":")" + g + R"("})", R"({"type":3,"ret":-6})"},
      {R"({"type":16,"Base64":"Q)" + nul + R"(","Filename":")" + g + R"("})", R"({"type":16,"ret":-6})"},
  };
  for (const Case& c : cases) {
    Fake::args.clear();
    Fake::ret = 0;
    EXPECT_EQ(Reply(c.command), c.reply) << c.command;
    EXPECT_EQ(Fake::args, "") << "the export was called: " << c.command;
  }
}

TEST_F(PathArgsTest, ExactNamesStillReachTheLibrary) {
  // Characters GBK holds pass, in GBK; the same command as above otherwise.
  Fake::ret = 0;
  EXPECT_EQ(Reply(R"({"type":16,"Base64":"QUJD","Filename":"\u7b7e\u540d.bin"})"),
            R"({"type":16,"ret":0})");
  EXPECT_EQ(Fake::args, "33:QUJD|\xC7\xA9\xC3\xFB.bin|");
}

TEST_F(PathArgsTest, LocalFileCommandsNeverTouchAnotherName) {
  TempDir dir;
  // The name an emoji used to become.
  const std::string question = dir.File("?.txt");
  WriteFile(question, "abc");
  const std::string base = plat::Utf8ToGbk(dir.path().string()) + "/";
  auto cmd = [&](int type, const char* member, const std::string& name) {
    return "{\"type\":" + std::to_string(type) + ",\"" + member + "\":\"" + base + name + "\"}";
  };
  const std::string g = kGrin, b = kBeam;
  struct Case {
    std::string command;
    const char* reply;
  } cases[] = {
      {cmd(-6, "FileName", g + ".txt"), R"({"type":-6,"ret":-6})"},
      {cmd(-6, "FileName", b + ".txt"), R"({"type":-6,"ret":-6})"},
      {cmd(15, "FileFullName", g + ".txt"), R"({"type":15,"ret":-6})"},
      {cmd(15, "FileFullName", "?.txt" + std::string(kNul) + ".x"), R"({"type":15,"ret":-6})"},
      {cmd(23, "Filename", g + ".txt"), R"({"base64":"","type":23,"ret":-6})"},
      {cmd(34, "XMLPath", g + ".txt"), R"({"type":34,"ret":-6})"},
  };
  for (const Case& c : cases) EXPECT_EQ(Reply(c.command), c.reply) << c.command;
  EXPECT_EQ(ReadFile(question), "abc") << "the other file is still there, whole";
  // The real name is served as before.
  EXPECT_EQ(Reply(cmd(15, "FileFullName", "?.txt")), R"({"base64":"YWJj","type":15,"ret":0})");
}

}  // namespace
}  // namespace kvq::dispatchtest
