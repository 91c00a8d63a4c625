// Pieces of the signing answers that name, template and customer-edition
// signing share with document signing.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "sim/signed_pdf.h"

namespace kvq::sim {

// The signing result JSON: "xml", "SignName", "FingerPrint" with their sizes,
// and "photo" and "data" when asked for.
std::string SigningResultJson(const signing::Trajectory& t, std::uint32_t seed, bool photo,
                              bool data);
// The document with the signature drawn on (format 1 or no PDF: unchanged).
std::string SignedDocument(std::string_view document, int format, std::string_view location,
                           const signing::Trajectory& t);

}  // namespace kvq::sim
