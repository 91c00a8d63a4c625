// Registration functions of the terminal's built-in behaviour, one per file
// in this folder; InstallDefaultHandlers (install.cpp) calls them all.
#pragma once
#include "sim/handler_registry.h"

namespace kvq::sim {

void RegisterLinkCheckDefaults(HandlerRegistry& registry);  // tag 1
void RegisterCancelDefaults(HandlerRegistry& registry);     // tag 27
void RegisterSigningDefaults(HandlerRegistry& registry);    // tags 16, 36, 64
void RegisterInfoBoardsDefaults(HandlerRegistry& registry);  // tags 11, 17, 18, 22, 23, 24
void RegisterFingerprintDefaults(HandlerRegistry& registry);  // tags 30, 42, 49
void RegisterFaceCompareDefaults(HandlerRegistry& registry);   // tags 47, 48, 69

// Tag 48 with "type" 2: the search among the registered fingers.
void SearchFingerFeature(const Request& q, Responder& a);
void RegisterFileTransferDefaults(HandlerRegistry& registry);  // tags 10, 13, 14, 15, 66; template
void RegisterIdCardDefaults(HandlerRegistry& registry);  // tags 21, 26, 40, 60, 61

// Command 0x41 on the template-update signatures: the face and ID pictures.
void TakeIdPictures(const Request& q, Responder& a);

}  // namespace kvq::sim
