// WordToPDF and WordToPDFBase64 around a stand-in converter (the real one has
// its own tests); URL documents are covered by the HTTP tests.
#include "util/word_pdf.h"

#include <gtest/gtest.h>

#include "platform/fs.h"
#include "temp_folder.h"
#include "common/base64.h"
#include "common/file_io.h"

namespace kvq::util {
namespace {

using kvq::testing::ReadBytes;
using kvq::testing::TempFolder;
using kvq::testing::WriteBytes;
namespace fs = std::filesystem;

// Drives WordToPDF and WordToPDFBase64 through a WordContext whose converter is a lambda, so no
// office suite is needed. The lambda records the paths it was given and what both files held at
// that moment, because the code under test may delete them before it returns. Each test picks the
// converter's outcome through result_, then compares return values, recorded calls and the files
// left on disk. The temporary paths depend on the device number, which the fixture and the
// expectations share.
constexpr int kDevice = 7;

class WordMethods : public ::testing::Test {
 protected:
  WordMethods() {
    context_.device_number = kDevice;
    context_.log = [this](std::string_view line) { log_.emplace_back(line); };
    context_.convert = [this](const std::string& word, const std::string& pdf) {
      calls_.push_back({word, pdf});
      seen_document_ = ReadBytes(plat::NativePath(word));
      // The marker keeps a missing PDF apart from one that exists but is empty; both would
      // otherwise read as an empty string.
      seen_pdf_before_ = fs::exists(plat::NativePath(pdf)) ? ReadBytes(plat::NativePath(pdf)) : "<none>";
      // A PDF appears only on success, and 13 is the length of the text without its terminator.
      if (result_ == 0) WriteWholeFile(pdf, "%PDF-1.4 fake", 13);
      return result_;
    };
  }

  TempFolder dir_;
  WordContext context_;
  // Returned by the converter on its next call; a test may change it between calls.
  int result_ = 0;
  std::vector<std::pair<std::string, std::string>> calls_;
  std::vector<std::string> log_;
  std::string seen_document_;
  std::string seen_pdf_before_;
};

TEST_F(WordMethods, WordToPdfRefusesBadArgumentsBeforeConverting) {
  const std::string word = dir_ / "letter.docx";
  WriteBytes(word, "word document");
  EXPECT_EQ(WordToPDF("", dir_ / "out.pdf", context_), -1);
  EXPECT_EQ(WordToPDF(word, "", context_), -1);
  // The document is valid here, so -6 comes from the target folder that does not exist, not from
  // the argument checks that give -1.
  EXPECT_EQ(WordToPDF(word, dir_ / "no-such-folder/out.pdf", context_), -6);
  EXPECT_EQ(WordToPDF(dir_ / "missing.docx", dir_ / "out.pdf", context_), -1);
  EXPECT_TRUE(calls_.empty());
}

TEST_F(WordMethods, WordToPdfTruncatesThePdfThenReturnsTheConvertersResult) {
  const std::string word = dir_ / "letter.docx";
  const std::string pdf = dir_ / "out.pdf";
  WriteBytes(word, "word document");
  WriteBytes(pdf, "old pdf");
  // An arbitrary nonzero value, to show that the converter's result comes back unchanged.
  result_ = 42;
  EXPECT_EQ(WordToPDF(word, pdf, context_), 42);
  ASSERT_EQ(calls_.size(), 1u);
  EXPECT_EQ(calls_[0].first, word);
  EXPECT_EQ(calls_[0].second, pdf);
  EXPECT_EQ(seen_pdf_before_, "");  // created afresh before the conversion
  EXPECT_TRUE(log_.empty());        // only URLs are logged

  result_ = 0;
  EXPECT_EQ(WordToPDF(word, pdf, context_), 0);
  EXPECT_EQ(ReadBytes(pdf), "%PDF-1.4 fake");
}

TEST_F(WordMethods, WordToPdfBase64WithEmptyPathCallsNothing) {
  EXPECT_EQ(WordToPDFBase64("", context_), "");
  EXPECT_TRUE(calls_.empty());
}

TEST_F(WordMethods, WordToPdfBase64OfLocalDocumentKeepsTheFiles) {
  const std::string word = dir_ / "letter.docx";
  WriteBytes(word, "word document");
  EXPECT_EQ(WordToPDFBase64(word, context_), Base64Encode(std::string_view("%PDF-1.4 fake")));
  ASSERT_EQ(calls_.size(), 1u);
  EXPECT_EQ(calls_[0].second, TempPdfPath(kDevice));
  EXPECT_TRUE(fs::exists(word));
  EXPECT_TRUE(plat::FileExists(TempPdfPath(kDevice)));

  // The first call left its PDF at the temporary path; a failed conversion must still give an
  // empty string.
  result_ = -21;
  EXPECT_EQ(WordToPDFBase64(word, context_), "");
}

TEST_F(WordMethods, WordToPdfBase64DecodesALongBase64DocumentAndRemovesTheTemporaries) {
  std::string document(2000, '\0');
  // Values run from 0 to 250 and repeat, so the document holds zero bytes that would cut it short
  // if it were handled as a C string.
  for (std::size_t i = 0; i < document.size(); ++i) document[i] = static_cast<char>(i % 251);
  // Line breaks are allowed in the document's Base64.
  std::string text = Base64Encode(document);
  // Offset 76 is a multiple of 4, so the break falls between two Base64 groups.
  text.insert(76, "\r\n");
  // 2000 bytes make 667 groups of 4, or 2668 characters, and the line break brings that to 2670.
  ASSERT_GT(text.size(), 1024u);

  EXPECT_EQ(WordToPDFBase64(text, context_), Base64Encode(std::string_view("%PDF-1.4 fake")));
  ASSERT_EQ(calls_.size(), 1u);
  EXPECT_EQ(calls_[0].first, TempWordPath(kDevice));
  EXPECT_EQ(seen_document_, document);
  EXPECT_FALSE(plat::FileExists(TempWordPath(kDevice)));
  EXPECT_FALSE(plat::FileExists(TempPdfPath(kDevice)));
}

TEST_F(WordMethods, WordToPdfBase64RefusesALongTextThatIsNotBase64) {
  std::string text = Base64Encode(std::string(1500, 'w'));
  // The text has 2000 characters, and the asterisk is outside the Base64 alphabet.
  text[900] = '*';
  EXPECT_EQ(WordToPDFBase64(text, context_), "");
  EXPECT_TRUE(calls_.empty());
}

}  // namespace
}  // namespace kvq::util
