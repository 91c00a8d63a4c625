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
 * -9 terminal stop, -10 unusable reply) and KVQDLL_NOT_SUPPORTED for exports
 * whose terminal operation this library does not perform yet.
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

/* The terminal operation behind this export is not performed by this library yet. */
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

/* ---- exports, by ordinal. Terminal operations name the control method they
 * share; "not supported yet" ones return KVQDLL_NOT_SUPPORTED. */

/* information boards, settings and device information */
KVQDLL_API int KVQDll_1(const char* teller_name, const char* teller_no, const char* teller_photo);
KVQDLL_API int KVQDll_3(const char* teller_name, const char* teller_no, const char* teller_photo,
                        const char* number);
KVQDLL_API int KVQDll_13(const char* qr_code, const char* info, int timeout, KVQDllCallbackA cb);
KVQDLL_API int KVQDll_15(int value);  /* terminal volume */
KVQDLL_API int KVQDll_16(int value);  /* screen brightness, 0..100 */
KVQDLL_API int KVQDll_18(void);       /* cancel the running operation */
KVQDLL_API int KVQDll_27(char* version_100);
KVQDLL_API int KVQDll_38(int mode);
KVQDLL_API int KVQDll_60(char* serial_100);

/* signing and PDF confirmation */
KVQDLL_API int KVQDll_10(const char* pdf_path, const char* xml_path, const char* location,
                         const char* voice_str, int timeout, KVQDllCallbackS cb);
KVQDLL_API int KVQDll_29(const char* pdf_path, int timeout, KVQDllCallbackA cb);
KVQDLL_API int KVQDll_48(const char* pdf_path, int sign_type, const char* location,
                         const char* video_path, int timeout, int fp_width, int sign_width,
                         KVQDllCallbackSPlus cb);
KVQDLL_API int KVQDll_131(const char* pdf_path, int sign_type, const char* location,
                          int show_sign_and_finger_type, int timeout, const char* prompt_message,
                          int pm_mode, const char* sign_declaration, int fp_width, int sign_width,
                          int line_width, KVQDllCallbackS cb);
KVQDLL_API int KVQDll_163(const char* pdf_path, const char* location, int timeout,
                          const char* key_word, int offset, KVQDllCallbackS cb);
KVQDLL_API int KVQDll_164(int is_snap);
KVQDLL_API int KVQDll_226(int sign_width);
KVQDLL_API int KVQDll_232(const char* pdf_path, const char* location, int timeout,
                          const char* key_word, int offset, int sign_num, int sign_type,
                          int sign_option, const char* sign_voice_str, KVQDllCallbackS cb);
KVQDLL_API int KVQDll_233(int sign_option);

/* local utilities */
KVQDLL_API int KVQDll_33(const char* base64, const char* file_name);
KVQDLL_API int KVQDll_45(const char* word_path, const char* pdf_path);
KVQDLL_API int KVQDll_65(const char* file_name, const char* server_name, int port,
                         const char* object_name, const char* upload_data, int wait_ui,
                         int result_ui, char* respond_4096);

/* not supported yet (file transfer, ID card, face, fingerprint, keyboard,
 * evaluator, interactive content, name and template signing, camera, video) */
KVQDLL_API int KVQDll_5(const char* file_name);
KVQDLL_API int KVQDll_6(const char* file_name);
KVQDLL_API int KVQDll_7(char* list, int size);
KVQDLL_API int KVQDll_8(const char* teller_name, const char* teller_no, const char* teller_photo,
                        int timeout, KVQDllCallbackL cb);
KVQDLL_API int KVQDll_9(const char* voice_str, const char* info, int timeout, KVQDllCallbackA cb);
KVQDLL_API int KVQDll_11(KVQDllCallbackJ cb);
KVQDLL_API int KVQDll_17(KVQDllCallbackJ cb);
KVQDLL_API int KVQDll_23(const char* xml_path, const char* picture_path, KVQDllCallbackA cb);
KVQDLL_API int KVQDll_24(int timeout, int num_type, KVQDllCallbackB cb);
KVQDLL_API int KVQDll_25(int timeout, const char* picture_path, KVQDllCallbackA cb);
KVQDLL_API int KVQDll_31(const char* file_name, KVQDllCallbackB cb);
KVQDLL_API int KVQDll_32(const char* file_name, KVQDllCallbackA cb);
KVQDLL_API int KVQDll_36(const char* info, int timeout, const char* show_info, KVQDllCallbackB cb);
KVQDLL_API int KVQDll_56(KVQDllCallbackJ cb, const char* photo, int my_type);
KVQDLL_API int KVQDll_57(int index, KVQDllCallbackB cb);
KVQDLL_API int KVQDll_59(int my_type);
KVQDLL_API int KVQDll_61(const char* file_name);
KVQDLL_API int KVQDll_62(void);
KVQDLL_API int KVQDll_63(char* resolutions_1024);
KVQDLL_API int KVQDll_64(int resolution_index);
KVQDLL_API int KVQDll_67(int reserved, int my_type, KVQDllCallbackD cb);
KVQDLL_API int KVQDll_69(int my_type, const char* fp1, const char* fp2);
KVQDLL_API int KVQDll_74(void);
KVQDLL_API int KVQDll_75(char* frame_base64, int size);
KVQDLL_API int KVQDll_89(const char* file_name);
KVQDLL_API int KVQDll_90(void);
KVQDLL_API int KVQDll_91(int index, KVQDllCallbackB cb);
KVQDLL_API int KVQDll_110(const char* template_json, const char* signature, int timeout,
                          KVQDllCallbackS cb);
KVQDLL_API int KVQDll_113(void);
KVQDLL_API int KVQDll_114(char* json_large);
KVQDLL_API int KVQDll_115(char* version_large);
KVQDLL_API int KVQDll_116(const char* template_json);
KVQDLL_API int KVQDll_117(int flag);
KVQDLL_API int KVQDll_118(const char* face_base64, const char* id_base64);
KVQDLL_API int KVQDll_132(const char* image1, const char* image2);
KVQDLL_API int KVQDll_133(const char* file_name, int show_progress, KVQDllCallbackA cb);
KVQDLL_API int KVQDll_161(int timeout, KVQDllCallbackF cb);
KVQDLL_API int KVQDll_170(const char* file_name, KVQDllCallbackA cb);
KVQDLL_API int KVQDll_182(const char* pdf_path, int sign_type, const char* location, int is_snap,
                          int sign_setting, int timeout, KVQDllCallbackSPlus cb);
KVQDLL_API int KVQDll_183(int edit_type);
KVQDLL_API int KVQDll_208(int is_auto_cut);
KVQDLL_API int KVQDll_229(KVQDllCallbackB cb);
KVQDLL_API int KVQDll_231(const char* sign_img_location);

#ifdef __cplusplus
}
#endif

#endif /* KVQDLL_KVQDLL_H */
