// The picture comparison export, on the library's session.
#include "library.h"
#include "ops/face_compare.h"

using kvq::DeviceSession;
using kvq::dll::Arg;
using kvq::dll::Library;

extern "C" {

// DoKVQ_ImageCompare: no control method is named for export 132; its two
// pictures and its plain result are those of the control's comparison.
KVQDLL_API int KVQDll_132(const char* image1, const char* image2) {
  // The pictures are decoded, downloaded and read before the library's turn.
  kvq::ops::ComparedPictures pictures(Arg(image1), Arg(image2));
  return Library::Get().Exchange([&] { static_cast<void>(pictures.Load()); },
                                 [&](DeviceSession& s) { return kvq::ops::ImageCompare(s, pictures); });
}

}  // extern "C"
