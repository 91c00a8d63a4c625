// Registration functions of the terminal's built-in behaviour, one per file
// in this folder; InstallDefaultHandlers (install.cpp) calls them all.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "devicelink/json_message.h"
#include "sim/handler_registry.h"

namespace kvq::sim {

void RegisterLinkCheckDefaults(HandlerRegistry& registry);  // tag 1
void RegisterCancelDefaults(HandlerRegistry& registry);     // tag 27
void RegisterSigningDefaults(HandlerRegistry& registry);    // tags 16, 36
void RegisterSignNameDefaults(HandlerRegistry& registry);   // tags 28, 64
void RegisterInfoBoardsDefaults(HandlerRegistry& registry);  // tags 11, 17, 18, 22, 23, 24
void RegisterFingerprintDefaults(HandlerRegistry& registry);  // tags 30, 42, 49
void RegisterFaceCompareDefaults(HandlerRegistry& registry);   // tags 47, 48, 69
void RegisterInteractionDefaults(HandlerRegistry& registry);  // tags 12, 20, 29, 71-73, 77, 78

// Tag 48 with "type" 2: the search among the registered fingers.
void SearchFingerFeature(const Request& q, Responder& a);
void RegisterFileTransferDefaults(HandlerRegistry& registry);  // tags 10, 13, 14, 15, 66; template
void RegisterIdCardDefaults(HandlerRegistry& registry);  // tags 21, 26, 40, 60, 61
// The document camera's signature commands and the direct commands.
void RegisterDocumentCameraDefaults(HandlerRegistry& registry);
void RegisterCameraFramesDefaults(HandlerRegistry& registry);  // tags 38, 39, 43, 50, 51

// The payload of an answer that carries a recording: marker, J, the JSON,
// marker, the video's length, the video (camera_frames_defaults.cpp).
std::string VideoAnswerPayload(std::string_view json, std::string_view video);

// Command 0x41 on the template-update signatures: the face and ID pictures.
void TakeIdPictures(const Request& q, Responder& a);

// Pieces of the signing answers that name, template and customer-edition
// signing share (signing_defaults.cpp).
namespace signing {
struct Trajectory;
}
// The signing result JSON: "xml", "SignName", "FingerPrint" with their sizes,
// and "photo" and "data" when asked for.
std::string SigningResultJson(const signing::Trajectory& t, std::uint32_t seed, bool photo,
                              bool data);
// The document with the signature drawn on (format 1 or no PDF: unchanged).
std::string SignedDocument(std::string_view document, int format, std::string_view location,
                           const signing::Trajectory& t);
// The customer edition travels with tag 16 too; its request alone carries both
// "PMmode" and "SignSetting" (sign_name_defaults.cpp).
bool IsEditionRequest(const JsonMessage& json);
void AnswerEditionSign(const Request& q, Responder& a, std::string_view document,
                       const JsonMessage& json);

}  // namespace kvq::sim
