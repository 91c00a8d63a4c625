/* kvq_sample: the counter terminal's control from C.
 *
 *   kvq_sample [--cancel] PDF [XML]
 *
 * Reads the terminal's serial number (a synchronous call), then has the
 * customer sign PDF (an asynchronous operation: DoKVQ_StartSign returns at
 * once, its outcome arrives later as the event OnAfterKVQ_StartSign). The pen
 * trajectory is written to XML (default: PDF.xml).
 *
 * With --cancel, the first signing is cancelled while the customer is asked
 * to sign (a cancelled operation fires no event), and a second signing shows
 * that the terminal is ready again.
 *
 * The control reads config.ini from KVQ_MODULE_DIR (mode and terminal
 * address). Exit status: 0 done, 1 the terminal or the control failed (the
 * reason is on stderr), 2 usage error.
 *
 * Build: cc kvq_sample.c $(pkg-config --cflags --libs kvq)
 */
#define _POSIX_C_SOURCE 200809L

#include <errno.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <kvq/kvq.h>

/* The signing's own time-out (seconds the terminal waits for the customer)
 * and how much longer the sample waits for its event before it gives up. */
#define SIGN_TIMEOUT_S 30
#define EVENT_MARGIN_S 15

/* What the event callback hands over to the main thread. The callback runs
 * on the control's host thread, and the event's values live only during the
 * callback, so it copies what the sample prints. */
struct sign_events {
  pthread_mutex_t lock;
  pthread_cond_t arrived;
  int count;             /* OnAfterKVQ_StartSign events so far */
  int32_t code;          /* ErrorCode of the latest */
  size_t signed_pdf_len; /* length of its SignPdfBase64 */
};

static void on_event(void* user, int32_t dispid, const char* name, const kvq_value* args,
                     size_t argc) {
  struct sign_events* ev = (struct sign_events*)user;
  (void)dispid;
  if (strcmp(name, "OnAfterKVQ_StartSign") != 0 || argc < 2) return;
  pthread_mutex_lock(&ev->lock);
  ev->count++;
  ev->code = args[0].number;
  ev->signed_pdf_len = args[1].type == KVQ_TYPE_TEXT ? strlen(args[1].text) : 0;
  pthread_cond_signal(&ev->arrived);
  pthread_mutex_unlock(&ev->lock);
}

/* Waits until `count` signing events have arrived or `seconds` passed.
 * Returns the number that arrived. */
static int wait_for_events(struct sign_events* ev, int count, int seconds) {
  struct timespec deadline;
  int got;
  clock_gettime(CLOCK_REALTIME, &deadline);
  deadline.tv_sec += seconds;
  pthread_mutex_lock(&ev->lock);
  while (ev->count < count) {
    if (pthread_cond_timedwait(&ev->arrived, &ev->lock, &deadline) == ETIMEDOUT) break;
  }
  got = ev->count;
  pthread_mutex_unlock(&ev->lock);
  return got;
}

/* Invokes a method whose result is a long. Returns 0 and sets *ret, or prints
 * why the invocation failed and returns -1. */
static int call_long(kvq_control* c, const char* method, const kvq_value* args, size_t argc,
                     int32_t* ret) {
  kvq_value result;
  int32_t status = kvq_invoke(c, method, args, argc, &result);
  if (status != KVQ_OK) {
    fprintf(stderr, "kvq_sample: %s could not be invoked: %s\n", method,
            kvq_error_text(status, "en"));
    return -1;
  }
  *ret = result.number;
  kvq_value_clear(&result);
  return 0;
}

static kvq_value text_arg(const char* text) {
  kvq_value v;
  v.type = KVQ_TYPE_TEXT;
  v.number = 0;
  v.text = text;
  return v;
}

static kvq_value long_arg(int32_t number) {
  kvq_value v;
  v.type = KVQ_TYPE_LONG;
  v.number = number;
  v.text = NULL;
  return v;
}

/* DoKVQ_StartSign(PDFPath, XmlPath, Location, VoiceStr, TimeOut): the
 * signature goes on page 1 at (100, 100); the terminal speaks VoiceStr. */
static int start_signing(kvq_control* c, const char* pdf, const char* xml, const char* label) {
  kvq_value args[5];
  int32_t ret = 0;
  args[0] = text_arg(pdf);
  args[1] = text_arg(xml);
  args[2] = text_arg("1,100,100");
  args[3] = text_arg("请签名");
  args[4] = long_arg(SIGN_TIMEOUT_S);
  if (call_long(c, "DoKVQ_StartSign", args, 5, &ret) != 0) return -1;
  printf("%s: DoKVQ_StartSign returned %d (%s)\n", label, (int)ret, kvq_error_text(ret, "en"));
  if (ret != 0) {
    fprintf(stderr, "kvq_sample: the signing did not start: %s\n", kvq_error_text(ret, "en"));
    return -1;
  }
  return 0;
}

/* Waits for the signing event number `nth` and prints it. */
static int expect_signed(struct sign_events* ev, int nth, const char* xml) {
  int32_t code;
  size_t len;
  if (wait_for_events(ev, nth, SIGN_TIMEOUT_S + EVENT_MARGIN_S) < nth) {
    fprintf(stderr, "kvq_sample: no OnAfterKVQ_StartSign within %d s\n",
            SIGN_TIMEOUT_S + EVENT_MARGIN_S);
    return -1;
  }
  pthread_mutex_lock(&ev->lock);
  code = ev->code;
  len = ev->signed_pdf_len;
  pthread_mutex_unlock(&ev->lock);
  printf("event OnAfterKVQ_StartSign: code %d (%s)\n", (int)code, kvq_error_text(code, "en"));
  if (code != 0) {
    fprintf(stderr, "kvq_sample: the signing failed: %s\n", kvq_error_text(code, "en"));
    return -1;
  }
  printf("signed PDF: %lu characters of Base64; trajectory in %s\n", (unsigned long)len, xml);
  return 0;
}

static int run(kvq_control* c, struct sign_events* ev, const char* pdf, const char* xml,
               int cancel) {
  kvq_value sn;
  int32_t ret = 0;
  int32_t status = kvq_invoke(c, "KVQ_GetSN", NULL, 0, &sn);
  if (status != KVQ_OK) {
    fprintf(stderr, "kvq_sample: KVQ_GetSN could not be invoked: %s\n",
            kvq_error_text(status, "en"));
    return 1;
  }
  if (sn.type != KVQ_TYPE_TEXT || sn.text[0] == '\0') {
    fprintf(stderr,
            "kvq_sample: no serial number: the terminal did not answer "
            "(is it on, and does config.ini in KVQ_MODULE_DIR name it?)\n");
    kvq_value_clear(&sn);
    return 1;
  }
  printf("serial number: %s\n", sn.text);
  kvq_value_clear(&sn);

  if (cancel) {
    if (start_signing(c, pdf, xml, "signing to cancel") != 0) return 1;
    /* The customer is being asked to sign; the teller cancels. The call
     * returns once the terminal has ended the signing. */
    if (call_long(c, "KVQ_CancelOperate", NULL, 0, &ret) != 0) return 1;
    printf("KVQ_CancelOperate returned %d (%s)\n", (int)ret, kvq_error_text(ret, "en"));
    if (ret != 0) {
      fprintf(stderr, "kvq_sample: the cancel failed: %s\n", kvq_error_text(ret, "en"));
      return 1;
    }
    if (wait_for_events(ev, 1, 0) != 0) {
      fprintf(stderr, "kvq_sample: an event arrived for the signing to cancel: it ended "
                      "before the cancel, or the cancel did not stop it\n");
      return 1;
    }
  }
  if (start_signing(c, pdf, xml, cancel ? "next signing" : "signing") != 0) return 1;
  /* Events arrive in order: an event of the cancelled signing would be the
   * first one, before the next signing's customer has even signed. */
  if (expect_signed(ev, 1, xml) != 0) return 1;
  if (cancel) printf("the cancelled signing fired no event\n");
  return 0;
}

int main(int argc, char** argv) {
  int cancel = 0;
  int i = 1;
  const char* pdf;
  char* xml;
  kvq_control* c;
  struct sign_events ev;
  int rc;

  if (i < argc && strcmp(argv[i], "--cancel") == 0) {
    cancel = 1;
    ++i;
  }
  if (argc - i < 1 || argc - i > 2 || argv[i][0] == '-') {
    fprintf(stderr, "usage: kvq_sample [--cancel] PDF [XML]\n");
    return 2;
  }
  pdf = argv[i];
  if (argc - i == 2) {
    xml = malloc(strlen(argv[i + 1]) + 1);
    if (xml) strcpy(xml, argv[i + 1]);
  } else {
    xml = malloc(strlen(pdf) + sizeof ".xml");
    if (xml) sprintf(xml, "%s.xml", pdf);
  }
  if (!xml) {
    fprintf(stderr, "kvq_sample: out of memory\n");
    return 1;
  }

  printf("library %s\n", kvq_version());
  c = kvq_create();
  if (!c) {
    fprintf(stderr, "kvq_sample: the control could not be created\n");
    free(xml);
    return 1;
  }
  memset(&ev, 0, sizeof ev);
  pthread_mutex_init(&ev.lock, NULL);
  pthread_cond_init(&ev.arrived, NULL);
  kvq_set_event_callback(c, on_event, &ev);

  rc = run(c, &ev, pdf, xml, cancel);

  /* No event may reach `ev` once it is gone: the callback is removed (and
   * no longer running) before the control and the state go away. */
  kvq_set_event_callback(c, NULL, NULL);
  kvq_destroy(c);
  pthread_cond_destroy(&ev.arrived);
  pthread_mutex_destroy(&ev.lock);
  free(xml);
  return rc;
}
