// The document finder as a C function of the shared library CorrectImage.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Reads the picture at `in_path` (a native path; any usual format), finds the
// document in it and writes the straightened cut-out as JPEG to `out_path`
// (the whole picture when no document is found). `tuning` and `reserved` are
// accepted for the callers' sake and not used. `angle` receives the
// document's turn in degrees (counter-clockwise as seen; 0 when not found),
// `corners` x1, y1, ..., x4, y4 clockwise from the document's top-left (the
// picture's corners when not found); either may be null.
// 0: found; 1: no document found; -1: the picture could not be read or the
// cut-out not written (angle and corners are then left as they were).
__attribute__((visibility("default"))) int findEdge2(int tuning, const char* in_path,
                                                     const char* out_path, const char* reserved,
                                                     double* angle, float* corners);

#ifdef __cplusplus
}
#endif
