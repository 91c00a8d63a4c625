/* Built with `pkg-config --cflags --libs kvqdll` alone: a UTF-8 text to GBK
 * and back through the device library's helpers, and a character GBK lacks
 * refused. Exits 0 when the text came back as it went. */
#include <kvqdll/kvqdll.h>
#include <stdio.h>
#include <string.h>

int main(void) {
  const char* utf8 = "请签名 KVQ";
  char gbk[64];
  char back[3 * sizeof gbk + 1];
  const int n = KVQDll_Utf8ToGbk(utf8, gbk, (int)sizeof gbk);
  const int m = n < 0 ? n : KVQDll_GbkToUtf8(gbk, back, (int)sizeof back);
  if (n != 10 || m != (int)strlen(utf8) || strcmp(back, utf8) != 0) {
    fprintf(stderr, "round trip: %d GBK bytes, %d UTF-8 bytes\n", n, m);
    return 1;
  }
  const int emoji = KVQDll_Utf8ToGbk("\xF0\x9F\x98\x80", gbk, (int)sizeof gbk);
  if (emoji != -1) {
    fprintf(stderr, "an emoji gave %d\n", emoji);
    return 1;
  }
  printf("gbk %d bytes, utf-8 %d bytes\n", n, m);
  return 0;
}
