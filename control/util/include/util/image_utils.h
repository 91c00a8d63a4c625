// The control's image methods as plain functions: two pictures combined,
// a signature laid over a fingerprint, a picture recompressed, a picture
// printed. Paths are GBK. Positions in the comments follow the methods'
// convention: y grows upwards from the bottom row.
#pragma once
#include <string>
#include <string_view>

namespace kvq::util {

// Both pictures are Base64 of JPEG files. Mode 0 stacks them (the first at
// the bottom, the narrower one centred), any other mode puts them side by side
// (the first at the left, the shorter one centred). Base64 of the combined
// JPEG; empty when an argument is empty or not a JPEG (or one larger than
// is decoded, util/picture_size.h).
std::string CombineImage(std::string_view image1, std::string_view image2, int mode);

// Each argument is a PNG file: a path up to 1024 characters, Base64 data
// beyond. The fingerprint on white, the signature over it where it is not
// transparent, both centred on a canvas of the larger size. Base64 of the PNG;
// empty when an argument is empty or not a PNG.
std::string MixImage(std::string_view sign_name, std::string_view finger_print);

// The source picture (a JPEG, PNG or BMP file) saved as JPEG with quality
// `rate` & 0xFF (clamped to 100). 0; -1 for an empty name; -6 when the
// source does not load, is of another format or declares more pixels than
// are decoded (util/picture_size.h), or the destination cannot be written.
int CompressImage(std::string_view src_file_name, int rate, std::string_view dest_file_name);

// Prints the picture on the default printer. A name longer than 1024
// characters is Base64 of a JPEG, written to TempFilePath(n, ".jpg")
// for the job and removed once the job has it. 0 when the job was accepted;
// -1 for an empty name; -6 when the picture cannot be read or written; -3
// when there is no printer to print on or the print system refuses the job.
int PrintImage(std::string_view file_name, int device_number);

// Performs no conversion: always the empty text.
std::string PNGToBMP(std::string_view png);

}  // namespace kvq::util
