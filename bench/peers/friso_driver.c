/* SPDX-License-Identifier: MIT */
/* bench/peers/friso_driver.c: friso (libfriso) over a corpus, measured
 * like bench/tavu_throughput.cc measures libtavu.
 *
 *   friso_driver [--rounds N] simple|complex FRISO.INI CORPUS
 *
 * The corpus is read in 1 MB pieces cut after line breaks; friso takes
 * zero-terminated texts, so each line break becomes a zero and every line
 * is one text. One tab-separated line goes to standard output:
 *   name bytes tokens checksum seconds MB/s load_ms usable_ms rss_kb -
 * load_ms is friso_init_from_ifile (the lexicons); usable_ms adds the first
 * token. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <friso/friso.h>
#include <friso/friso_API.h>
#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

enum { CHUNK = 1 << 20 };

static double now_seconds(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (double)ts.tv_sec + ts.tv_nsec * 1e-9;
}

static long peak_rss_kb(void) {
  FILE* f = fopen("/proc/self/status", "r");
  char line[256];
  long kb = -1;
  if (f != NULL) {
    while (fgets(line, sizeof line, f) != NULL) {
      if (sscanf(line, "VmHWM: %ld kB", &kb) == 1) break;
    }
    fclose(f);
  }
  if (kb < 0) {
    struct rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    kb = ru.ru_maxrss;
  }
  return kb;
}

/* The corpus in pieces ending after a line break. */
struct reader {
  int fd;
  char* buf; /* CHUNK bytes and one more for a closing zero */
  size_t have, consumed;
  int eof;
};

static void reader_rewind(struct reader* r) {
  lseek(r->fd, 0, SEEK_SET);
  r->have = r->consumed = 0;
  r->eof = 0;
}

static size_t reader_next(struct reader* r, char** data) {
  if (r->consumed > 0) {
    memmove(r->buf, r->buf + r->consumed, r->have - r->consumed);
    r->have -= r->consumed;
    r->consumed = 0;
  }
  while (!r->eof && r->have < CHUNK) {
    ssize_t got = read(r->fd, r->buf + r->have, CHUNK - r->have);
    if (got <= 0) {
      r->eof = 1;
      break;
    }
    r->have += (size_t)got;
  }
  size_t cut = r->have;
  if (!r->eof) {
    char* nl = memrchr(r->buf, '\n', r->have);
    if (nl != NULL) cut = (size_t)(nl - r->buf) + 1;
  }
  r->consumed = cut;
  *data = r->buf;
  return cut;
}

/* Segments every line of the piece; returns the number of tokens, and
 * folds their offsets into *checksum. The piece's line breaks become
 * zeros, and so does the byte after it (restored afterwards). */
static uint64_t segment_piece(friso_t friso, friso_config_t config,
                              friso_task_t task, char* data, size_t len,
                              uint64_t* checksum, int first_only) {
  uint64_t tokens = 0;
  char saved = data[len];
  data[len] = '\0';
  size_t start = 0;
  while (start < len) {
    char* nl = memchr(data + start, '\n', len - start);
    size_t end = nl != NULL ? (size_t)(nl - data) : len;
    data[end] = '\0';
    friso_set_text(task, data + start);
    while (config->next_token(friso, config, task) != NULL) {
      ++tokens;
      *checksum = *checksum * 31 + (uint64_t)task->token->offset + start;
      if (first_only) break;
    }
    if (nl != NULL) *nl = '\n';
    if (first_only && tokens > 0) break;
    start = end + 1;
  }
  data[len] = saved;
  return tokens;
}

int main(int argc, char** argv) {
  int rounds = 3, arg = 1;
  if (argc > 3 && strcmp(argv[1], "--rounds") == 0) {
    rounds = atoi(argv[2]);
    arg = 3;
  }
  if (argc - arg != 3) {
    fprintf(stderr,
            "usage: friso_driver [--rounds N] simple|complex FRISO.INI "
            "CORPUS\n");
    return 2;
  }
  const char* mode = argv[arg];
  struct reader in = {open(argv[arg + 2], O_RDONLY), malloc(CHUNK + 1), 0, 0,
                      0};
  if (in.fd < 0 || in.buf == NULL) {
    fprintf(stderr, "friso_driver: cannot open %s\n", argv[arg + 2]);
    return 2;
  }
  char* data;
  size_t len = reader_next(&in, &data);

  double t0 = now_seconds();
  friso_t friso = friso_new();
  friso_config_t config = friso_new_config();
  if (friso_init_from_ifile(friso, config, argv[arg + 1]) != 1) {
    fprintf(stderr, "friso_driver: cannot initialise from %s\n",
            argv[arg + 1]);
    return 2;
  }
  double load_ms = (now_seconds() - t0) * 1e3;
  friso_set_mode(config, strcmp(mode, "simple") == 0 ? __FRISO_SIMPLE_MODE__
                                                     : __FRISO_COMPLEX_MODE__);
  friso_task_t task = friso_new_task();
  uint64_t checksum = 0;
  segment_piece(friso, config, task, data, len, &checksum, 1);
  double usable_ms = (now_seconds() - t0) * 1e3;

  double best = -1;
  uint64_t bytes = 0, tokens = 0;
  for (int round = 0; round < rounds; ++round) {
    reader_rewind(&in);
    bytes = tokens = checksum = 0;
    double s0 = now_seconds();
    uint64_t base = 0;
    while ((len = reader_next(&in, &data)) > 0) {
      uint64_t sum = 0;
      tokens += segment_piece(friso, config, task, data, len, &sum, 0);
      checksum = checksum * 131 + sum + base;
      bytes += len;
      base += len;
    }
    double s = now_seconds() - s0;
    if (best < 0 || s < best) best = s;
  }
  friso_free_task(task);
  friso_free_config(config);
  friso_free(friso);
  printf("friso-%s\t%" PRIu64 "\t%" PRIu64 "\t%016" PRIx64
         "\t%.3f\t%.2f\t%.2f\t%.2f\t%ld\t-\n",
         mode, bytes, tokens, checksum, best, bytes / best / 1e6, load_ms,
         usable_ms, peak_rss_kb());
  free(in.buf);
  close(in.fd);
  return 0;
}
