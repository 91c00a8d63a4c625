/* A C program built from the installed development files alone, the way an
 * integrator builds one:
 *
 *   cc sign_once.c $(pkg-config --cflags --libs kvq) -o sign_once
 *   sign_once FORM.pdf
 *
 * It prints the terminal's serial number, has FORM.pdf signed and prints the
 * signing's event; it exits 0 when both succeeded. The control takes its
 * settings from the environment (KVQ_MODULE_DIR, KVQ_PUBLIC_DIR). */
#include <kvq/kvq.h>
#include <stdio.h>
#include <string.h>
#include <threads.h>
#include <time.h>

/* The wait is twice the signing's own limit, leaving a signing that runs out its 30 s time to
   report before main gives up. */
enum { kSignTimeoutSeconds = 30, kWaitSeconds = 60 };

/* Guards signed_code and has_signed. sign_event needs no lock because main sets it before it
   registers the callback. */
static mtx_t lock;
static cnd_t arrived;
static const char* sign_event = "";
/* Starts nonzero so that a code never delivered cannot pass for success. */
static int signed_code = 1;
static int has_signed = 0;

/* On the control's host thread. */
static void on_event(void* user, int32_t dispid, const char* name, const kvq_value* args, size_t argc) {
  (void)user;
  printf("event %s (%d)", name, (int)dispid);
  for (size_t i = 0; i < argc; ++i) {
    if (args[i].type == KVQ_TYPE_LONG) printf(" %d", (int)args[i].number);
    if (args[i].type == KVQ_TYPE_TEXT) printf(" [%zu bytes]", strlen(args[i].text));
  }
  printf("\n");
  fflush(stdout);
  /* Other events are only printed. The signing's own event counts only when its first argument is
     a number, since that is the result code. */
  if (strcmp(name, sign_event) == 0 && argc > 0 && args[0].type == KVQ_TYPE_LONG) {
    mtx_lock(&lock);
    signed_code = args[0].number;
    has_signed = 1;
    cnd_signal(&arrived);
    mtx_unlock(&lock);
  }
}

/* Returns 1 so that main can return it directly while there is nothing to release; later failures
   drop the value, as rc is already 1. */
static int fail(const char* what, int32_t code) {
  fprintf(stderr, "%s: %d %s\n", what, (int)code, kvq_error_text(code, "en"));
  return 1;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s FORM.pdf\n", argv[0]);
    return 2;
  }
  mtx_init(&lock, mtx_plain);
  cnd_init(&arrived);
  const size_t method = kvq_method_find("DoKVQ_StartSign");
  if (method == (size_t)-1) return fail("no method DoKVQ_StartSign", KVQ_E_UNKNOWN_NAME);
  sign_event = kvq_method_event(method);

  kvq_control* control = kvq_create();
  if (control == NULL) return fail("kvq_create", KVQ_E_INVALID_CONTROL);
  int rc = 1;
  kvq_value sn = {KVQ_TYPE_NONE, 0, NULL};
  int32_t status = kvq_invoke(control, "KVQ_GetSN", NULL, 0, &sn);
  if (status != KVQ_OK || sn.type != KVQ_TYPE_TEXT) {
    fail("KVQ_GetSN", status);
    goto out;
  }
  printf("serial %s\n", sn.text);
  kvq_value_clear(&sn);

  /* Registered before the signing starts, so an event that comes at once is not missed. */
  kvq_set_event_callback(control, on_event, NULL);
  char xml[4096];
  snprintf(xml, sizeof xml, "%s.xml", argv[1]);
  const kvq_value args[] = {
      {KVQ_TYPE_TEXT, 0, argv[1]},     {KVQ_TYPE_TEXT, 0, xml},
      {KVQ_TYPE_TEXT, 0, "1,100,100"}, {KVQ_TYPE_TEXT, 0, "请签名"},
      {KVQ_TYPE_LONG, kSignTimeoutSeconds, NULL},
  };
  kvq_value started = {KVQ_TYPE_NONE, 0, NULL};
  status = kvq_invoke(control, "DoKVQ_StartSign", args, sizeof args / sizeof args[0], &started);
  if (status != KVQ_OK) {
    fail("DoKVQ_StartSign", status);
    goto out;
  }
  /* Two results are checked: status tells whether the call went through, started.number what the
     method itself answered. */
  if (started.number != 0) {
    fail("DoKVQ_StartSign returned", started.number);
    goto out;
  }

  struct timespec deadline;
  /* cnd_timedwait takes an absolute UTC time, so a spurious wakeup does not lengthen the wait. */
  timespec_get(&deadline, TIME_UTC);
  deadline.tv_sec += kWaitSeconds;
  mtx_lock(&lock);
  /* The flag is tested before each wait, so an event that arrived earlier ends the loop at once; a
     time-out ends it too. */
  while (!has_signed && cnd_timedwait(&arrived, &lock, &deadline) == thrd_success) {
  }
  const int done = has_signed;
  const int code = signed_code;
  mtx_unlock(&lock);
  if (!done) {
    fprintf(stderr, "no %s within %d s\n", sign_event, kWaitSeconds);
  } else if (code != 0) {
    fail(sign_event, code);
  } else {
    rc = 0;
  }
out:
  /* The callback uses the lock and the condition, so it is taken off and the control destroyed
     before they are. */
  kvq_set_event_callback(control, NULL, NULL);
  kvq_destroy(control);
  cnd_destroy(&arrived);
  mtx_destroy(&lock);
  return rc;
}
