/* kvq.h: the counter terminal's control from C (C99; usable from any
 * language with a C foreign-function interface: Python ctypes, Java JNA,
 * Qt, ...).
 *
 *   kvq_control* c = kvq_create();
 *   kvq_value sn;
 *   if (kvq_invoke(c, "KVQ_GetSN", NULL, 0, &sn) == KVQ_OK) puts(sn.text);
 *   kvq_value_clear(&sn);
 *   kvq_destroy(c);
 *
 * Threads. Each control lives on a host thread of its own that the library
 * starts in kvq_create and ends in kvq_destroy: it creates the control, runs
 * every call and fires every event, and pumps the control's messages in
 * between. The caller needs no message loop and may call from any thread;
 * calls of several threads are carried out one after the other. This is the
 * safest arrangement for hosts that own their main thread (a Java VM, a
 * Python interpreter, a Qt or GTK loop): nothing depends on the host pumping
 * in time, and no event ever runs inside an unrelated call of the host.
 *
 * Events. The callback set with kvq_set_event_callback runs on the control's
 * host thread, one event at a time, in the order the control fires them. A
 * method invoked from inside the callback runs at once on that thread (as a
 * method called from an event handler does in every host of the control).
 * A callback should return soon: while it runs, the control answers nothing
 * else. Hosts with a UI thread hand the event over to it (Qt: a queued
 * signal; GTK: g_idle_add).
 *
 * Texts are UTF-8, zero-terminated, in both directions. Numbers are 32-bit.
 *
 * Results. kvq_invoke returns the status of the invocation (KVQ_OK, or one
 * of the KVQ_E_ values: no such method, wrong argument count or type, ...).
 * The method's own result (0 or a negative error code for most methods, a
 * text for some) is in *result. kvq_error_text gives a text for either kind
 * of code.
 *
 * Settings are read when the control is created, from the environment:
 * KVQ_MODULE_DIR (the folder holding config.ini and the transaction log,
 * else the folder of the library), KVQ_PUBLIC_DIR (the folder of temporary
 * and result files), KVQ_HID_SIM_DIR (a simulated USB bus instead of real
 * terminals).
 *
 * Only the most recently created control of a process receives events.
 */
#ifndef KVQ_KVQ_H
#define KVQ_KVQ_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(KVQ_BUILDING)
#define KVQ_C_API __attribute__((visibility("default")))
#else
#define KVQ_C_API
#endif

/* ---- values */

typedef enum kvq_type {
  KVQ_TYPE_NONE = 0, /* no value: a method without a result */
  KVQ_TYPE_LONG = 1, /* a 32-bit integer */
  KVQ_TYPE_TEXT = 2  /* a UTF-8 text */
} kvq_type;

/* One argument, result or event value. For arguments the text belongs to the
 * caller; a result's text belongs to the caller once kvq_invoke returned and
 * is freed with kvq_value_clear; an event's values live only during the
 * callback. */
typedef struct kvq_value {
  int32_t type;   /* a kvq_type */
  int32_t number; /* KVQ_TYPE_LONG */
  const char* text; /* KVQ_TYPE_TEXT, never NULL then */
} kvq_value;

/* Frees the text of a result and sets the value to KVQ_TYPE_NONE. */
KVQ_C_API void kvq_value_clear(kvq_value* value);

/* ---- statuses of an invocation (the values the control's automation
 * interface uses) */
#define KVQ_OK 0
#define KVQ_E_MEMBER_NOT_FOUND ((int32_t)0x80020003) /* known, not implemented */
#define KVQ_E_TYPE_MISMATCH ((int32_t)0x80020005)    /* an argument of the wrong type */
#define KVQ_E_UNKNOWN_NAME ((int32_t)0x80020006)     /* no method of that name or ID */
#define KVQ_E_EXCEPTION ((int32_t)0x80020009)        /* the method failed unexpectedly */
#define KVQ_E_BAD_PARAM_COUNT ((int32_t)0x8002000E)  /* wrong number of arguments */
#define KVQ_E_INVALID_CONTROL ((int32_t)0x80070006)  /* NULL, destroyed or stopping control */

/* ---- the control */

typedef struct kvq_control kvq_control;

/* Creates a control on a new host thread. NULL when it cannot be created. */
KVQ_C_API kvq_control* kvq_create(void);
/* Destroys the control and ends its host thread; a call running then
 * finishes first, calls waiting for their turn return KVQ_E_INVALID_CONTROL.
 * Not from the control's host thread, that is from inside its event callback
 * (the library then refuses and leaves the control alive). NULL, and a
 * control destroyed before, are allowed and do nothing. */
KVQ_C_API void kvq_destroy(kvq_control* control);

/* Invokes a method by its exact (case-sensitive) name or by its dispatch ID,
 * with argc arguments. *result (which may be NULL) receives the method's
 * result, KVQ_TYPE_NONE when it has none or the status is not KVQ_OK. A text
 * argument where a number is expected (or the reverse) is converted when it
 * can be, as automation does (a decimal text with an optional sign, within
 * 32 bits; a number becomes its decimal digits); else KVQ_E_TYPE_MISMATCH,
 * and *arg_error (when not NULL) tells which argument (0 for the first; -1
 * with every other status). A text argument whose text is NULL, a value of
 * KVQ_TYPE_NONE or of no kvq_type, and a text the terminal's character set
 * cannot hold are type mismatches too. args may be NULL only with argc 0
 * (else KVQ_E_BAD_PARAM_COUNT). */
KVQ_C_API int32_t kvq_invoke(kvq_control* control, const char* method, const kvq_value* args, size_t argc,
                             kvq_value* result);
KVQ_C_API int32_t kvq_invoke_id(kvq_control* control, int32_t dispid, const kvq_value* args, size_t argc,
                                kvq_value* result);
KVQ_C_API int32_t kvq_invoke_ex(kvq_control* control, int32_t dispid, const kvq_value* args, size_t argc,
                                kvq_value* result, int32_t* arg_error);

/* Event callback: the event's dispatch ID, its name and its values (argc of
 * them, in the order kvq_event_arg_* lists). */
typedef void (*kvq_event_callback)(void* user, int32_t dispid, const char* name, const kvq_value* args,
                                   size_t argc);
/* Sets (or, with NULL, removes) the control's event callback. When it
 * returns, an earlier callback is no longer running (unless it is called
 * from inside that callback) and is never called again. */
KVQ_C_API int32_t kvq_set_event_callback(kvq_control* control, kvq_event_callback callback, void* user);

/* ---- the interface, for language bindings: every method and event with its
 * dispatch ID, name and typed parameters. Indexes run from 0 to count - 1;
 * texts are static. Out-of-range indexes give 0, KVQ_TYPE_NONE or NULL. */
KVQ_C_API size_t kvq_method_count(void);
KVQ_C_API int32_t kvq_method_dispid(size_t method);
KVQ_C_API const char* kvq_method_name(size_t method);
KVQ_C_API int32_t kvq_method_result_type(size_t method); /* a kvq_type */
/* The event that reports the method's outcome; "" when there is none. */
KVQ_C_API const char* kvq_method_event(size_t method);
KVQ_C_API size_t kvq_method_param_count(size_t method);
KVQ_C_API const char* kvq_method_param_name(size_t method, size_t param);
KVQ_C_API int32_t kvq_method_param_type(size_t method, size_t param);
/* Index of a method by name or dispatch ID; (size_t)-1 when there is none. */
KVQ_C_API size_t kvq_method_find(const char* name);
KVQ_C_API size_t kvq_method_find_id(int32_t dispid);

KVQ_C_API size_t kvq_event_count(void);
KVQ_C_API int32_t kvq_event_dispid(size_t event);
KVQ_C_API const char* kvq_event_name(size_t event);
KVQ_C_API size_t kvq_event_arg_count(size_t event);
KVQ_C_API const char* kvq_event_arg_name(size_t event, size_t arg);
KVQ_C_API int32_t kvq_event_arg_type(size_t event, size_t arg);
KVQ_C_API size_t kvq_event_find(const char* name);
KVQ_C_API size_t kvq_event_find_id(int32_t dispid);

/* ---- texts */

/* A text for a method's or event's result code (0, 27, -1 ... -10) or for an
 * invocation status (KVQ_E_...), in the language asked for: "zh" (Chinese,
 * also for NULL and any other language) or "en" (also "en-US", "en_GB", ...).
 * Unknown codes get a text that says so. Static. */
KVQ_C_API const char* kvq_error_text(int32_t code, const char* language);

/* The library's version, "major.minor.patch". */
KVQ_C_API const char* kvq_version(void);

#ifdef __cplusplus
}
#endif

#endif /* KVQ_KVQ_H */
