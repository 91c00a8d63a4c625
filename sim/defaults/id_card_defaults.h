// What the ID card defaults lend the template update's signature commands.
#pragma once
#include "sim/request.h"
#include "sim/responder.h"

namespace kvq::sim {

// Command 0x41 on the template-update signatures: the face and ID pictures.
void TakeIdPictures(const Request& q, Responder& a);

}  // namespace kvq::sim
