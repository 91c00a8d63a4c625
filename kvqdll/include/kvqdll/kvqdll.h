/* KVQDll: the device library. It performs terminal operations for the bridge
 * service and offers the Word-to-PDF converter to the control.
 *
 * Reaching an export by ordinal: every export N is the C function KVQDll_N,
 * and KVQDll_GetProc(N) returns its address (NULL for a number that is no
 * export). Callers cast the address to the export's type below. The C calling
 * convention is used throughout; texts are zero-terminated GBK strings,
 * numbers 32-bit signed integers.
 *
 * Results: 0 means done (synchronous exports) or started (exports that take a
 * callback); anything else is a failure code: the terminal operations' codes
 * (-1 invalid argument, -2 terminal refusal, -3 terminal unreachable, -4 send
 * failed, -5 receive failed, -6 local file error, -7 busy or protocol error,
 * -9 terminal stop, -10 unusable reply).
 *
 * Callbacks: a started operation calls its callback once (the data callback D
 * once per block), on a thread of the library's, possibly before the export
 * has returned; texts passed to a callback live only during the call. A
 * cancelled operation calls nothing. A NULL callback is allowed: the
 * operation runs and its result is dropped.
 *
 * Threads: every export may be called from several threads at once. Exports
 * that talk to the terminal take turns; one that finds the terminal busy with
 * a running operation (a signing waiting for the customer, say) returns -7.
 */
#ifndef KVQDLL_KVQDLL_H
#define KVQDLL_KVQDLL_H

#ifdef __cplusplus
extern "C" {
#endif

#if defined(KVQDLL_BUILDING)
#define KVQDLL_API __attribute__((visibility("default")))
#else
#define KVQDLL_API
#endif

/* The answer for an export that the library in use does not have (an older
 * build); every export of this one performs its operation. */
#define KVQDLL_NOT_SUPPORTED (-100)

/* Sizes of the caller buffers the text-filling exports expect. */
#define KVQDLL_SMALL_BUFFER 100      /* exports 27, 60 */
#define KVQDLL_LIST_BUFFER 1024      /* exports 7, 63 */
#define KVQDLL_RESPOND_BUFFER 4096   /* export 65 */
#define KVQDLL_LARGE_BUFFER 5242880  /* exports 75, 114, 115 */

/* ---- ordinal access */
typedef void (*KVQDllProc)(void);
KVQDLL_API KVQDllProc KVQDll_GetProc(int ordinal);

/* ---- log hook: where the library reports lines meant for its host's log
 * (an export that is not supported yet says so here). The hook is called on
 * any thread, one line at a time; after KVQDll_SetLogHook returns, the
 * previous hook is no longer running and never called again. NULL removes it.
 * The library also writes these lines to its own transaction log
 * "KVQDll交易流程日志.txt" in its module directory. */
typedef void (*KVQDllLogHook)(void* context, const char* gbk_line);
KVQDLL_API void KVQDll_SetLogHook(KVQDllLogHook hook, void* context);

/* ---- texts: every text the exports take or give is GBK. These two convert
 * a zero-terminated text for callers that hold UTF-8. Each writes the whole
 * converted text and a zero byte into `out` (`size` bytes) and returns the
 * text's length in bytes, without the zero byte. Otherwise it returns a
 * negative code, writes nothing but an empty text into `out` (when there is
 * room for its zero byte) and never a cut-off text:
 *   -1   `text` or `out` NULL, `size` negative, or `text` not convertible:
 *        UTF-8 that is broken or holds a character GBK lacks (an emoji, a
 *        no-break space), GBK with a byte sequence that is no character;
 *   -10  the converted text and its zero byte do not fit in `size` bytes.
 * Enough room always: strlen(utf8) + 1 bytes for the GBK of a UTF-8 text,
 * 3 * strlen(gbk) + 1 bytes for the UTF-8 of a GBK text. They need no
 * terminal and may be called from any thread. */
KVQDLL_API int KVQDll_Utf8ToGbk(const char* utf8, char* out, int size);
KVQDLL_API int KVQDll_GbkToUtf8(const char* gbk, char* out, int size);

/* ---- callback shapes */
typedef void (*KVQDllCallbackA)(int code);
typedef void (*KVQDllCallbackB)(int code, const char* text);
/* The signed document, the signature image and the fingerprint image (each
 * Base64) and the pen trajectory XML; empty texts when code is not 0. */
typedef void (*KVQDllCallbackS)(int code, const char* sign_pdf_base64,
                                const char* sign_name_base64,
                                const char* finger_print_base64, const char* xml);
typedef void (*KVQDllCallbackSPlus)(int code, const char* sign_pdf_base64,
                                    const char* sign_name_base64,
                                    const char* finger_print_base64, const char* xml,
                                    const char* extra);
typedef void (*KVQDllCallbackJ)(int code, const char* json);
typedef void (*KVQDllCallbackL)(int code, const int* level);
typedef void (*KVQDllCallbackF)(int code, const char* feature, const char* image_base64,
                                int quality);
typedef void (*KVQDllCallbackD)(const unsigned char* bytes, int count);

/* ---- exports, by ordinal (the list: kvqdll_exports.h). Terminal
 * operations name the control method they share. */
#include "kvqdll/kvqdll_exports.h"

#define KVQDLL_PROTOTYPE(n, name, params) KVQDLL_API int KVQDll_##n params;
KVQDLL_EXPORTS(KVQDLL_PROTOTYPE)
#undef KVQDLL_PROTOTYPE

#ifdef __cplusplus
}
#endif

#endif /* KVQDLL_KVQDLL_H */
