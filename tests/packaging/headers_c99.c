/* Both installed headers as a C99 program sees them: compiled with
 * -std=c99 -pedantic-errors and every warning an error. */
#include <kvq/kvq.h>
#include <kvqdll/kvqdll.h>

int kvq_headers_c99(void);

int kvq_headers_c99(void) {
  kvq_value value = {KVQ_TYPE_TEXT, 0, ""};
  kvq_event_callback on_event = 0;
  KVQDllCallbackS on_signed = 0;
  int (*to_gbk)(const char*, char*, int) = KVQDll_Utf8ToGbk;
  int (*get_sn)(char*) = KVQDll_60;
  kvq_control* (*create)(void) = kvq_create;
  return value.type + (on_event == 0) + (on_signed == 0) + (to_gbk != 0) + (get_sn != 0) +
         (create != 0) + (KVQ_E_UNKNOWN_NAME != KVQ_OK) + KVQDLL_SMALL_BUFFER;
}
