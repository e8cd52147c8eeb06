// SPDX-License-Identifier: MIT
// fuzz/fixtures.cc: the fixed dictionaries and rule file, in UTF-8 and in
// GBK (the same words; GBK files also serve Big5 texts, whose characters
// have the same widths).
//
// Text list: 中国 中国人 人民 中华人民共和国 共和国 北京 北京大学 大学 大学生
// 学生 生命 起源 研究 研究生 我们 的 了 是 在 和尚 尚未 结婚 张三 卡拉OK T恤
// and the punctuation ， 。 (attribute w), 感叹 (attribute "!", never a word
// of its own) with 感叹号, and 井号 (attribute "#x").
// XDB searched in place: 北京 天安门 天安 老师 学习 我 你 他 爱 一 个 三 岁.
// XDB in memory: 电脑 电脑游戏 游戏 上海 李四 王 中国 人民币.
// Rules: special C++ TCP/IP U.S.A; nostats example nostatsword; a prefix
// section of surnames (张 王 李, one or two cells, nr); a suffix section of
// units (个 岁) that joins numerals only; numerals one per character; a
// suffix section 市 that excludes numerals and units; four pair rules.
#include "fuzz/fixtures.h"

#include <cstdio>

#include "base/char_width.h"
#include "dict/dict_stack.h"
#include "fuzz/fuzz_util.h"
#include "store/text_dict.h"
#include "store/xdb.h"

namespace tavu_fuzz {
namespace {

// Each line after the opening one, which starts with a semicolon, holds a word, two numbers and an
// attribute. Words share characters, so one text allows several cuts: 研究生 and 生命 both claim 生, and
// 北京大学 contains 北京 and 大学 while 大学生 runs on past its end. An entry ends at \n, not at the end of a
// literal, so the long word that spans two literals is still one entry.
const char kTextDictUtf8[] =
    "; \xe8\xaf\x8d\xe5\x85\xb8\n"
    "\xe4\xb8\xad\xe5\x9b\xbd 1000 2.5 ns\n"
    "\xe4\xb8\xad\xe5\x9b\xbd\xe4\xba\xba 500 3.0 n\n"
    "\xe4\xba\xba\xe6\xb0\x91 800 2.8 n\n"
    "\xe4\xb8\xad\xe5\x8d\x8e\xe4\xba\xba\xe6\xb0\x91\xe5\x85\xb1\xe5\x92"
    "\x8c\xe5\x9b\xbd 100 9.0 ns\n"
    "\xe5\x85\xb1\xe5\x92\x8c\xe5\x9b\xbd 300 5.0 n\n"
    "\xe5\x8c\x97\xe4\xba\xac 900 4.0 ns\n"
    "\xe5\x8c\x97\xe4\xba\xac\xe5\xa4\xa7\xe5\xad\xa6 200 7.0 nt\n"
    "\xe5\xa4\xa7\xe5\xad\xa6 700 3.5 n\n"
    "\xe5\xa4\xa7\xe5\xad\xa6\xe7\x94\x9f 300 4.5 n\n"
    "\xe5\xad\xa6\xe7\x94\x9f 800 3.2 n\n"
    "\xe7\x94\x9f\xe5\x91\xbd 400 4.0 n\n"
    "\xe8\xb5\xb7\xe6\xba\x90 300 4.2 n\n"
    "\xe7\xa0\x94\xe7\xa9\xb6 600 3.8 vn\n"
    "\xe7\xa0\x94\xe7\xa9\xb6\xe7\x94\x9f 300 5.1 n\n"
    "\xe6\x88\x91\xe4\xbb\xac 1500 1.5 r\n"
    "\xe7\x9a\x84 9000 0.1 u\n"
    "\xe4\xba\x86 5000 0.2 u\n"
    "\xe6\x98\xaf 6000 0.3 v\n"
    "\xe5\x9c\xa8 4000 0.4 p\n"
    "\xe5\x92\x8c\xe5\xb0\x9a 50 6.0 n\n"
    "\xe5\xb0\x9a\xe6\x9c\xaa 80 5.5 d\n"
    "\xe7\xbb\x93\xe5\xa9\x9a 120 5.0 v\n"
    "\xe5\xbc\xa0\xe4\xb8\x89 30 8.0 nr\n"
    "\xe5\x8d\xa1\xe6\x8b\x89OK 20 7.0 n\n"
    "T\xe6\x81\xa4 10 6.0 n\n"
    "\xef\xbc\x8c 1 0 w\n"
    "\xe3\x80\x82 1 0 w\n"
    "\xe6\x84\x9f\xe5\x8f\xb9 1 1 !\n"
    "\xe6\x84\x9f\xe5\x8f\xb9\xe5\x8f\xb7 1 2 n\n"
    "\xe4\xba\x95\xe5\x8f\xb7 1 1 #x\n";
// The same entries in the same order with the same numbers as kTextDictUtf8, at two bytes per
// Chinese character instead of three. make_fixtures takes one array of each pair, so an entry
// changed in only one of them leaves the two charsets segmenting with different dictionaries.
const char kTextDictGbk[] =
    "; \xb4\xca\xb5\xe4\n"
    "\xd6\xd0\xb9\xfa 1000 2.5 ns\n"
    "\xd6\xd0\xb9\xfa\xc8\xcb 500 3.0 n\n"
    "\xc8\xcb\xc3\xf1 800 2.8 n\n"
    "\xd6\xd0\xbb\xaa\xc8\xcb\xc3\xf1\xb9\xb2\xba\xcd\xb9\xfa 100 9.0 n"
    "s\n"
    "\xb9\xb2\xba\xcd\xb9\xfa 300 5.0 n\n"
    "\xb1\xb1\xbe\xa9 900 4.0 ns\n"
    "\xb1\xb1\xbe\xa9\xb4\xf3\xd1\xa7 200 7.0 nt\n"
    "\xb4\xf3\xd1\xa7 700 3.5 n\n"
    "\xb4\xf3\xd1\xa7\xc9\xfa 300 4.5 n\n"
    "\xd1\xa7\xc9\xfa 800 3.2 n\n"
    "\xc9\xfa\xc3\xfc 400 4.0 n\n"
    "\xc6\xf0\xd4\xb4 300 4.2 n\n"
    "\xd1\xd0\xbe\xbf 600 3.8 vn\n"
    "\xd1\xd0\xbe\xbf\xc9\xfa 300 5.1 n\n"
    "\xce\xd2\xc3\xc7 1500 1.5 r\n"
    "\xb5\xc4 9000 0.1 u\n"
    "\xc1\xcb 5000 0.2 u\n"
    "\xca\xc7 6000 0.3 v\n"
    "\xd4\xda 4000 0.4 p\n"
    "\xba\xcd\xc9\xd0 50 6.0 n\n"
    "\xc9\xd0\xce\xb4 80 5.5 d\n"
    "\xbd\xe1\xbb\xe9 120 5.0 v\n"
    "\xd5\xc5\xc8\xfd 30 8.0 nr\n"
    "\xbf\xa8\xc0\xadOK 20 7.0 n\n"
    "T\xd0\xf4 10 6.0 n\n"
    "\xa3\xac 1 0 w\n"
    "\xa1\xa3 1 0 w\n"
    "\xb8\xd0\xcc\xbe 1 1 !\n"
    "\xb8\xd0\xcc\xbe\xba\xc5 1 2 n\n"
    "\xbe\xae\xba\xc5 1 1 #x\n";
// 北京 is also in the text list but with other numbers, 950 4.1 here against 900 4.0 there, so a
// token's weight can tell which dictionary answered when both are loaded. 天安 is a prefix of 天安门,
// which gives a lookup in this file a shorter and a longer match at the same position.
const char kXdbInPlaceUtf8[] =
    "\xe5\x8c\x97\xe4\xba\xac 950 4.1 ns\n"
    "\xe5\xa4\xa9\xe5\xae\x89\xe9\x97\xa8 80 7.5 ns\n"
    "\xe5\xa4\xa9\xe5\xae\x89 10 2.0 n\n"
    "\xe8\x80\x81\xe5\xb8\x88 300 4.0 n\n"
    "\xe5\xad\xa6\xe4\xb9\xa0 500 3.0 v\n"
    "\xe6\x88\x91 8000 0.5 r\n"
    "\xe4\xbd\xa0 7000 0.6 r\n"
    "\xe4\xbb\x96 6000 0.7 r\n"
    "\xe7\x88\xb1 900 2.0 v\n"
    "\xe4\xb8\x80 3000 1.0 m\n"
    "\xe4\xb8\xaa 2500 1.1 q\n"
    "\xe4\xb8\x89 1200 1.3 m\n"
    "\xe5\xb2\x81 400 2.2 q\n";
// Counterpart of kXdbInPlaceUtf8, line for line; the numbers and attributes have to stay equal in
// both.
const char kXdbInPlaceGbk[] =
    "\xb1\xb1\xbe\xa9 950 4.1 ns\n"
    "\xcc\xec\xb0\xb2\xc3\xc5 80 7.5 ns\n"
    "\xcc\xec\xb0\xb2 10 2.0 n\n"
    "\xc0\xcf\xca\xa6 300 4.0 n\n"
    "\xd1\xa7\xcf\xb0 500 3.0 v\n"
    "\xce\xd2 8000 0.5 r\n"
    "\xc4\xe3 7000 0.6 r\n"
    "\xcb\xfb 6000 0.7 r\n"
    "\xb0\xae 900 2.0 v\n"
    "\xd2\xbb 3000 1.0 m\n"
    "\xb8\xf6 2500 1.1 q\n"
    "\xc8\xfd 1200 1.3 m\n"
    "\xcb\xea 400 2.2 q\n";
// 中国 repeats a word of the text list with 10 1.0 in place of 1000 2.5. 人民币 extends 人民, which only
// the text list has, so the short word and the long one come from different dictionaries.
const char kXdbInMemoryUtf8[] =
    "\xe7\x94\xb5\xe8\x84\x91 300 4.0 n\n"
    "\xe7\x94\xb5\xe8\x84\x91\xe6\xb8\xb8\xe6\x88\x8f 50 7.0 n\n"
    "\xe6\xb8\xb8\xe6\x88\x8f 400 3.6 n\n"
    "\xe4\xb8\x8a\xe6\xb5\xb7 700 4.4 ns\n"
    "\xe6\x9d\x8e\xe5\x9b\x9b 20 8.5 nr\n"
    "\xe7\x8e\x8b 100 3.0 nr\n"
    "\xe4\xb8\xad\xe5\x9b\xbd 10 1.0 ns\n"
    "\xe4\xba\xba\xe6\xb0\x91\xe5\xb8\x81 90 6.5 n\n";
// Counterpart of kXdbInMemoryUtf8, line for line.
const char kXdbInMemoryGbk[] =
    "\xb5\xe7\xc4\xd4 300 4.0 n\n"
    "\xb5\xe7\xc4\xd4\xd3\xce\xcf\xb7 50 7.0 n\n"
    "\xd3\xce\xcf\xb7 400 3.6 n\n"
    "\xc9\xcf\xba\xa3 700 4.4 ns\n"
    "\xc0\xee\xcb\xc4 20 8.5 nr\n"
    "\xcd\xf5 100 3.0 nr\n"
    "\xd6\xd0\xb9\xfa 10 1.0 ns\n"
    "\xc8\xcb\xc3\xf1\xb1\xd2 90 6.5 n\n";
// The unit section includes num, which is defined further down, while place excludes two sections
// defined above it, so references run both forward and backward. The num section puts its ten
// numerals on one line, and ":line = n" is what keeps them from being a single entry. The place
// section sets no :znum, :tf or :idf, unlike surname and unit. In attrs the last rule has blanks
// around its equals sign and the others have none.
const char kRulesUtf8[] =
    "; \xe8\xa7\x84\xe5\x88\x99\n"
    "[special]\n"
    "C++\n"
    "TCP/IP\n"
    "U.S.A\n"
    "[nostats]\n"
    "example\n"
    "nostatsword\n"
    "[surname]\n"
    ":type = prefix\n"
    ":znum = 1,2\n"
    ":attr = nr\n"
    ":tf = 50\n"
    ":idf = 7.5\n"
    "\xe5\xbc\xa0\n"
    "\xe7\x8e\x8b\n"
    "\xe6\x9d\x8e\n"
    "[unit]\n"
    ":type = suffix\n"
    ":znum = 1\n"
    ":include = num\n"
    ":attr = mq\n"
    ":tf = 20\n"
    ":idf = 4\n"
    "\xe4\xb8\xaa\n"
    "\xe5\xb2\x81\n"
    "[num]\n"
    ":line = n\n"
    "\xe4\xb8\x80\xe4\xba\x8c\xe4\xb8\x89\xe5\x9b\x9b\xe4\xba\x94\xe5\x85"
    "\xad\xe4\xb8\x83\xe5\x85\xab\xe4\xb9\x9d\xe5\x8d\x81\n"
    "[place]\n"
    ":type = suffix\n"
    ":exclude = num, unit\n"
    ":attr = ns\n"
    "\xe5\xb8\x82\n"
    "[attrs]\n"
    "nr+v=3\n"
    "n(2)+n=2\n"
    "*+u=1\n"
    "ns+n = 4\n";
// The section names, keys and values are plain ASCII and match kRulesUtf8; only the Chinese
// entries and the comment line differ in their bytes.
const char kRulesGbk[] =
    "; \xb9\xe6\xd4\xf2\n"
    "[special]\n"
    "C++\n"
    "TCP/IP\n"
    "U.S.A\n"
    "[nostats]\n"
    "example\n"
    "nostatsword\n"
    "[surname]\n"
    ":type = prefix\n"
    ":znum = 1,2\n"
    ":attr = nr\n"
    ":tf = 50\n"
    ":idf = 7.5\n"
    "\xd5\xc5\n"
    "\xcd\xf5\n"
    "\xc0\xee\n"
    "[unit]\n"
    ":type = suffix\n"
    ":znum = 1\n"
    ":include = num\n"
    ":attr = mq\n"
    ":tf = 20\n"
    ":idf = 4\n"
    "\xb8\xf6\n"
    "\xcb\xea\n"
    "[num]\n"
    ":line = n\n"
    "\xd2\xbb\xb6\xfe\xc8\xfd\xcb\xc4\xce\xe5\xc1\xf9\xc6\xdf\xb0\xcb\xbe"
    "\xc5\xca\xae\n"
    "[place]\n"
    ":type = suffix\n"
    ":exclude = num, unit\n"
    ":attr = ns\n"
    "\xca\xd0\n"
    "[attrs]\n"
    "nr+v=3\n"
    "n(2)+n=2\n"
    "*+u=1\n"
    "ns+n = 4\n";
// Some literals are split for the compiler's sake: a hex escape takes in as many hex digits as
// follow it, so "C++", "example", "10.5" and "123abc" must start a new literal after an escaped
// byte. Joined to it, their first characters would become part of the escape. The text holds
// tcp/ip in lower case where the rule file has TCP/IP, and a line feed in the middle.
const char kSampleUtf8[] =
    "\xe5\xbc\xa0\xe4\xb8\x89\xe5\x9c\xa8\xe5\x8c\x97\xe4\xba\xac\xe5\xa4"
    "\xa7\xe5\xad\xa6\xe7\xa0\x94\xe7\xa9\xb6\xe7\x94\x9f\xe5\x91\xbd\xe8"
    "\xb5\xb7\xe6\xba\x90\xef\xbc\x8c\xe7\x8e\x8b\xe8\x80\x81\xe5\xb8\x88"
    "\xe8\xaf\xb4"
    "C++\xe5\x92\x8ctcp/ip\xe6\x98\xaf"
    "example\xe3\x80\x82"
    "\xe4\xb8\x89\xe4\xb8\xaa\xe4\xba\xba\xe6\xb0\x91\xe5\xb8\x81"
    "10.5"
    "\xe5\x85\x83U.S.A \xe4\xb8\xad\xe5\x8d\x8e\xe4\xba\xba\xe6\xb0\x91"
    "\xe5\x85\xb1\xe5\x92\x8c\xe5\x9b\xbd"
    "123abc \xe6\x9d\x8e\xe5\xb8\x82"
    "\n"
    "\xe7\x94\xb5\xe8\x84\x91\xe6\xb8\xb8\xe6\x88\x8fnostatsword\xe5\x8d"
    "\xa1\xe6\x8b\x89OK T\xe6\x81\xa4 \xe6\x84\x9f\xe5\x8f\xb9\xe5\x8f\xb7"
    "\xe4\xba\x95\xe5\x8f\xb7";
// The same splits are needed here before "C++", "example", "10.5" and "123abc". Text such as
// "tcp/ip" or "U.S.A" may follow an escape directly, since t and U are not hex digits.
const char kSampleGbk[] =
    "\xd5\xc5\xc8\xfd\xd4\xda\xb1\xb1\xbe\xa9\xb4\xf3\xd1\xa7\xd1\xd0\xbe"
    "\xbf\xc9\xfa\xc3\xfc\xc6\xf0\xd4\xb4\xa3\xac\xcd\xf5\xc0\xcf\xca\xa6"
    "\xcb\xb5"
    "C++\xba\xcdtcp/ip\xca\xc7"
    "example\xa1\xa3\xc8\xfd\xb8\xf6"
    "\xc8\xcb\xc3\xf1\xb1\xd2"
    "10.5\xd4\xaaU.S.A \xd6\xd0\xbb\xaa\xc8\xcb"
    "\xc3\xf1\xb9\xb2\xba\xcd\xb9\xfa"
    "123abc \xc0\xee\xca\xd0\n"
    "\xb5\xe7\xc4\xd4\xd3\xce\xcf\xb7nostatsword\xbf\xa8\xc0\xadOK T\xd0"
    "\xf4 \xb8\xd0\xcc\xbe\xba\xc5\xbe\xae\xba\xc5";

// Writes an XDB dictionary from a text list: imported into a tree with the
// widths, then saved.
void make_xdb(const std::string& list_path, const std::string& xdb_path,
              const tavu::char_width_table* widths) {
  // The widths must be those of the list's encoding, because the import divides words into
  // characters by them.
  tavu::dict_layer* layer =
      tavu::dict_layer_from_text(list_path.c_str(), 0, widths);
  // The kind is checked before the cast below, which is valid only for a layer whose store is a
  // hash_tree.
  FUZZ_CHECK(layer != nullptr && layer->kind == tavu::STORE_TREE);
  // The result is ignored because a file that does not exist yet is the normal case.
  std::remove(xdb_path.c_str());
  tavu::hash_tree_save_xdb(static_cast<tavu::hash_tree*>(layer->store),
                           xdb_path.c_str());
  // Released only after the save, which reads the tree through this layer.
  tavu::dict_stack_release(layer);
  // Reopening the file is the test that the save worked. It shows that the XDB can be opened for
  // reading, but compares none of its entries with the list.
  tavu::xdb_handle* check = tavu::xdb_open_file(xdb_path.c_str(), 'r');
  FUZZ_CHECK(check != nullptr);
  tavu::xdb_close_file(check);
}

// Writes one encoding's set of files and returns their paths. Any failure ends the process through
// FUZZ_CHECK, so a returned set is complete.
fixture_paths make_fixtures(bool utf8) {
  // A prefix for file names, not a directory: adding "dict.txt" gives "utf8-dict.txt" or
  // "gbk-dict.txt" in the scratch directory, which lets both sets live side by side.
  const std::string dir = scratch_dir() + (utf8 ? "/utf8-" : "/gbk-");
  const tavu::char_width_table* widths =
      utf8 ? &tavu::utf8_widths : &tavu::dbcs_widths;
  fixture_paths p;
  p.text_dict = dir + "dict.txt";
  p.xdb_in_place = dir + "in-place.xdb";
  p.xdb_in_memory = dir + "in-memory.xdb";
  p.rules = dir + "rules.ini";
  // The one field that holds the text itself instead of a path.
  p.sample = utf8 ? kSampleUtf8 : kSampleGbk;
  // The two arrays differ in size, so the conditional yields a pointer, and the length written is
  // found from the terminating zero. A zero byte inside a fixture would cut the file short there.
  FUZZ_CHECK(write_file(p.text_dict, utf8 ? kTextDictUtf8 : kTextDictGbk));
  FUZZ_CHECK(write_file(p.rules, utf8 ? kRulesUtf8 : kRulesGbk));
  // The two lists are only input for make_xdb and are not in fixture_paths. They stay in the
  // scratch directory until it is removed at exit.
  const std::string in_place_list = dir + "in-place.txt";
  const std::string in_memory_list = dir + "in-memory.txt";
  FUZZ_CHECK(
      write_file(in_place_list, utf8 ? kXdbInPlaceUtf8 : kXdbInPlaceGbk));
  FUZZ_CHECK(
      write_file(in_memory_list, utf8 ? kXdbInMemoryUtf8 : kXdbInMemoryGbk));
  // Both lists must be written and closed by now, since make_xdb reads them back from disk.
  make_xdb(in_place_list, p.xdb_in_place, widths);
  make_xdb(in_memory_list, p.xdb_in_memory, widths);
  return p;
}

}  // namespace

// Fuzz targets may call this for each input; only the first call writes files. It makes both sets,
// whichever one is asked for, and later calls just choose between them.
const fixture_paths& fixtures(bool utf8) {
  // Function-local statics are initialized once, even with several threads, and live until the
  // process exits, so the returned reference can be kept.
  static const fixture_paths utf8_paths = make_fixtures(true);
  static const fixture_paths gbk_paths = make_fixtures(false);
  return utf8 ? utf8_paths : gbk_paths;
}

}  // namespace tavu_fuzz
