// SPDX-License-Identifier: MIT
// A handle and its forks may be used from different threads at once. One
// handle loads the default dictionary (loaded whole into memory, and again
// searched in place), a small dictionary over it whose words and prefixes
// make the lookups merge the two layers' flags, and the default rules;
// sixteen forks segment sixteen
// different texts under different modes in sixteen threads at the same
// time, some forking again, while the source handle is freed after the
// first round. Every thread's tokens and statistics must equal what the
// same work gives on one thread. Run under ThreadSanitizer
// (tools/ci_tsan.sh), it also reports any write a lookup makes into the
// memory the forks share. Beside it, threads share one read-only XDB
// handle directly, its page cache and memo included.
//
// The default data is the build's data/ directory, or the directory that
// TAVU_TEST_DEFAULT_DATA names (a sanitizer build without the tools).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "base/char_width.h"
#include "base/platform.h"
#include "store/xdb.h"
#include "store/xdb_page_cache.h"
#include "store/xdb_build.h"
#include "tavu.h"
#include "tests/test_util.h"

#ifndef TAVU_TEST_BUILD_DATA
#define TAVU_TEST_BUILD_DATA ""
#endif

namespace {

using tavu_test::handle_ptr;
using tavu_test::scratch_dir;

// Words over the default dictionary: 学生 is a word in both (the default
// also knows longer words beginning with it), and the longer words make
// prefix entries here (研究, 人民, 北京大学) of what the default holds as
// words.
const char kUserWords[] =
    "研究生命 5 8 n\n"
    "北京大学生 3 7 n\n"
    "人民共和 2 6 n\n"
    "学生 100 3 n\n"
    "电池寿命 4 9 n\n";

constexpr int kThreads = 16;
constexpr int kRounds = 3;

// Pieces of plain prose, put together differently for every thread.
const char* const kPieces[] = {
    "今天上午，市政府召开新闻发布会，介绍了今年城市建设的主要进展和下一步"
    "的工作安排。",
    "研究人员在实验室里连续工作了三个月，终于找到了提高电池寿命的新方法，"
    "这项成果将在明年投入生产。",
    "北京大学的学生们利用暑假到山区小学支教，给孩子们带去了图书、文具和许"
    "多有趣的科学课程。",
    "随着经济的发展，越来越多的农民走进城市，他们的生活方式和消费观念也在"
    "发生深刻的变化。",
    "这家公司去年的销售收入增长了百分之二十，利润达到历史最高水平，股东们"
    "对管理层的表现十分满意。",
    "专家指出，保护环境不仅是政府的责任，也需要每一个普通市民从身边的小事"
    "做起，节约用水用电。",
    "中华人民共和国成立以来，教育事业取得了巨大的成就，全国人口的文化水平"
    "有了明显的提高。",
    "他一边喝着热茶，一边翻看当天的报纸，窗外的雨下个不停，街上的行人撑着"
    "五颜六色的雨伞匆匆走过。",
    "足球比赛进行到第八十分钟，主队终于打进了一个漂亮的进球，看台上的观众"
    "激动得站了起来。",
    "为了迎接春节，家家户户都忙着打扫卫生、购买年货，孩子们最盼望的是穿新"
    "衣服和放鞭炮。",
};
constexpr int kPieceCount = sizeof kPieces / sizeof kPieces[0];

// Thread i's text: every piece once, starting at a different one and in a
// different stride, with Latin words, digits and a line end between.
std::string text_of(int i) {
  std::string t;
  const int stride = i % 2 == 0 ? 3 : 7;  // both prime to the piece count
  for (int k = 0; k < kPieceCount; ++k) {
    t += kPieces[(i + k * stride) % kPieceCount];
    if (k % 3 == i % 3) t += " Thread " + std::to_string(i) + " 2024\n";
  }
  return t;
}

// Thread i's settings: every mode combination the engine has comes up.
void set_mode(tavu_handle* h, int i) {
  tavu_set_ignore(h, i & 1);
  tavu_set_duality(h, (i >> 1) & 1);
  const int splits[] = {0, SPLIT_SHORT, SPLIT_SHORT | SPLIT_PAIRS,
                        SPLIT_ALL_CHARS};
  tavu_set_multi(h, splits[(i >> 2) & 3]);
}

// Every token (offset, length, weight, attribute) of a whole pass, then the
// statistics of the text.
std::string segment(tavu_handle* h, const std::string& text) {
  std::string out;
  char buf[64];
  tavu_send_text(h, text.data(), static_cast<int>(text.size()));
  while (tavu_token* list = tavu_get_result(h)) {
    for (tavu_token* t = list; t != nullptr; t = t->next) {
      std::snprintf(buf, sizeof buf, "%d,%d,%.9g,%s ", t->byte_pos,
                    t->byte_len, static_cast<double>(t->idf), t->attr);
      out += buf;
    }
    out += '\n';
    tavu_free_result(list);
  }
  tavu_send_text(h, text.data(), static_cast<int>(text.size()));
  tavu_word_stat* tops = tavu_get_tops(h, 20, nullptr);
  for (tavu_word_stat* s = tops; s != nullptr; s = s->next_stat) {
    std::snprintf(buf, sizeof buf, "|%u,%.9g,%.2s ", s->occurrences,
                  static_cast<double>(s->weight_sum), s->attr);
    out += s->word_text;
    out += buf;
  }
  tavu_free_tops(tops);
  return out;
}

std::string data_dir() {
  const char* env = std::getenv("TAVU_TEST_DEFAULT_DATA");
  return env != nullptr && env[0] != '\0' ? env : TAVU_TEST_BUILD_DATA;
}

bool readable(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  std::fclose(f);
  return true;
}

class ForkThreads : public ::testing::TestWithParam<int> {};

TEST_P(ForkThreads, ForksOfOneHandleRunAtOnce) {
  const std::string dict = data_dir() + "/dict-utf8.xdb";
  const std::string rules = data_dir() + "/rules-utf8.ini";
  if (!readable(dict) || !readable(rules)) {
    GTEST_SKIP() << "no default data in '" << data_dir() << "'";
  }
  scratch_dir dir;
  const std::string list = dir.write("user.txt", kUserWords);
  const std::string user = dir.path() + "/user.xdb";
  ASSERT_EQ(tavu::xdb_build_status::done,
            tavu::xdb_build_from_text(list.c_str(), &tavu::utf8_widths,
                                      user.c_str())
                .status);
  tavu_handle* src = tavu_new();
  ASSERT_NE(nullptr, src);
  tavu_set_charset(src, "utf8");
  ASSERT_EQ(0, tavu_add_dict(src, dict.c_str(), GetParam()));
  ASSERT_EQ(0, tavu_add_dict(src, user.c_str(), GetParam()));
  tavu_set_rule(src, rules.c_str());

  // What each thread must see, worked out on this thread first.
  std::vector<std::string> texts;
  std::vector<std::string> want;
  for (int i = 0; i < kThreads; ++i) {
    texts.push_back(text_of(i));
    handle_ptr f(tavu_fork(src));
    set_mode(f.get(), i);
    want.push_back(segment(f.get(), texts[i]));
  }

  std::vector<tavu_handle*> forks;
  for (int i = 0; i < kThreads; ++i) {
    forks.push_back(tavu_fork(src));
    ASSERT_NE(nullptr, forks.back());
  }
  std::atomic<int> first_round_done{0};
  std::atomic<bool> source_freed{false};
  std::vector<std::vector<std::string>> got(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      tavu_handle* h = forks[i];
      set_mode(h, i);
      for (int r = 0; r < kRounds; ++r) {
        if (r == 1) {
          // The later rounds run while the source goes away.
          first_round_done.fetch_add(1);
          while (!source_freed.load()) std::this_thread::yield();
        }
        if (i % 4 == r % 4) {
          // A fork of the fork, made and freed while the others run.
          tavu_handle* again = tavu_fork(h);
          got[i].push_back(segment(again, texts[i]));
          tavu_free(again);
        } else {
          got[i].push_back(segment(h, texts[i]));
        }
      }
      tavu_free(h);
    });
  }
  while (first_round_done.load() < kThreads) std::this_thread::yield();
  tavu_free(src);
  source_freed.store(true);
  for (std::thread& t : threads) t.join();

  for (int i = 0; i < kThreads; ++i) {
    ASSERT_EQ(static_cast<size_t>(kRounds), got[i].size());
    for (int r = 0; r < kRounds; ++r) {
      EXPECT_EQ(want[i], got[i][r]) << "thread " << i << ", round " << r;
    }
  }
  // The texts are segmented into something, and differently.
  EXPECT_GT(want[0].size(), texts[0].size() / 3);
  EXPECT_NE(want[0], want[1]);
}

INSTANTIATE_TEST_SUITE_P(Dictionary, ForkThreads,
                         ::testing::Values(static_cast<int>(DICT_IN_MEMORY),
                                           0),
                         [](const ::testing::TestParamInfo<int>& p) {
                           return std::string(p.param ? "InMemory"
                                                      : "InPlace");
                         });

TEST(SharedXdb, OneReadOnlyFileAnswersManyThreadsAtOnce) {
  // A small file, which the page cache holds whole: threads meet on its
  // few pages all the time, and one that finds a page being read by
  // another reads the file itself; absent keys and values of every length
  // go through the memo. Every answer must be the model's.
  scratch_dir dir;
  const std::string path = dir.path() + "/shared.xdb";
  std::map<std::string, std::string> model;
  tavu::xdb_handle* w = tavu::xdb_create_file(path.c_str(), 0, 7);
  ASSERT_NE(nullptr, w);
  for (int i = 0; i < 600; ++i) {
    const std::string key = "k" + std::to_string(i * 7919 % 1000);
    const std::string value(static_cast<size_t>(1 + i % 30),
                            static_cast<char>('a' + i % 26));
    tavu::xdb_store(w, value.data(), static_cast<int>(value.size()),
                    key.data(), static_cast<int>(key.size()));
    model[key] = value;
  }
  tavu::xdb_close_file(w);
  tavu::xdb_handle* r = tavu::xdb_open_file(path.c_str(), 'r');
  ASSERT_NE(nullptr, r);

  std::vector<int> wrong(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 20; ++round) {
        for (int i = 0; i < 1200; ++i) {
          const std::string key = "k" + std::to_string((i * 31 + t * 97) % 1200);
          const auto it = model.find(key);
          int len = 0;
          char* v = tavu::xdb_lookup(r, key.data(),
                                     static_cast<int>(key.size()), &len);
          const bool right =
              it == model.end()
                  ? v == nullptr
                  : v != nullptr && std::string(v, static_cast<size_t>(len)) ==
                                        it->second;
          if (!right) ++wrong[static_cast<size_t>(t)];
          std::free(v);
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  tavu::xdb_close_file(r);
  EXPECT_EQ(std::vector<int>(kThreads, 0), wrong);
}

// Threads reading and viewing one page cache at once, in sets of pages
// (a limit of eight pages: sets taken by another thread send reads to the
// file, pages give way under readers of other pages) and holding the
// whole file (pages read by the first thread that needs them): every byte
// read or viewed must be the file's.
TEST(SharedPageCache, ThreadsReadAndViewTheFileBytes) {
  scratch_dir dir;
  const std::string path = dir.path() + "/pages.bin";
  std::string bytes(40 * 4096 + 100, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = static_cast<char>(i * 2654435761u >> 13);
  }
  {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(nullptr, f);
    ASSERT_EQ(bytes.size(), std::fwrite(bytes.data(), 1, bytes.size(), f));
    std::fclose(f);
  }
  const int fd = tavu::platform_open(path.c_str(), 0);
  ASSERT_GE(fd, 0);
  const uint32_t size = static_cast<uint32_t>(bytes.size());
  for (uint32_t limit_pages : {8u, 64u}) {
    SCOPED_TRACE(limit_pages);
    tavu::xdb_page_cache* cache =
        tavu::xdb_page_cache_create(size, limit_pages * 4096);
    ASSERT_NE(nullptr, cache);
    std::vector<int> wrong(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        uint32_t r = 12345u + static_cast<uint32_t>(t) * 7919u;
        std::string got(2 * 4096, '\0');
        for (int i = 0; i < 3000; ++i) {
          r = r * 1103515245u + 12345u;
          const uint32_t n = 1 + (r >> 8) % (2 * 4096);
          const uint32_t at = (r >> 3) % (size - n + 1);
          if (tavu::xdb_page_cache_read(cache, fd, size, at, &got[0], n) != n ||
              got.compare(0, n, bytes, at, n) != 0) {
            ++wrong[static_cast<size_t>(t)];
          }
          const uint32_t vn = 1 + r % 64;
          const uint32_t vat = (r >> 5) % (size - vn + 1);
          tavu::xdb_page_view v;
          if (tavu::xdb_page_cache_view(cache, fd, size, vat, vn, &v)) {
            if (bytes.compare(vat, vn, reinterpret_cast<const char*>(v.bytes),
                              vn) != 0) {
              ++wrong[static_cast<size_t>(t)];
            }
            tavu::xdb_page_cache_unview(&v);
          }
          tavu::xdb_page_cache_prefetch(cache, size, at, 512);
        }
      });
    }
    for (std::thread& th : threads) th.join();
    tavu::xdb_page_cache_destroy(cache);
    EXPECT_EQ(std::vector<int>(kThreads, 0), wrong);
  }
  tavu::platform_close(fd);
}

}  // namespace
