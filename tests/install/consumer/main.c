/* SPDX-License-Identifier: MIT */
/* Segments its argument with no dictionary and prints the words, one
 * space between them: what a first program against libtavu does. */
#include <stdio.h>
#include <string.h>
#include <tavu.h>

int main(int argc, char** argv) {
#ifdef TAVU_DATADIR
  /* The data folder the CMake package gave (tavu::datadir). */
  if (argc > 1 && strcmp(argv[1], "--datadir") == 0) {
    printf("%s\n", TAVU_DATADIR);
    return 0;
  }
#endif
  const char* text = argc > 1 ? argv[1] : "hello (world)";
  tavu_handle* h = tavu_new();
  tavu_token* list;
  int first = 1;
  if (h == NULL) return 1;
  tavu_set_charset(h, "utf8");
  tavu_send_text(h, text, (int)strlen(text));
  while ((list = tavu_get_result(h)) != NULL) {
    const tavu_token* t;
    for (t = list; t != NULL; t = t->next) {
      printf("%s%.*s", first ? "" : " ", (int)t->byte_len, text + t->byte_pos);
      first = 0;
    }
    tavu_free_result(list);
  }
  printf("\n");
  tavu_free(h);
  return 0;
}
