// The signed document the simulator builds: the document's own bytes come
// back untouched with the signature appended, qpdf accepts the result, and
// drawn by poppler the page changes inside the placement and nowhere else.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/process.h"
#include "sim/signed_pdf.h"
#include "test_support/temp_dir.h"

namespace kvq::sim::signing {
namespace {

using testsupport::TempDir;

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A PDF of the given object bodies (object i+1 is bodies[i], the catalog
// first) with a classic cross-reference table; `bad_offsets` shifts every
// entry so that qpdf has to rebuild the table by scanning.
std::string HandMadePdf(const std::vector<std::string>& bodies, bool bad_offsets = false) {
  std::string pdf = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    offsets.push_back(pdf.size() + (bad_offsets ? 3 : 0));
    pdf += std::to_string(i + 1) + " 0 obj\n" + bodies[i] + "\nendobj\n";
  }
  const std::size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(bodies.size() + 1) + "\n0000000000 65535 f \n";
  for (std::size_t o : offsets) {
    char line[24];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
    pdf += line;
  }
  pdf += "trailer\n<< /Size " + std::to_string(bodies.size() + 1) +
         " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

std::string Stream(const std::string& data) {
  return "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// Two pages whose resources, font dictionary and content array are objects
// of their own, and a large uncompressed stream that a rewrite would have
// compressed.
std::string TwoPagesWithSharedObjects(bool bad_offsets = false) {
  std::string filler = "% ";
  while (filler.size() < (1 << 20)) filler += "0123456789abcdef";
  return HandMadePdf(
      {
          "<< /Type /Catalog /Pages 2 0 R >>",
          "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 300] /Contents 5 0 R /Resources 7 0 R >>",
          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 300] /Contents [6 0 R 10 0 R] "
          "/Resources 7 0 R >>",
          Stream("BT /F1 18 Tf 40 250 Td (First page) Tj ET"),
          Stream("BT /F1 18 Tf 40 250 Td (Second page) Tj ET"),
          "<< /Font 8 0 R /XObject 9 0 R >>",
          "<< /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >>",
          "<< >>",
          Stream(filler + "\n0 0 1 rg 300 20 60 40 re f"),
      },
      bad_offsets);
}

// A picture of one page: width, height and grey values, top row first.
struct Picture {
  int w = 0, h = 0;
  std::string grey;
  int At(int x, int y) const { return static_cast<unsigned char>(grey[y * w + x]); }
};

constexpr int kDpi = 36;

std::optional<Picture> Render(const std::string& pdf_path, int page, const std::string& prefix) {
  const auto r = plat::RunProcess({"pdftoppm", "-r", std::to_string(kDpi), "-gray", "-f",
                                   std::to_string(page), "-l", std::to_string(page), "-singlefile",
                                   pdf_path, prefix},
                                  {}, 60000);
  if (r.status != plat::ProcessResult::Status::kExited || r.exit_code != 0) return std::nullopt;
  const std::string pgm = ReadFile(prefix + ".pgm");
  Picture p;
  int max = 0, used = 0;
  if (std::sscanf(pgm.c_str(), "P5 %d %d %d%n", &p.w, &p.h, &max, &used) != 3 || max != 255)
    return std::nullopt;
  p.grey = pgm.substr(static_cast<std::size_t>(used) + 1);
  if (p.grey.size() != static_cast<std::size_t>(p.w) * p.h) return std::nullopt;
  return p;
}

struct Case {
  const char* name;
  std::string (*document)();
  const char* location;
  int page;      // the page the signature goes on, from 1
  int pages;     // how many the document has
  double box[4]; // where it goes: points from the page's top-left
  bool appended; // the document's bytes come back as they were, the update after them
};

TempDir& Folder() {
  static TempDir dir;
  return dir;
}

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// The same document through qpdf: its objects in object streams, listed by a
// cross-reference stream.
std::string WithObjectStreams() {
  const std::string in = Folder().File("plain.pdf"), out = Folder().File("objstm.pdf");
  WriteFile(in, TwoPagesWithSharedObjects());
  const auto r = plat::RunProcess(
      {"qpdf", "--object-streams=generate", "--compress-streams=n", in, out}, {}, 60000);
  EXPECT_EQ(r.exit_code, 0);
  const std::string pdf = ReadFile(out);
  EXPECT_NE(pdf.find("/XRef"), std::string::npos) << "qpdf wrote no cross-reference stream";
  return pdf;
}

const Case kCases[] = {
    {"FirstOfTwoPagesSharingResources", [] { return TwoPagesWithSharedObjects(); },
     "1,40,60,260,160", 1, 2, {40, 60, 260, 160}, true},
    {"LastPageContentArray", [] { return TwoPagesWithSharedObjects(); }, "150,150,380,280", 2, 2,
     {150, 150, 380, 280}, true},
    {"CrossReferenceStream", &WithObjectStreams, "2,150,150,380,280", 2, 2, {150, 150, 380, 280},
     true},
    // qpdf rebuilds the table; the document is written anew.
    {"DamagedCrossReference", [] { return TwoPagesWithSharedObjects(true); }, "1,40,60,260,160", 1,
     2, {40, 60, 260, 160}, false},
};

class SignedPdfTest : public testing::TestWithParam<Case> {};

TEST_P(SignedPdfTest, SignatureLandsInItsPlaceOnAValidDocument) {
  const Case& c = GetParam();
  const std::string name = c.name;
  const std::string document = c.document();
  const std::optional<std::string> signed_pdf =
      StampSignature(document, c.location, MakeTrajectory(7));
  ASSERT_TRUE(signed_pdf);
  if (c.appended) {
    ASSERT_GT(signed_pdf->size(), document.size());
    EXPECT_TRUE(signed_pdf->compare(0, document.size(), document) == 0)
        << "the document's own bytes were rewritten";
  }

  const std::string before = Folder().File(name + "-before.pdf");
  const std::string after = Folder().File(name + "-after.pdf");
  WriteFile(before, document);
  WriteFile(after, *signed_pdf);
  const auto check = plat::RunProcess({"qpdf", "--check", after}, {}, 60000);
  ASSERT_EQ(check.status, plat::ProcessResult::Status::kExited);
  EXPECT_EQ(check.exit_code, 0) << "qpdf --check rejects the signed document";

  for (int page = 1; page <= c.pages; ++page) {
    const std::string tag = name + "-p" + std::to_string(page);
    const auto was = Render(before, page, Folder().File(tag + "-before"));
    const auto now = Render(after, page, Folder().File(tag + "-after"));
    ASSERT_TRUE(was && now) << "pdftoppm could not draw page " << page;
    ASSERT_EQ(was->w, now->w);
    ASSERT_EQ(was->h, now->h);
    // The placement in pixels, a pixel of anti-aliasing around it.
    const double k = kDpi / 72.0;
    const int x1 = static_cast<int>(c.box[0] * k) - 1, y1 = static_cast<int>(c.box[1] * k) - 1;
    const int x2 = static_cast<int>(c.box[2] * k) + 2, y2 = static_cast<int>(c.box[3] * k) + 2;
    int inside = 0, outside = 0;
    for (int y = 0; y < now->h; ++y) {
      for (int x = 0; x < now->w; ++x) {
        if (was->At(x, y) == now->At(x, y)) continue;
        const bool in_box = page == c.page && x >= x1 && x <= x2 && y >= y1 && y <= y2;
        ++(in_box ? inside : outside);
      }
    }
    EXPECT_EQ(outside, 0) << "page " << page << " changed outside the signature's place";
    if (page == c.page) {
      EXPECT_GT(inside, 20) << "no signature drawn on page " << page;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Documents, SignedPdfTest, testing::ValuesIn(kCases),
                         [](const auto& test_info) { return std::string(test_info.param.name); });

TEST(SignedPdf, NoPdfIsRefused) {
  EXPECT_FALSE(StampSignature("PK not a pdf", "10,10,100,100", MakeTrajectory(1)));
  EXPECT_FALSE(StampSignature("", "", MakeTrajectory(1)));
}

}  // namespace
}  // namespace kvq::sim::signing
