// Word-to-PDF conversion of the device library (export 45).
//
// The document is converted by an office suite started in headless mode
// ("soffice", from PATH; the environment variable KVQ_SOFFICE names another
// program). The suite runs without a shell, on a private copy of the document,
// with a profile directory of its own (so it neither disturbs nor waits for an
// office session of the user), and is killed after the time-out.
//
// Paths are GBK texts as everywhere in the system (mapped by the platform).
// Results:
#pragma once

#define KVQ_W2P_OK 0                // the PDF was written to the given path
#define KVQ_W2P_INVALID_ARGUMENT -1 // a path is null or empty, or the document does not exist
#define KVQ_W2P_FILE_ERROR -6       // the document cannot be read, the PDF not written, no work folder
#define KVQ_W2P_NOT_INSTALLED -20   // no converter program (the office suite is not installed)
#define KVQ_W2P_FAILED -21          // the converter failed, crashed or produced no PDF
#define KVQ_W2P_TIMED_OUT -22       // the converter did not finish in time and was killed

// Time-out of KvqWordToPdf.
#define KVQ_W2P_DEFAULT_TIMEOUT_MS 120000

#ifdef __cplusplus
extern "C" {
#endif

int KvqWordToPdf(const char* gbk_word_path, const char* gbk_pdf_path);
// The same with an explicit converter program (null or empty: as above) and
// time-out (milliseconds; <= 0: the default).
int KvqWordToPdfUsing(const char* converter_program, const char* gbk_word_path,
                      const char* gbk_pdf_path, int timeout_ms);

#ifdef __cplusplus
}
#endif
