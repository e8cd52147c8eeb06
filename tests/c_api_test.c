/* SPDX-License-Identifier: MIT */
/* tests/c_api_test.c: the public headers as a C99 program sees them, and
 * a round trip through the library from C. Built with -Wstrict-prototypes
 * -Werror, so a declaration without a prototype fails the build. */
#include "tavu.h"
#include "tavu_ext.h"

#include <stddef.h>
#include <stdio.h>
#include <string.h>

static int check(int ok, const char* what) {
  if (!ok) fprintf(stderr, "c_api_test: %s\n", what);
  return ok ? 0 : 1;
}

int main(void) {
  static const char text[] = "abc (x)";
  tavu_handle* h = tavu_new();
  tavu_handle* fork;
  tavu_token* list;
  tavu_word_stat* tops;
  int failures = 0;

  failures += check(h != NULL, "tavu_new returned NULL");
  if (h == NULL) return 1;
  tavu_set_charset(h, "UTF-8");
  tavu_send_text(h, text, (int)strlen(text));

  list = tavu_get_result(h);
  failures += check(list != NULL, "no first list");
  if (list != NULL) {
    failures += check(list->byte_pos == 0 && list->byte_len == 3 &&
                          strcmp(list->attr, "en") == 0 && list->next == NULL,
                      "first list is not the token abc/en");
    tavu_free_result(list);
  }

  tops = tavu_get_tops(h, 0, "en");
  failures += check(tops != NULL && strcmp(tops->word_text, "abc") == 0 &&
                        tops->occurrences == 1 && tops->attr[0] == 'e' &&
                        tops->attr[1] == 'n',
                    "tavu_get_tops does not rank abc first");
  tavu_free_tops(tops);
  failures += check(tavu_has_word(h, "un") == 1, "no un word found");

  /* The statistics left the position after abc. */
  list = tavu_get_result(h);
  failures += check(list != NULL && list->byte_pos == 4 &&
                        strcmp(list->attr, "un") == 0,
                    "second list is not the opening parenthesis");
  tavu_free_result(list);

  /* The rest in bulk, through the extension header's batch record. */
  {
    int32_t pos[4], chars[4];
    char bytes[TAVU_TOKEN_TEXT_MIN];
    tavu_token_batch batch;
    int n;
    memset(&batch, 0, sizeof batch);
    batch.cap = 4;
    batch.byte_pos = pos;
    batch.char_pos = chars;
    batch.text = bytes;
    batch.text_cap = (int32_t)sizeof bytes;
    n = tavu_get_tokens(h, &batch);
    failures += check(n == 2 && pos[0] == 5 && pos[1] == 6 && chars[1] == 6 &&
                          batch.text_len == 4 &&
                          memcmp(bytes, "x\0)\0", 4) == 0,
                      "tavu_get_tokens does not give x and )");
    failures += check(tavu_get_tokens(h, &batch) == 0,
                      "tavu_get_tokens gives more than the text holds");
  }

  fork = tavu_fork(h);
  failures += check(fork != NULL, "tavu_fork returned NULL");
  tavu_free(h);
  tavu_free(fork);
  tavu_free(tavu_fork(NULL));
  tavu_free_result(NULL);
  tavu_free_tops(NULL);
  return failures == 0 ? 0 : 1;
}
