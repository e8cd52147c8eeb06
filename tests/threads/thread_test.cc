// SPDX-License-Identifier: MIT
// Handles that share nothing may be used from different threads at once.
// Eight threads each build a handle of their own, open their own layers of
// the same dictionary files (an XDB searched in place, an XDB loaded with
// DICT_IN_MEMORY, a text list shared by all threads and one of the
// thread's own, both going through the cache), load the rule file and
// segment a different text under a different mode, all at the same time;
// every thread's output must equal what the same work gives on one thread.
// Run under ThreadSanitizer (tools/ci_tsan.sh) this also reports any state
// that the library shares between handles without saying so.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/char_width.h"
#include "store/word_entry.h"
#include "store/xdb.h"
#include "tavu.h"
#include "tests/test_util.h"

namespace {

using tavu_test::handle_ptr;
using tavu_test::make_handle;

constexpr int kThreads = 8;
constexpr int kRounds = 6;

struct word_line {
  const char* word;
  float tf;
  float idf;
  const char* attr;
};

const word_line kInPlaceWords[] = {
    {"中国", 1000, 2.5f, "ns"},
    {"人民", 800, 2.8f, "n"},
    {"中华人民共和国", 100, 9, "ns"},
    {"共和国", 300, 5, "n"},
    {"北京", 900, 4, "ns"},
    {"大学", 700, 3.5f, "n"},
    {"北京大学", 200, 7, "nt"},
    {"学生", 800, 3.2f, "n"},
    {"研究", 600, 3.8f, "vn"},
    {"研究生", 300, 5.1f, "n"},
    {"生命", 400, 4, "n"},
    {"起源", 300, 4.2f, "n"},
    {"我们", 1500, 1.5f, "r"},
    {"的", 9000, 0.1f, "u"},
    {"是", 6000, 0.3f, "v"},
    {"在", 4000, 0.4f, "p"},
};

const word_line kInMemoryWords[] = {
    {"电脑", 300, 4, "n"},      {"游戏", 400, 3.6f, "n"},
    {"电脑游戏", 50, 7, "n"},   {"上海", 700, 4.4f, "ns"},
    {"老师", 300, 4, "n"},      {"学习", 500, 3, "v"},
    {"天安门", 80, 7.5f, "ns"}, {"人民币", 90, 6.5f, "n"},
};

const char kSharedList[] =
    "和尚 50 6.0 n\n尚未 80 5.5 d\n结婚 120 5.0 v\n张三 30 8.0 nr\n"
    "卡拉OK 20 7.0 n\n";

const char* const kOwnWords[kThreads] = {"一号", "二号", "三号", "四号",
                                         "五号", "六号", "七号", "八号"};

const char kRules[] =
    "[special]\nC++\nTCP/IP\n[nostats]\nnostatsword\n"
    "[surname]\n:type = prefix\n:znum = 1,2\n:attr = nr\n张\n王\n李\n"
    "[unit]\n:type = suffix\n:include = num\n:attr = mq\n个\n岁\n"
    "[num]\n:line = n\n一二三四五六七八九十\n"
    "[attrs]\nnr+v=3\nn(2)+n=2\n";

const char* const kSentences[] = {
    "我们在北京大学研究生命起源。",
    "中华人民共和国的人民在上海学习电脑游戏，",
    "和尚尚未结婚，张三是老师王五。",
    "TCP/IP and c++ 3.14 U.S.A nostatsword 192.168.0.1 abc123",
    "天安门在北京，人民币是中国的三个。",
    "卡拉OK well-known 研究生 李四岁",
};
constexpr int kSentenceCount = sizeof kSentences / sizeof kSentences[0];

// The stored entries of a word list: each word, and each prefix of two or
// more characters of a longer word as ENTRY_HAS_LONGER.
std::map<std::string, tavu::word_entry> entries_of(const word_line* words,
                                                   int n) {
  std::map<std::string, tavu::word_entry> out;
  for (int i = 0; i < n; ++i) {
    const std::string w = words[i].word;
    tavu::word_entry& e = out[w];
    e.tf = words[i].tf;
    e.idf = words[i].idf;
    e.flags |= tavu::ENTRY_IS_WORD;
    std::memset(e.attr, 0, sizeof e.attr);
    std::strncpy(e.attr, words[i].attr, 2);
    size_t p = tavu::utf8_widths.width[static_cast<unsigned char>(w[0])];
    while (p < w.size()) {
      p += tavu::utf8_widths.width[static_cast<unsigned char>(w[p])];
      if (p < w.size()) out[w.substr(0, p)].flags |= tavu::ENTRY_HAS_LONGER;
    }
  }
  return out;
}

std::string write_xdb(const tavu_test::scratch_dir& dir, const char* name,
                      const word_line* words, int n) {
  const std::string path = dir.path() + "/" + name;
  tavu::xdb_handle* x = tavu::xdb_create_file(path.c_str(), 0, 31);
  EXPECT_NE(nullptr, x);
  if (x == nullptr) return path;
  for (const auto& kv : entries_of(words, n)) {
    unsigned char bytes[tavu::WORD_ENTRY_SIZE];
    tavu::word_entry_encode(kv.second, bytes);
    tavu::xdb_store(x, reinterpret_cast<const char*>(bytes), sizeof bytes,
                    kv.first.data(), static_cast<int>(kv.first.size()));
  }
  tavu::xdb_close_file(x);
  return path;
}

struct job_files {
  std::string in_place;
  std::string in_memory;
  std::string shared_list;
  std::string own_list[kThreads];
  std::string rules;
};

std::string text_for(int t) {
  std::string text;
  for (int r = 0; r < t + 2; ++r) {
    for (int s = 0; s < kSentenceCount; ++s) {
      text += kSentences[(s + t + r) % kSentenceCount];
    }
    text += kOwnWords[t];
    text += "\n";
  }
  return text;
}

void dump_stats(std::ostringstream& out, tavu_word_stat* list) {
  for (tavu_word_stat* s = list; s != nullptr; s = s->next_stat) {
    out << s->word_text << '=' << s->weight_sum << '*' << s->occurrences << '/'
        << std::string(s->attr, strnlen(s->attr, 2)) << ' ';
  }
  tavu_free_tops(list);
  out << '\n';
}

// Thread t's whole job, from opening the dictionaries to the statistics;
// everything it made is dumped into one string.
std::string run_job(const job_files& f, int t) {
  handle_ptr source = make_handle("utf8");
  std::ostringstream out;
  out << tavu_add_dict(source.get(), f.in_place.c_str(), 0)
      << tavu_add_dict(source.get(), f.in_memory.c_str(), DICT_IN_MEMORY)
      << tavu_add_dict(source.get(), f.shared_list.c_str(), DICT_TEXT)
      << tavu_add_dict(source.get(), f.own_list[t].c_str(),
                       DICT_TEXT | DICT_IN_MEMORY)
      << '\n';
  tavu_set_rule(source.get(), f.rules.c_str());
  tavu_set_ignore(source.get(), t & 1);
  tavu_set_duality(source.get(), (t >> 1) & 1);
  static const int kSplits[] = {0, SPLIT_SHORT | SPLIT_PAIRS, SPLIT_MAIN_CHARS,
                                SPLIT_ALL_CHARS};
  tavu_set_multi(source.get(), kSplits[(t >> 1) % 4]);
  // The fork stays on this thread with its source, as it must.
  handle_ptr h(tavu_fork(source.get()));
  source.reset();

  const std::string text = text_for(t);
  tavu_send_text(h.get(), text.data(), static_cast<int>(text.size()));
  while (tavu_token* list = tavu_get_result(h.get())) {
    for (tavu_token* tok = list; tok != nullptr; tok = tok->next) {
      out << text.substr(tok->byte_pos, tok->byte_len) << '@' << tok->byte_pos
          << '/' << tok->attr << '/' << tok->idf << ' ';
    }
    out << "| ";
    tavu_free_result(list);
  }
  out << '\n';
  dump_stats(out, tavu_get_tops(h.get(), 12, nullptr));
  dump_stats(out, tavu_get_words(h.get(), "n,nr,ns,nz"));
  out << tavu_has_word(h.get(), "nz") << tavu_has_word(h.get(), "~un,en")
      << '\n';
  return out.str();
}

// Lets every thread start its job at the same moment.
class start_gate {
 public:
  explicit start_gate(int n) : waiting_(n) {}
  void arrive_and_wait() {
    std::unique_lock<std::mutex> lock(mu_);
    if (--waiting_ == 0) cv_.notify_all();
    cv_.wait(lock, [this] { return waiting_ == 0; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int waiting_;
};

class ThreadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    files_.in_place = write_xdb(dir_, "in-place.xdb", kInPlaceWords,
                                sizeof kInPlaceWords / sizeof kInPlaceWords[0]);
    files_.in_memory =
        write_xdb(dir_, "in-memory.xdb", kInMemoryWords,
                  sizeof kInMemoryWords / sizeof kInMemoryWords[0]);
    files_.shared_list = dir_.write("shared.txt", kSharedList);
    for (int t = 0; t < kThreads; ++t) {
      files_.own_list[t] = dir_.write("own-" + std::to_string(t) + ".txt",
                                      std::string(kOwnWords[t]) + " 10 9 nz\n");
    }
    files_.rules = dir_.write("rules.ini", kRules);
  }

  tavu_test::scratch_dir dir_;
  job_files files_;
  // Dictionary caches go to the scratch directory, for this test only.
  tavu_test::scoped_env tmpdir_{tavu_test::kTempDirEnv, dir_.path()};
};

TEST_F(ThreadTest, SeparateHandlesGiveTheSingleThreadOutput) {
  std::string want[kThreads];
  for (int t = 0; t < kThreads; ++t) {
    want[t] = run_job(files_, t);
    SCOPED_TRACE(t);
    // Every dictionary opened, and the job found what it was meant to.
    ASSERT_EQ(0u, want[t].rfind("0000\n", 0));
    EXPECT_NE(std::string::npos, want[t].find(std::string(kOwnWords[t]) + "@"));
    EXPECT_NE(std::string::npos, want[t].find("电脑游戏@"));
    EXPECT_NE(std::string::npos, want[t].find("北京大学@"));
    EXPECT_NE(std::string::npos, want[t].find("和尚@"));
  }
  // The jobs differ from one another, so a mix-up between threads shows.
  for (int t = 1; t < kThreads; ++t) EXPECT_NE(want[0], want[t]);

  std::string got[kThreads][kRounds];
  start_gate gate(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      gate.arrive_and_wait();
      for (int r = 0; r < kRounds; ++r) got[t][r] = run_job(files_, t);
    });
  }
  for (std::thread& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) {
    for (int r = 0; r < kRounds; ++r) {
      SCOPED_TRACE(testing::Message() << "thread " << t << " round " << r);
      EXPECT_EQ(want[t], got[t][r]);
    }
  }
}

// One dictionary layer set and rule set per thread, built once, then the
// threads segment over and over with handles forked inside the thread.
TEST_F(ThreadTest, LongLivedHandlesSegmentConcurrently) {
  handle_ptr base[kThreads];
  std::string want[kThreads];
  for (int t = 0; t < kThreads; ++t) {
    base[t] = make_handle("utf8");
    ASSERT_EQ(0, tavu_add_dict(base[t].get(), files_.in_place.c_str(), 0));
    ASSERT_EQ(0, tavu_add_dict(base[t].get(), files_.in_memory.c_str(),
                               DICT_IN_MEMORY));
    tavu_set_rule(base[t].get(), files_.rules.c_str());
    tavu_set_multi(base[t].get(), t % 2 ? SPLIT_SHORT : 0);
    want[t] = tavu_test::all_words_attr(base[t].get(), text_for(t));
  }
  std::string got[kThreads];
  start_gate gate(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      gate.arrive_and_wait();
      const std::string text = text_for(t);
      for (int r = 0; r < kRounds; ++r) {
        handle_ptr fork(tavu_fork(base[t].get()));
        got[t] = tavu_test::all_words_attr(fork.get(), text);
        if (got[t] != want[t]) break;
      }
    });
  }
  for (std::thread& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(want[t], got[t]) << t;
}

}  // namespace
