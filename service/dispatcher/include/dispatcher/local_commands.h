// Commands the service carries out itself: files and the replay viewer. A
// path GBK cannot hold exactly (or with a NUL) is refused with -6 before any
// file is touched.
#pragma once
#include "dispatcher/command_table.h"

namespace kvq::service::dispatch::local {

int DeleteFile(Call& call);        // -6: "FileName"; 0 or -6
int FileBase64(Call& call);        // 15: "FileFullName"; "base64" and 0, or -6 alone
int FileBase64OrEmpty(Call& call); // 23: "Filename"; "base64" always; 0, or -1 when empty
int StartViewer(Call& call);       // 34: "XMLPath"; 0 once the viewer runs, else the error code

}  // namespace kvq::service::dispatch::local
