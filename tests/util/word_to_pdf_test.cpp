// The device library's Word-to-PDF converter: its contract with stand-in
// converter programs, and real conversions when the office suite is here.
#include "word_to_pdf/word_to_pdf.h"

#include <gtest/gtest.h>

#include "platform/process.h"
#include "temp_folder.h"

namespace {

using kvq::testing::ReadBytes;
using kvq::testing::TempFolder;
using kvq::testing::WriteBytes;
namespace fs = std::filesystem;

// A converter program written as a shell script, made executable.
std::string MakeScript(const TempFolder& dir, const std::string& name, const std::string& body) {
  fs::path path = dir.path() / name;
  WriteBytes(path, "#!/bin/sh\n" + body);
  fs::permissions(path, fs::perms::owner_all);
  return path.string();
}

// Writes a PDF named after its input into --outdir, as the suite does, and
// records its arguments.
std::string FakeSuite(const TempFolder& dir, const std::string& args_file) {
  return MakeScript(dir, "fake-soffice",
                    "printf '%s\\n' \"$@\" > '" + args_file + "'\n"
                    "for a in \"$@\"; do\n"
                    "  if [ \"$prev\" = --outdir ]; then out=\"$a\"; fi; prev=\"$a\"; last=\"$a\"\n"
                    "done\n"
                    "name=$(basename \"$last\")\n"
                    "printf '%%PDF-1.4 fake' > \"$out/${name%.*}.pdf\"\n");
}

class WordToPdf : public ::testing::Test {
 protected:
  WordToPdf() { WriteBytes(word_, "word document"); }
  TempFolder dir_;
  const std::string word_ = dir_ / "-env:letter;$(x).docx";  // a name that looks like an option
  const std::string pdf_ = dir_ / "out.pdf";
};

TEST_F(WordToPdf, RefusesMissingArguments) {
  EXPECT_EQ(KvqWordToPdf(nullptr, pdf_.c_str()), KVQ_W2P_INVALID_ARGUMENT);
  EXPECT_EQ(KvqWordToPdf(word_.c_str(), nullptr), KVQ_W2P_INVALID_ARGUMENT);
  EXPECT_EQ(KvqWordToPdf("", pdf_.c_str()), KVQ_W2P_INVALID_ARGUMENT);
  EXPECT_EQ(KvqWordToPdf((dir_ / "missing.doc").c_str(), pdf_.c_str()), KVQ_W2P_INVALID_ARGUMENT);
}

TEST_F(WordToPdf, MissingConverterProgramIsNotInstalled) {
  EXPECT_EQ(KvqWordToPdfUsing("/nonexistent/soffice", word_.c_str(), pdf_.c_str(), 5000),
            KVQ_W2P_NOT_INSTALLED);
  EXPECT_EQ(KvqWordToPdfUsing("kvq-no-such-office-suite", word_.c_str(), pdf_.c_str(), 5000),
            KVQ_W2P_NOT_INSTALLED);
  EXPECT_FALSE(fs::exists(pdf_));
}

TEST_F(WordToPdf, ConvertsAPrivateCopyWithItsOwnProfileAndMovesThePdf) {
  const std::string args_file = dir_ / "args.txt";
  const std::string suite = FakeSuite(dir_, args_file);
  const std::string gbk_pdf = dir_ / "结果.pdf";
  ASSERT_EQ(KvqWordToPdfUsing(suite.c_str(), word_.c_str(), gbk_pdf.c_str(), 10000), KVQ_W2P_OK);
  EXPECT_EQ(ReadBytes(dir_.path() / fs::path(u8"结果.pdf")), "%PDF-1.4 fake");

  const std::string args = ReadBytes(args_file);
  EXPECT_NE(args.find("--headless\n"), std::string::npos);
  EXPECT_NE(args.find("-env:UserInstallation=file:///"), std::string::npos);
  EXPECT_NE(args.find("--convert-to\npdf\n"), std::string::npos);
  EXPECT_EQ(args.find("letter"), std::string::npos) << args;  // the document's name is not passed
  // The work folder is gone afterwards.
  std::string input = args.substr(args.rfind('\n', args.size() - 2) + 1);
  input.pop_back();
  EXPECT_FALSE(fs::exists(input)) << input;
  EXPECT_EQ(fs::path(input).filename(), "document.docx");
}

TEST_F(WordToPdf, FailuresOfTheConverterAreReportedAndLeaveNoPdf) {
  struct Case {
    const char* name;
    const char* body;
    int timeout_ms;
    int expected;
  } cases[] = {
      {"exits-1", "exit 1\n", 10000, KVQ_W2P_FAILED},
      {"no-output", "exit 0\n", 10000, KVQ_W2P_FAILED},  // the suite's "success" without a PDF
      {"hangs", "exec sleep 30\n", 300, KVQ_W2P_TIMED_OUT},
      {"crashes", "kill -SEGV $$\n", 10000, KVQ_W2P_FAILED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string suite = MakeScript(dir_, c.name, c.body);
    EXPECT_EQ(KvqWordToPdfUsing(suite.c_str(), word_.c_str(), pdf_.c_str(), c.timeout_ms), c.expected);
    EXPECT_FALSE(fs::exists(pdf_));
  }
}

TEST_F(WordToPdf, TargetThatCannotBeWrittenIsAFileError) {
  const std::string suite = FakeSuite(dir_, dir_ / "args.txt");
  const std::string pdf = dir_ / "no-such-folder/out.pdf";
  EXPECT_EQ(KvqWordToPdfUsing(suite.c_str(), word_.c_str(), pdf.c_str(), 10000), KVQ_W2P_FILE_ERROR);
}

// --- with the real office suite

bool SuiteInstalled() {
  return kvq::plat::RunProcess({"soffice", "--version"}, {}, 60000).status !=
         kvq::plat::ProcessResult::Status::kNotFound;
}

// A flat OpenDocument text: one XML file the suite opens like a .odt.
std::string FlatOdt(const std::string& utf8_text) {
  return R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
  xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
  office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.text">
 <office:body><office:text><text:p>)" +
         utf8_text + R"(</text:p></office:text></office:body>
</office:document>
)";
}

TEST(WordToPdfWithSuite, ConvertsAWordDocumentStoredUnderDocName) {
  if (!SuiteInstalled()) GTEST_SKIP() << "soffice is not installed";
  TempFolder dir;
  // A real .docx made by the suite, then kept as ".doc" the way downloaded
  // documents are, under a GBK name.
  WriteBytes(dir.path() / "source.fodt", FlatOdt(reinterpret_cast<const char*>(u8"合同 contract")));
  kvq::plat::ProcessResult made = kvq::plat::RunProcess(
      {"soffice", "--headless", "-env:UserInstallation=file://" + (dir / "profile"), "--convert-to",
       "docx", "--outdir", dir.path().string(), dir / "source.fodt"},
      {}, 120000);
  ASSERT_EQ(made.exit_code, 0);
  ASSERT_TRUE(fs::exists(dir.path() / "source.docx"));
  fs::rename(dir.path() / "source.docx", dir.path() / fs::path(u8"合同.doc"));

  const std::string pdf = dir / "out.pdf";
  ASSERT_EQ(KvqWordToPdf((dir / "合同.doc").c_str(), pdf.c_str()), KVQ_W2P_OK);
  EXPECT_EQ(ReadBytes(pdf).substr(0, 5), "%PDF-");
}

}  // namespace
