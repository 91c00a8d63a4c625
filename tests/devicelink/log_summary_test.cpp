// What the logs keep of a message: its layout, its short members and the
// sizes of the rest; customers' data by its size only, however short, in
// whatever encoding and nesting it comes.
#include "devicelink/log_summary.h"

#include <gtest/gtest.h>

#include <string>

namespace kvq {
namespace {

// Plain literals here hold GBK bytes, so UTF-8 input is written as u8 literals and passed through
// this cast, which changes the type and not the bytes. The copy stops at the first zero byte.
std::string U8(const char8_t* text) { return reinterpret_cast<const char*>(text); }

// Each case pairs a message with its exact log line. A customer's value is replaced by its size
// while its name, quotes and punctuation stay; a number or a bool gets the size without quotes, so
// 12345 becomes <5 bytes>.
TEST(MessageSummary, CustomersDataOnlyByItsSizeTheRestAsSent) {
  struct Case {
    const char* what;
    std::string message;
    std::string logged;
    bool gbk = false;  // else UTF-8 (or ASCII): the line is the same when that is known
  };
  // Long enough to be logged by size under any name, even one that is not a customer's.
  const std::string a200(200, 'A');
  const Case cases[] = {
      {"an ID card as the terminal reports it (UTF-8)",
       U8(u8R"({"type":4,"ret":0,"name":"张三","id_num":"110101199001021234","addr":"北京市东城区景山前街",)"
          u8R"("validityTime":"2016.03.15-2036.03.15","base64_ID":"/9j/4AAQ"})"),
       R"({"type":4,"ret":0,"name":"<6 bytes>","id_num":"<18 bytes>","addr":"<30 bytes>",)"
       R"("validityTime":"<21 bytes>","base64_ID":"<8 bytes>"})"},
      {"a signing result",
       R"({"OperationStr":"done","xml":"<ArrayOfPS/>","SignName":"U04=","FingerPrint":"RlA=","photo":""})",
       R"({"OperationStr":"done","xml":"<12 bytes>","SignName":"<4 bytes>","FingerPrint":"<4 bytes>","photo":"<0 bytes>"})"},
      {"the layout and short members stay",
       R"({ "type": 3, "PDFPath": "/tmp/a.pdf", "Timeout": 30 })",
       R"({ "type": 3, "PDFPath": "/tmp/a.pdf", "Timeout": 30 })"},
      {"names in any case, with or without underscores; numbers too",
       R"({"base64_FingerFeature":"AAAA","QR_Code":"x","PhoneNo":"138","ID":12345,"FP1":"eA==","Name":true})",
       R"({"base64_FingerFeature":"<4 bytes>","QR_Code":"<1 bytes>","PhoneNo":"<3 bytes>","ID":<5 bytes>,"FP1":"<4 bytes>","Name":<4 bytes>})"},
      {"everything inside a customer's member, nothing after it",
       R"({"data":{"acct":"6222","list":["a",2]},"FileList":["a.pdf"],"type":1})",
       R"({"data":{"acct":"<4 bytes>","list":["<1 bytes>",<1 bytes>]},"FileList":["a.pdf"],"type":1})"},
      {"a GBK name whose second byte is a backslash still ends at its quote",
       "{\"name\":\"\x9C\x5C\",\"type\":3,\"Retain\":\"请签名\"}",
       "{\"name\":\"<2 bytes>\",\"type\":3,\"Retain\":\"请签名\"}", true},
      {"long texts of any member by their size", R"({"PDFPath":")" + a200 + R"("})",
       R"({"PDFPath":"<200 bytes>"})"},
      {"a long name is no way around it", R"({")" + a200 + R"(":1})", R"({"<200 bytes>":1})"},
      {"the head of a reply cut inside a trajectory",
       R"({"OperationStr":"done","xml":"<?xml version)",
       R"({"OperationStr":"done","xml":"<13 bytes>)"},
      {"what is not JSON: short pieces kept, escaped; long ones by their size",
       std::string("%PDF-1.4 \x01\x00" "ab ", 14) + std::string(300, 'x'),
       "%PDF-1.4 \\x01\\x00ab <300 bytes>"},
      {"an escaped quote does not end a string", R"({"Location":"a\"b","name":"c\"d"})",
       R"({"Location":"a\"b","name":"<4 bytes>"})"},
      // Long strings are passed over in words: the end must be found
      // wherever it falls in one, after escapes and characters of either
      // encoding.
      {"a long text with escaped quotes and a backslash at every offset",
       R"({"PDFPath":")" + a200.substr(0, 131) + R"(\"x\\)" + a200.substr(0, 7) + R"(\"", "type":2})",
       R"({"PDFPath":"<145 bytes>", "type":2})"},
      {"a long UTF-8 text, then short members", R"({"Retain":")" + U8(u8"签名") + a200 + R"(","type":7})",
       R"({"Retain":"<206 bytes>","type":7})"},
      {"a long ASCII text before a GBK name whose second byte is a backslash",
       R"({"Base64":")" + a200 + "\",\"name\":\"\x9C\x5C\x9C\x5C\",\"PDFPath\":\"" + a200.substr(0, 9) +
           "\x9C\x5C" "\"}",
       "{\"Base64\":\"<200 bytes>\",\"name\":\"<4 bytes>\",\"PDFPath\":\"AAAAAAAAA\x9C\x5C\"}", true},
  };
  for (const Case& c : cases) {
    // Sizes count the raw bytes between the quotes, escapes included. `c\"d` is 4 bytes, and the
    // long text with escapes is 131 + 5 + 7 + 2 = 145. The same Chinese text differs by encoding:
    // two characters are 6 bytes in UTF-8 and 4 in GBK.
    EXPECT_EQ(SummaryForLog(c.message), c.logged) << c.what;
    // In the GBK cases 0x5C is the second half of a character. Read as UTF-8 it is a real
    // backslash that escapes the closing quote, so the string would end in the wrong place; those
    // cases go only through SummaryForLog.
    if (!c.gbk) {
      EXPECT_EQ(Utf8SummaryForLog(c.message), c.logged) << c.what;
    }
  }
}

TEST(MessageSummary, WhichMembersAreCustomersData) {
  // The same name counts in several spellings, such as "name" and "Name" or "QR_Code" and
  // "QRCode", and a Base64 mark may stand before or behind it. A name that stops matching here
  // would put a customer's value into the log.
  for (const char* key :
       {"name", "Name", "sex", "nation", "birth", "addr", "id_num", "depart", "validityTime",
        "cardUID", "base64_ID", "idCardBase64", "FrontImgBase64", "SignName", "FingerPrint", "xml",
        "XML", "photo", "face", "signPic", "Signature", "FingerFeature", "base64_FaceFeature",
        "Fingerprint_Base64", "fpdata", "FP1", "Img2", "ID", "QR_Code", "QRCode", "info", "Info",
        "ShowInfo", "Declaration", "PromptMessage", "VoiceStr", "data", "Json", "MobilePhone"}) {
    EXPECT_TRUE(IsCustomerDataMember(key)) << key;
  }
  // Several of these contain a customer's name without being one: "FileName" has "Name", "XmlPath"
  // has "Xml" and "FingerPrintWidth" has "FingerPrint". A plain substring search would hide them
  // and cost the log its useful values.
  for (const char* key : {"type", "ret", "Timeout", "TimeOut", "PDFPath", "XmlPath", "XMLPath",
                          "OperationStr", "Location", "SignType", "FileName", "passFlag", "score",
                          "deviceSerial", "versionNbr", "FingerPrintWidth", "SignNameWidth",
                          "TellerNo", "isSucceed", "ErrorMsg"}) {
    EXPECT_FALSE(IsCustomerDataMember(key)) << key;
  }
}

TEST(MessageSummary, ALineIsBoundedAndNeverEndsInsideACharacter) {
  // GBK pieces, each shorter than a path: the cut falls between two of them.
  std::string many = "[";
  // Each piece is 7 bytes in GBK: four for the two characters, two quotes and a comma. With the
  // bracket the message has 1 + 2000 * 7 = 14001 bytes.
  for (int i = 0; i < 2000; ++i) many += "\"签名\",";
  const std::string line = SummaryForLog(many);
  // The tail gives the size of the whole message, not of the part left out.
  const std::string tail = "...<" + std::to_string(many.size()) + " bytes>";
  // Must hold before the subtractions below: the sizes are unsigned and would wrap around if the
  // line were shorter than the tail. It also makes `kept` non-empty, which back() needs.
  ASSERT_GT(line.size(), tail.size());
  // The limit is for the kept text; the tail comes on top of it.
  EXPECT_LE(line.size(), kLoggedMessageBytes + tail.size());
  EXPECT_EQ(line.substr(line.size() - tail.size()), tail);
  // What is kept is the message's start as it came, up to a whole piece.
  const std::string kept = line.substr(0, line.size() - tail.size());
  // A result of 0 means that the kept text equals the same number of bytes at the message's start,
  // with nothing escaped or replaced.
  EXPECT_EQ(many.compare(0, kept.size(), kept), 0);
  // The second byte of a GBK character is 0x40 or higher, so a comma (0x2C) or a quote (0x22)
  // cannot be half of one. Ending on either shows that no character was split.
  EXPECT_TRUE(kept.back() == ',' || kept.back() == '"') << kept.substr(kept.size() - 10);
}

}  // namespace
}  // namespace kvq
