/* The control through its C interface alone, as an integrator's C program
 * sees it: compiled as C99 against kvq/kvq.h, linked with libKVQ.so only, run
 * against a terminal simulator by with_terminal.py (which sets the control's
 * settings and KVQ_TEST_PDF, KVQ_TEST_DIR, KVQ_TEST_SIM_LOG).
 *
 *   capi_test CASE      one of the cases in kCases below; exit 0 when it
 *                       passes, 1 when it fails
 */
#define _POSIX_C_SOURCE 200809L

#include <errno.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "kvq/kvq.h"

static int failures = 0;

#define CHECK(cond)                                                           \
  do {                                                                        \
    if (!(cond)) {                                                            \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      ++failures;                                                             \
    }                                                                         \
  } while (0)

/* A check without which the rest of the case means nothing. */
#define REQUIRE(cond)                                                           \
  do {                                                                          \
    if (!(cond)) {                                                              \
      fprintf(stderr, "%s:%d: requirement failed: %s\n", __FILE__, __LINE__, #cond); \
      ++failures;                                                               \
      return;                                                                   \
    }                                                                           \
  } while (0)

enum { kDeadlineMs = 30000 };

static kvq_value Long(int32_t number) {
  kvq_value v;
  v.type = KVQ_TYPE_LONG;
  v.number = number;
  v.text = NULL;
  return v;
}

static kvq_value Text(const char* text) {
  kvq_value v;
  v.type = KVQ_TYPE_TEXT;
  v.number = 0;
  v.text = text;
  return v;
}

static const char* Env(const char* name) {
  const char* value = getenv(name);
  return value != NULL ? value : "";
}

static struct timespec DeadlineIn(long ms) {
  struct timespec t;
  clock_gettime(CLOCK_REALTIME, &t);
  t.tv_sec += ms / 1000;
  t.tv_nsec += (ms % 1000) * 1000000L;
  if (t.tv_nsec >= 1000000000L) {
    t.tv_sec += 1;
    t.tv_nsec -= 1000000000L;
  }
  return t;
}

/* Waits until *flag is set (under mutex, signalled on cond) or `ms` passed;
 * the flag's value then. */
static int WaitForFlag(pthread_mutex_t* mutex, pthread_cond_t* cond, const int* flag, long ms) {
  struct timespec deadline = DeadlineIn(ms);
  int timed_out = 0;
  int value;
  pthread_mutex_lock(mutex);
  while (!*flag && !timed_out) timed_out = pthread_cond_timedwait(cond, mutex, &deadline) == ETIMEDOUT;
  value = *flag;
  pthread_mutex_unlock(mutex);
  return value;
}

static void PauseMs(long ms) {
  struct timespec t;
  t.tv_sec = ms / 1000;
  t.tv_nsec = (ms % 1000) * 1000000L;
  nanosleep(&t, NULL);
}

/* How often `text` appears in the simulator's log. */
static int LogCount(const char* text) {
  FILE* f = fopen(Env("KVQ_TEST_SIM_LOG"), "rb");
  char* data;
  long size;
  int count = 0;
  const char* at;
  if (f == NULL) return 0;
  fseek(f, 0, SEEK_END);
  size = ftell(f);
  fseek(f, 0, SEEK_SET);
  data = (char*)malloc((size_t)size + 1);
  if (data == NULL || fread(data, 1, (size_t)size, f) != (size_t)size) size = 0;
  fclose(f);
  if (data == NULL) return 0;
  data[size] = '\0';
  for (at = strstr(data, text); at != NULL; at = strstr(at + 1, text)) ++count;
  free(data);
  return count;
}

/* Waits until the simulator's log holds `text` `times` times: the terminal
 * has no other way to tell the test what it did. */
static int WaitForLog(const char* text, int times) {
  int waited = 0;
  while (LogCount(text) < times) {
    if (waited >= kDeadlineMs) return 0;
    PauseMs(20);
    waited += 20;
  }
  return 1;
}

/* ---- events as the callback received them */

enum { kMaxEvents = 16 };

typedef struct Event {
  int32_t dispid;
  char name[64];
  size_t argc;
  int32_t types[8];
  int32_t first_number;
  char first_text_head[8]; /* the start of the first text argument */
  size_t first_text_length;
} Event;

typedef struct Recorder {
  pthread_mutex_t mutex;
  pthread_cond_t cond;
  Event events[kMaxEvents];
  int count;
} Recorder;

static void RecorderInit(Recorder* r) {
  memset(r, 0, sizeof *r);
  pthread_mutex_init(&r->mutex, NULL);
  pthread_cond_init(&r->cond, NULL);
}

static void RecorderFree(Recorder* r) {
  pthread_cond_destroy(&r->cond);
  pthread_mutex_destroy(&r->mutex);
}

static void Record(Recorder* r, int32_t dispid, const char* name, const kvq_value* args, size_t argc) {
  size_t i;
  int have_text = 0;
  Event* e;
  pthread_mutex_lock(&r->mutex);
  if (r->count < kMaxEvents) {
    e = &r->events[r->count];
    memset(e, 0, sizeof *e);
    e->dispid = dispid;
    strncpy(e->name, name != NULL ? name : "(null)", sizeof e->name - 1);
    e->argc = argc;
    for (i = 0; i < argc && i < 8; ++i) {
      e->types[i] = args[i].type;
      if (i == 0 && args[i].type == KVQ_TYPE_LONG) e->first_number = args[i].number;
      if (args[i].type == KVQ_TYPE_TEXT && !have_text) {
        have_text = 1;
        if (args[i].text != NULL) {
          strncpy(e->first_text_head, args[i].text, sizeof e->first_text_head - 1);
          e->first_text_length = strlen(args[i].text);
        }
      }
    }
    ++r->count;
  }
  pthread_cond_broadcast(&r->cond);
  pthread_mutex_unlock(&r->mutex);
}

static void OnEvent(void* user, int32_t dispid, const char* name, const kvq_value* args, size_t argc) {
  Record((Recorder*)user, dispid, name, args, argc);
}

/* Waits until `count` events arrived; copies the last of them. */
static int WaitForEvents(Recorder* r, int count, Event* last) {
  struct timespec deadline = DeadlineIn(kDeadlineMs);
  int ok = 1;
  pthread_mutex_lock(&r->mutex);
  while (r->count < count && ok) {
    if (pthread_cond_timedwait(&r->cond, &r->mutex, &deadline) == ETIMEDOUT) ok = r->count >= count;
  }
  if (ok && last != NULL) *last = r->events[count - 1];
  pthread_mutex_unlock(&r->mutex);
  return ok;
}

static int EventCount(Recorder* r) {
  int count;
  pthread_mutex_lock(&r->mutex);
  count = r->count;
  pthread_mutex_unlock(&r->mutex);
  return count;
}

static int32_t CallLong(kvq_control* c, const char* method, const kvq_value* args, size_t argc,
                        int32_t* number) {
  kvq_value result;
  int32_t status = kvq_invoke(c, method, args, argc, &result);
  *number = result.type == KVQ_TYPE_LONG ? result.number : -999;
  kvq_value_clear(&result);
  return status;
}

/* ---- cases */

/* The serial number, a signing with its event, and a cancel while the
 * customer signs: the cancelled signing reports nothing, the next one
 * completes. */
static void SignAndCancel(void) {
  Recorder rec;
  kvq_control* c;
  kvq_value sn;
  kvq_value args[5];
  char xml[512];
  Event e;
  int32_t number = -999;
  const size_t sign_event = kvq_event_find("OnAfterKVQ_StartSign");

  RecorderInit(&rec);
  c = kvq_create();
  REQUIRE(c != NULL);
  CHECK(kvq_set_event_callback(c, OnEvent, &rec) == KVQ_OK);

  CHECK(kvq_invoke(c, "KVQ_GetSN", NULL, 0, &sn) == KVQ_OK);
  CHECK(sn.type == KVQ_TYPE_TEXT && sn.text != NULL && strcmp(sn.text, "KVQSIM0001") == 0);
  kvq_value_clear(&sn);
  CHECK(sn.type == KVQ_TYPE_NONE && sn.text == NULL);

  snprintf(xml, sizeof xml, "%s/signature.xml", Env("KVQ_TEST_DIR"));
  args[0] = Text(Env("KVQ_TEST_PDF"));
  args[1] = Text(xml);
  args[2] = Text("1,100,100");
  args[3] = Text("\xE8\xAF\xB7\xE7\xAD\xBE\xE5\x90\x8D"); /* "please sign" in Chinese */
  args[4] = Long(30);

  CHECK(CallLong(c, "DoKVQ_StartSign", args, 5, &number) == KVQ_OK && number == 0);
  REQUIRE(WaitForEvents(&rec, 1, &e));
  CHECK(strcmp(e.name, "OnAfterKVQ_StartSign") == 0);
  CHECK(e.dispid == kvq_event_dispid(sign_event));
  CHECK(e.argc == kvq_event_arg_count(sign_event) && e.argc == 5);
  CHECK(e.types[0] == KVQ_TYPE_LONG && e.first_number == 0);
  CHECK(e.types[1] == KVQ_TYPE_TEXT && e.types[4] == KVQ_TYPE_TEXT);
  /* The signed PDF, Base64: "%PDF" is "JVBE". */
  CHECK(strncmp(e.first_text_head, "JVBE", 4) == 0 && e.first_text_length > 1000);

  /* Cancelled once the terminal waits for the customer. */
  CHECK(CallLong(c, "DoKVQ_StartSign", args, 5, &number) == KVQ_OK && number == 0);
  REQUIRE(WaitForLog("waiting for the customer", 2));
  CHECK(CallLong(c, "KVQ_CancelOperate", NULL, 0, &number) == KVQ_OK && number == 0);

  CHECK(CallLong(c, "DoKVQ_StartSign", args, 5, &number) == KVQ_OK && number == 0);
  REQUIRE(WaitForEvents(&rec, 2, &e));
  CHECK(strcmp(e.name, "OnAfterKVQ_StartSign") == 0 && e.first_number == 0);
  CHECK(strncmp(e.first_text_head, "JVBE", 4) == 0);
  CHECK(EventCount(&rec) == 2);

  kvq_destroy(c);
  RecorderFree(&rec);
}

/* The serial number, over the link config.ini names. */
static void Serial(void) {
  kvq_control* c = kvq_create();
  kvq_value sn;
  REQUIRE(c != NULL);
  CHECK(kvq_invoke(c, "KVQ_GetSN", NULL, 0, &sn) == KVQ_OK);
  CHECK(sn.type == KVQ_TYPE_TEXT && strcmp(sn.text, "KVQSIM0001") == 0);
  kvq_value_clear(&sn);
  kvq_destroy(c);
}

/* What the callback does with its control, on the control's host thread. */
typedef struct Reentry {
  kvq_control* control;
  Recorder* replacement;
  pthread_mutex_t mutex;
  pthread_cond_t cond;
  int done;
  int32_t status_inside;
  char serial_inside[32];
  int32_t status_after_destroy;
  int32_t status_set_inside;
} Reentry;

static void ReenterOnEvent(void* user, int32_t dispid, const char* name, const kvq_value* args,
                           size_t argc) {
  Reentry* r = (Reentry*)user;
  kvq_value sn;
  (void)dispid;
  (void)args;
  (void)argc;
  if (strcmp(name, "OnAfterKVQ_PDFConfirm") != 0) return;
  /* A method from inside the callback runs at once. */
  r->status_inside = kvq_invoke(r->control, "KVQ_GetSN", NULL, 0, &sn);
  if (sn.type == KVQ_TYPE_TEXT) strncpy(r->serial_inside, sn.text, sizeof r->serial_inside - 1);
  kvq_value_clear(&sn);
  /* Refused: the control stays and answers. */
  kvq_destroy(r->control);
  r->status_after_destroy = kvq_invoke(r->control, "KVQ_GetSN", NULL, 0, NULL);
  /* Takes effect for the next event; this one runs on. */
  r->status_set_inside = kvq_set_event_callback(r->control, OnEvent, r->replacement);
  pthread_mutex_lock(&r->mutex);
  r->done = 1;
  pthread_cond_broadcast(&r->cond);
  pthread_mutex_unlock(&r->mutex);
}

static int32_t Confirm(kvq_control* c) {
  kvq_value args[2];
  int32_t number = -999;
  args[0] = Text(Env("KVQ_TEST_PDF"));
  args[1] = Long(30);
  if (CallLong(c, "DoKVQ_PDFConfirm", args, 2, &number) != KVQ_OK) return -1000;
  return number;
}

/* Calls from inside the callback: a method runs inline, kvq_destroy is
 * refused, the callback may be replaced; then calls after kvq_destroy. */
static void CallbackReentry(void) {
  Recorder replacement;
  Reentry r;
  Event e;

  RecorderInit(&replacement);
  memset(&r, 0, sizeof r);
  pthread_mutex_init(&r.mutex, NULL);
  pthread_cond_init(&r.cond, NULL);
  r.replacement = &replacement;
  r.status_inside = r.status_after_destroy = r.status_set_inside = -1;
  r.control = kvq_create();
  REQUIRE(r.control != NULL);
  CHECK(kvq_set_event_callback(r.control, ReenterOnEvent, &r) == KVQ_OK);

  CHECK(Confirm(r.control) == 0);
  REQUIRE(WaitForFlag(&r.mutex, &r.cond, &r.done, kDeadlineMs));
  CHECK(r.status_inside == KVQ_OK);
  CHECK(strcmp(r.serial_inside, "KVQSIM0001") == 0);
  CHECK(r.status_after_destroy == KVQ_OK);
  CHECK(r.status_set_inside == KVQ_OK);

  /* Still alive for its other callers, and the replacement gets the next event. */
  CHECK(kvq_invoke(r.control, "KVQ_GetSN", NULL, 0, NULL) == KVQ_OK);
  CHECK(Confirm(r.control) == 0);
  REQUIRE(WaitForEvents(&replacement, 1, &e));
  CHECK(strcmp(e.name, "OnAfterKVQ_PDFConfirm") == 0 && e.argc == 1 && e.first_number == 0);

  kvq_destroy(r.control);
  CHECK(kvq_invoke(r.control, "KVQ_GetSN", NULL, 0, NULL) == KVQ_E_INVALID_CONTROL);
  CHECK(kvq_invoke_id(r.control, kvq_method_dispid(kvq_method_find("KVQ_GetSN")), NULL, 0, NULL) ==
        KVQ_E_INVALID_CONTROL);
  CHECK(kvq_set_event_callback(r.control, OnEvent, &replacement) == KVQ_E_INVALID_CONTROL);
  kvq_destroy(r.control); /* twice: nothing happens */

  pthread_cond_destroy(&r.cond);
  pthread_mutex_destroy(&r.mutex);
  RecorderFree(&replacement);
}

/* Wrong counts, wrong types, unknown names, NULLs, conversions: each row one
 * call and the status and result it must give. */
typedef struct ArgCase {
  const char* label;
  const char* method;
  kvq_value args[3];
  size_t argc;
  int args_null;
  int32_t status;
  int32_t arg_error;
  int32_t result_type;
} ArgCase;

static void BadArguments(void) {
  kvq_control* c = kvq_create();
  kvq_value result;
  int32_t arg_error;
  size_t i;
  const size_t no_index = (size_t)-1;
  const char* emoji = "\xF0\x9F\x98\x80"; /* no GBK character */
  ArgCase cases[17];
  size_t n = 0;

  REQUIRE(c != NULL);
#define ROW(label_, method_, argc_, args_null_, status_, arg_error_, type_) \
  do {                                                                     \
    cases[n].label = label_;                                               \
    cases[n].method = method_;                                             \
    cases[n].argc = argc_;                                                 \
    cases[n].args_null = args_null_;                                       \
    cases[n].status = status_;                                             \
    cases[n].arg_error = arg_error_;                                       \
    cases[n].result_type = type_;                                          \
    ++n;                                                                   \
  } while (0)
  memset(cases, 0, sizeof cases);
  ROW("unknown name", "KVQ_NoSuchMethod", 0, 0, KVQ_E_UNKNOWN_NAME, -1, KVQ_TYPE_NONE);
  ROW("names are case-sensitive", "kvq_getsn", 0, 0, KVQ_E_UNKNOWN_NAME, -1, KVQ_TYPE_NONE);
  ROW("no name", NULL, 0, 0, KVQ_E_UNKNOWN_NAME, -1, KVQ_TYPE_NONE);
  ROW("too few", "KVQ_SetVolume", 0, 0, KVQ_E_BAD_PARAM_COUNT, -1, KVQ_TYPE_NONE);
  cases[n].args[0] = Long(1);
  cases[n].args[1] = Long(2);
  ROW("too many", "KVQ_SetVolume", 2, 0, KVQ_E_BAD_PARAM_COUNT, -1, KVQ_TYPE_NONE);
  ROW("a count without arguments", "KVQ_SetVolume", 1, 1, KVQ_E_BAD_PARAM_COUNT, -1, KVQ_TYPE_NONE);
  cases[n].args[0] = Text("loud");
  ROW("a text that is no number", "KVQ_SetVolume", 1, 0, KVQ_E_TYPE_MISMATCH, 0, KVQ_TYPE_NONE);
  cases[n].args[0] = Text("99999999999");
  ROW("a number beyond 32 bits", "KVQ_SetVolume", 1, 0, KVQ_E_TYPE_MISMATCH, 0, KVQ_TYPE_NONE);
  cases[n].args[0] = Text(NULL);
  ROW("a NULL text for a long", "KVQ_SetVolume", 1, 0, KVQ_E_TYPE_MISMATCH, 0, KVQ_TYPE_NONE);
  cases[n].args[0] = Text("T-01");
  cases[n].args[1] = Text(NULL);
  cases[n].args[2] = Text("");
  ROW("a NULL text for a text", "KVQ_TellerInfo", 3, 0, KVQ_E_TYPE_MISMATCH, 1, KVQ_TYPE_NONE);
  cases[n].args[0] = Long(5);
  cases[n].args[0].type = KVQ_TYPE_NONE;
  ROW("no value", "KVQ_SetVolume", 1, 0, KVQ_E_TYPE_MISMATCH, 0, KVQ_TYPE_NONE);
  cases[n].args[0] = Long(5);
  cases[n].args[0].type = 7;
  ROW("no such type", "KVQ_SetVolume", 1, 0, KVQ_E_TYPE_MISMATCH, 0, KVQ_TYPE_NONE);
  cases[n].args[0] = Text(emoji);
  ROW("a text the terminal cannot show", "KVQ_ShowTip", 1, 0, KVQ_E_TYPE_MISMATCH, 0, KVQ_TYPE_NONE);
  cases[n].args[0] = Text("35");
  ROW("a decimal text for a long", "KVQ_SetVolume", 1, 0, KVQ_OK, -1, KVQ_TYPE_LONG);
  cases[n].args[0] = Long(4217);
  ROW("a number for a text", "KVQ_ShowTip", 1, 0, KVQ_OK, -1, KVQ_TYPE_LONG);
  ROW("a text result", "KVQ_GetSN", 0, 0, KVQ_OK, -1, KVQ_TYPE_TEXT);
  ROW("no result", "AboutBox", 0, 0, KVQ_OK, -1, KVQ_TYPE_NONE);
#undef ROW

  for (i = 0; i < n; ++i) {
    const ArgCase* k = &cases[i];
    const size_t index = k->method != NULL ? kvq_method_find(k->method) : no_index;
    int32_t status;
    /* A result holds nothing after a failed call, whatever it held before. */
    result.type = KVQ_TYPE_LONG;
    result.number = 77;
    result.text = NULL;
    arg_error = 99;
    status = kvq_invoke_ex(c, index != no_index ? kvq_method_dispid(index) : 424242,
                           k->args_null ? NULL : k->args, k->argc, &result, &arg_error);
    if (status != k->status || arg_error != k->arg_error || result.type != k->result_type ||
        (result.type == KVQ_TYPE_TEXT) != (result.text != NULL)) {
      fprintf(stderr, "case \"%s\": status 0x%08X (want 0x%08X), argument %d (want %d), type %d (want %d)\n",
              k->label, (unsigned)status, (unsigned)k->status, (int)arg_error, (int)k->arg_error,
              (int)result.type, (int)k->result_type);
      ++failures;
    }
    kvq_value_clear(&result);
    /* By name, and without a place for the result: the same status. */
    if (kvq_invoke(c, k->method, k->args_null ? NULL : k->args, k->argc, NULL) != k->status) {
      fprintf(stderr, "case \"%s\" by name: another status\n", k->label);
      ++failures;
    }
  }
  /* What the conversions handed the terminal. */
  CHECK(WaitForLog("volume set to 35", 2));
  CHECK(WaitForLog("4217", 2));

  CHECK(kvq_invoke(NULL, "KVQ_GetSN", NULL, 0, &result) == KVQ_E_INVALID_CONTROL);
  CHECK(result.type == KVQ_TYPE_NONE);
  CHECK(kvq_invoke((kvq_control*)&result, "KVQ_GetSN", NULL, 0, NULL) == KVQ_E_INVALID_CONTROL);
  CHECK(kvq_set_event_callback(NULL, OnEvent, NULL) == KVQ_E_INVALID_CONTROL);
  CHECK(kvq_set_event_callback(c, NULL, NULL) == KVQ_OK);
  kvq_value_clear(NULL);
  kvq_destroy(NULL);
  kvq_destroy((kvq_control*)&result);

  /* The listing outside its ranges. */
  CHECK(kvq_method_name(kvq_method_count()) == NULL && kvq_method_dispid(no_index) == 0);
  CHECK(kvq_method_event(kvq_method_count()) == NULL);
  CHECK(kvq_method_result_type(no_index) == KVQ_TYPE_NONE && kvq_method_param_count(no_index) == 0);
  i = kvq_method_find("KVQ_SetVolume");
  CHECK(i != no_index && kvq_method_param_count(i) == 1);
  CHECK(kvq_method_param_name(i, 1) == NULL && kvq_method_param_type(i, 1) == KVQ_TYPE_NONE);
  CHECK(kvq_method_find(NULL) == no_index && kvq_method_find("") == no_index);
  CHECK(kvq_method_find_id(424242) == no_index);
  CHECK(kvq_event_name(kvq_event_count()) == NULL && kvq_event_dispid(no_index) == 0);
  CHECK(kvq_event_arg_count(no_index) == 0 && kvq_event_arg_name(0, 99) == NULL);
  CHECK(kvq_event_arg_type(no_index, 0) == KVQ_TYPE_NONE);
  CHECK(kvq_event_find(NULL) == no_index && kvq_event_find("KVQ_GetSN") == no_index);
  CHECK(kvq_event_find_id(424242) == no_index);
  CHECK(kvq_error_text(123456, NULL) != NULL && kvq_error_text(123456, "en") != NULL);
  CHECK(strcmp(kvq_error_text(KVQ_E_INVALID_CONTROL, "en"), kvq_error_text(KVQ_E_INVALID_CONTROL, "zh")) != 0);

  kvq_destroy(c);
}

/* ---- several threads at once */

enum { kCallers = 4, kCallsEach = 12 };

typedef struct Caller {
  kvq_control* control;
  int index;
  int with_terminal; /* also a call on the terminal (which a running operation keeps busy) */
  int wrong;         /* calls that gave another answer than a lone call would */
} Caller;

/* One call and the answer a lone call gets; prints what it got otherwise. */
static void Expect(Caller* caller, const char* method, const kvq_value* args, size_t argc,
                   int32_t want_type, int32_t want_number, const char* want_text) {
  kvq_value result;
  const int32_t status = kvq_invoke(caller->control, method, args, argc, &result);
  const int ok = status == KVQ_OK && result.type == want_type &&
                 (want_type != KVQ_TYPE_LONG || result.number == want_number) &&
                 (want_type != KVQ_TYPE_TEXT || strcmp(result.text, want_text) == 0);
  if (!ok) {
    fprintf(stderr, "thread %d, %s: status 0x%08X, type %d, number %d, text %s\n", caller->index,
            method, (unsigned)status, (int)result.type, (int)result.number,
            result.type == KVQ_TYPE_TEXT ? result.text : "-");
    ++caller->wrong;
  }
  kvq_value_clear(&result);
}

static void* CallMany(void* arg) {
  Caller* caller = (Caller*)arg;
  char file[512];
  char base64[16];
  kvq_value args[2];
  int i;
  snprintf(file, sizeof file, "%s/thread%d.txt", Env("KVQ_TEST_DIR"), caller->index);
  for (i = 0; i < kCallsEach; ++i) {
    /* This thread's own file with its own contents: "<index><round>". */
    static const char* const kDigits[] = {"MDA=", "MDE=", "MDI=", "MDM=", "MDQ=", "MDU=",
                                          "MDY=", "MDc=", "MDg=", "MDk="};
    snprintf(base64, sizeof base64, "%s", kDigits[(caller->index * 3 + i) % 10]);
    args[0] = Text(base64);
    args[1] = Text(file);
    Expect(caller, "Base64ToFile", args, 2, KVQ_TYPE_LONG, 0, NULL);
    args[0] = Text(file);
    Expect(caller, "GetFileBase64", args, 1, KVQ_TYPE_TEXT, 0, base64);
    if (caller->with_terminal) Expect(caller, "KVQ_GetSN", NULL, 0, KVQ_TYPE_TEXT, 0, "KVQSIM0001");
  }
  return NULL;
}

typedef struct Swapper {
  kvq_control* control;
  Recorder* recorders[2];
  int until_event; /* swap until one of the two received an event, else kSwaps times */
  int wrong;
} Swapper;

enum { kSwaps = 200 };

static void* SwapCallbacks(void* arg) {
  Swapper* s = (Swapper*)arg;
  int i;
  int waited = 0;
  for (i = 0; s->until_event || i < kSwaps; ++i) {
    if (kvq_set_event_callback(s->control, OnEvent, s->recorders[i % 2]) != KVQ_OK) ++s->wrong;
    if (s->until_event) {
      if (EventCount(s->recorders[0]) + EventCount(s->recorders[1]) > 0 || waited >= kDeadlineMs) break;
      PauseMs(1);
      waited += 1;
    }
  }
  return NULL;
}

/* One round: callers on four threads and a fifth replacing the callback. */
static void RunCallers(kvq_control* c, int with_terminal, Swapper* swapper) {
  pthread_t threads[kCallers + 1];
  Caller callers[kCallers];
  int i;
  for (i = 0; i < kCallers; ++i) {
    callers[i].control = c;
    callers[i].index = i;
    callers[i].with_terminal = with_terminal;
    callers[i].wrong = 0;
    REQUIRE(pthread_create(&threads[i], NULL, CallMany, &callers[i]) == 0);
  }
  REQUIRE(pthread_create(&threads[kCallers], NULL, SwapCallbacks, swapper) == 0);
  for (i = 0; i <= kCallers; ++i) pthread_join(threads[i], NULL);
  for (i = 0; i < kCallers; ++i) CHECK(callers[i].wrong == 0);
  CHECK(swapper->wrong == 0);
}

/* Calls from four threads at once, the callback replaced meanwhile from a
 * fifth, first on the terminal, then while an operation's event arrives:
 * every call gets its own answer, the event reaches one callback once. */
static void Threads(void) {
  Recorder a, b;
  Swapper swapper;
  kvq_control* c = kvq_create();
  REQUIRE(c != NULL);
  RecorderInit(&a);
  RecorderInit(&b);
  swapper.control = c;
  swapper.recorders[0] = &a;
  swapper.recorders[1] = &b;
  swapper.wrong = 0;

  swapper.until_event = 0;
  RunCallers(c, 1, &swapper);

  CHECK(Confirm(c) == 0);
  swapper.until_event = 1;
  RunCallers(c, 0, &swapper);
  CHECK(EventCount(&a) + EventCount(&b) == 1);

  kvq_destroy(c);
  CHECK(EventCount(&a) + EventCount(&b) == 1);
  RecorderFree(&a);
  RecorderFree(&b);
}

typedef struct Racer {
  kvq_control* control;
  pthread_mutex_t* mutex;
  int* destroyed; /* under mutex: kvq_destroy returned */
  int calls;
  int unexpected; /* a status other than KVQ_OK or KVQ_E_INVALID_CONTROL */
  int late;       /* KVQ_OK after kvq_destroy returned */
} Racer;

static void* CallUntilGone(void* arg) {
  Racer* r = (Racer*)arg;
  int32_t status;
  int gone = 0;
  do {
    int destroyed_before;
    pthread_mutex_lock(r->mutex);
    destroyed_before = *r->destroyed;
    pthread_mutex_unlock(r->mutex);
    status = kvq_invoke(r->control, "KVQ_GetSN", NULL, 0, NULL);
    if (status == KVQ_OK && destroyed_before) ++r->late;
    if (status != KVQ_OK && status != KVQ_E_INVALID_CONTROL) ++r->unexpected;
    gone = status == KVQ_E_INVALID_CONTROL;
    pthread_mutex_lock(r->mutex);
    ++r->calls;
    pthread_mutex_unlock(r->mutex);
  } while (!gone);
  return NULL;
}

/* kvq_destroy while other threads call: each call either runs or is refused,
 * none after kvq_destroy returned, and every caller comes back. */
static void DestroyWhileCalled(void) {
  pthread_t threads[kCallers];
  Racer racers[kCallers];
  pthread_mutex_t mutex;
  int destroyed = 0;
  int i;
  int waited = 0;
  int all_called = 0;
  kvq_control* c = kvq_create();
  REQUIRE(c != NULL);
  pthread_mutex_init(&mutex, NULL);
  for (i = 0; i < kCallers; ++i) {
    racers[i].control = c;
    racers[i].mutex = &mutex;
    racers[i].destroyed = &destroyed;
    racers[i].calls = racers[i].unexpected = racers[i].late = 0;
    REQUIRE(pthread_create(&threads[i], NULL, CallUntilGone, &racers[i]) == 0);
  }
  /* Until every caller got through once. */
  while (!all_called && waited < kDeadlineMs) {
    all_called = 1;
    pthread_mutex_lock(&mutex);
    for (i = 0; i < kCallers; ++i) all_called = all_called && racers[i].calls > 0;
    pthread_mutex_unlock(&mutex);
    if (!all_called) {
      PauseMs(5);
      waited += 5;
    }
  }
  CHECK(all_called);
  kvq_destroy(c);
  pthread_mutex_lock(&mutex);
  destroyed = 1;
  pthread_mutex_unlock(&mutex);
  for (i = 0; i < kCallers; ++i) {
    pthread_join(threads[i], NULL);
    CHECK(racers[i].unexpected == 0 && racers[i].late == 0);
  }
  pthread_mutex_destroy(&mutex);
}

/* A callback that runs until the test lets it go. */
typedef struct Blocking {
  pthread_mutex_t mutex;
  pthread_cond_t cond;
  int entered;
  int release;
  int returned;
  int set_returned;
  int calls_after_set;
  kvq_control* control;
  Recorder* replacement;
} Blocking;

static void BlockOnEvent(void* user, int32_t dispid, const char* name, const kvq_value* args,
                         size_t argc) {
  Blocking* b = (Blocking*)user;
  (void)dispid;
  (void)name;
  (void)args;
  (void)argc;
  pthread_mutex_lock(&b->mutex);
  if (b->set_returned) ++b->calls_after_set;
  b->entered = 1;
  pthread_cond_broadcast(&b->cond);
  while (!b->release) pthread_cond_wait(&b->cond, &b->mutex);
  b->returned = 1;
  pthread_mutex_unlock(&b->mutex);
}

static void* RemoveCallback(void* arg) {
  Blocking* b = (Blocking*)arg;
  int returned_before;
  kvq_set_event_callback(b->control, OnEvent, b->replacement);
  pthread_mutex_lock(&b->mutex);
  returned_before = b->returned;
  b->set_returned = 1 + !returned_before; /* 2: returned while the callback ran */
  pthread_cond_broadcast(&b->cond);
  pthread_mutex_unlock(&b->mutex);
  return NULL;
}

/* kvq_set_event_callback from another thread waits for the callback that is
 * running; once it returned, only the new callback is called. */
static void ReplaceWhileRunning(void) {
  Blocking b;
  Recorder replacement;
  pthread_t remover;
  memset(&b, 0, sizeof b);
  RecorderInit(&replacement);
  b.replacement = &replacement;
  pthread_mutex_init(&b.mutex, NULL);
  pthread_cond_init(&b.cond, NULL);
  b.control = kvq_create();
  REQUIRE(b.control != NULL);
  CHECK(kvq_set_event_callback(b.control, BlockOnEvent, &b) == KVQ_OK);
  CHECK(Confirm(b.control) == 0);

  REQUIRE(WaitForFlag(&b.mutex, &b.cond, &b.entered, kDeadlineMs));

  REQUIRE(pthread_create(&remover, NULL, RemoveCallback, &b) == 0);
  /* The remover must not come back while the callback runs: give it the
   * time to do so wrongly, then let the callback go. */
  CHECK(WaitForFlag(&b.mutex, &b.cond, &b.set_returned, 300) == 0);
  pthread_mutex_lock(&b.mutex);
  b.release = 1;
  pthread_cond_broadcast(&b.cond);
  pthread_mutex_unlock(&b.mutex);
  pthread_join(remover, NULL);
  CHECK(b.set_returned == 1);

  /* The next event reaches the new callback only. */
  CHECK(Confirm(b.control) == 0);
  CHECK(WaitForEvents(&replacement, 1, NULL));
  kvq_destroy(b.control);
  CHECK(b.calls_after_set == 0);
  RecorderFree(&replacement);
  pthread_cond_destroy(&b.cond);
  pthread_mutex_destroy(&b.mutex);
}

typedef struct Case {
  const char* name;
  void (*run)(void);
} Case;

static const Case kCases[] = {
    {"serial", Serial},
    {"sign_and_cancel", SignAndCancel},
    {"callback_reentry", CallbackReentry},
    {"bad_arguments", BadArguments},
    {"threads", Threads},
    {"destroy_while_called", DestroyWhileCalled},
    {"replace_while_running", ReplaceWhileRunning},
};

int main(int argc, char** argv) {
  size_t i;
  if (argc != 2) {
    fprintf(stderr, "usage: capi_test CASE\n");
    return 2;
  }
  for (i = 0; i < sizeof kCases / sizeof kCases[0]; ++i) {
    if (strcmp(argv[1], kCases[i].name) == 0) {
      kCases[i].run();
      if (failures != 0) fprintf(stderr, "%s: %d failure(s)\n", argv[1], failures);
      return failures == 0 ? 0 : 1;
    }
  }
  fprintf(stderr, "capi_test: no case %s\n", argv[1]);
  return 2;
}
