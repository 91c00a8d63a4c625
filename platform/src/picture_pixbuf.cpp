/*
 * Converts an encoded picture held in memory, in a format gdk-pixbuf can load, to PNG bytes;
 * empty, broken or unsavable input gives nullopt.
 */
#include "platform/picture.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <memory>

namespace kvq::plat {
namespace {

struct GObjectUnref {
  void operator()(gpointer p) const { g_object_unref(p); }
};

}  // namespace

std::optional<std::string> PictureToPng(std::string_view picture_bytes) {
  if (picture_bytes.empty()) return std::nullopt;
  std::unique_ptr<GdkPixbufLoader, GObjectUnref> loader(gdk_pixbuf_loader_new());
  GError* error = nullptr;
  // A failed write has already filled `error`, and a GError must not be set twice, so the close
  // then gets null instead. The loader is closed either way before it is released.
  bool loaded = gdk_pixbuf_loader_write(loader.get(),
                                        reinterpret_cast<const guchar*>(picture_bytes.data()),
                                        picture_bytes.size(), &error);
  // Closing ends the picture; it fails for one that stops short.
  loaded = gdk_pixbuf_loader_close(loader.get(), loaded ? &error : nullptr) && loaded;
  if (error != nullptr) g_error_free(error);
  GdkPixbuf* picture = loaded ? gdk_pixbuf_loader_get_pixbuf(loader.get()) : nullptr;
  if (picture == nullptr) return std::nullopt;  // owned by the loader

  gchar* png = nullptr;
  gsize size = 0;
  GError* save_error = nullptr;
  if (!gdk_pixbuf_save_to_buffer(picture, &png, &size, "png", &save_error, nullptr)) {
    if (save_error != nullptr) g_error_free(save_error);
    return std::nullopt;
  }
  // Copied by size, since PNG data contains null bytes.
  std::string out(png, size);
  g_free(png);
  return out;
}

}  // namespace kvq::plat
