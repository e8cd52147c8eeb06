// SPDX-License-Identifier: MIT
package org.libtavu.lucene;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;

/** Fixture dictionaries written by the tests, and the build's data. */
final class TavuTestData {
  private TavuTestData() {}

  /** A small word list: words tf idf attr. */
  static final String WORDS = String.join("\n",
      "上海 3 5 ns", "上海市 2 6 ns", "浦东 2 6 ns", "新区 2 6 n",
      "浦东新区 2 7 ns", "上海市浦东新区 4 9 ns", "工作 3 4 vn",
      "臺灣 2 6 ns", "台湾 2 6 ns", "學習 2 5 v", "学习 2 5 v",
      "自然 2 5 n", "自然語言 2 8 l", "語言 2 6 n", "处理 2 5 v", "");

  /** Writes the fixture word list into dir; its path. */
  static Path writeWords(Path dir) throws IOException {
    Path p = dir.resolve("words.txt");
    Files.write(p, WORDS.getBytes(StandardCharsets.UTF_8));
    return p;
  }

  /** A configuration over the fixture word list in dir, without rules. */
  static TavuConfig fixture(Path dir, TavuConfig.Mode mode) throws IOException {
    return TavuConfig.builder().dictionary(writeWords(dir).toString())
        .rules(TavuConfig.NO_RULES).mode(mode).build();
  }

  /** The build's default data folder (-Dtavu.data), or null. */
  static Path dataDir() {
    String d = System.getProperty("tavu.data");
    if (d == null || d.isEmpty()) return null;
    Path p = Paths.get(d);
    return Files.isRegularFile(p.resolve("dict-utf8.xdb")) ? p : null;
  }

  /** The default dictionary and rules of the build, in memory. */
  static TavuConfig defaults(TavuConfig.Mode mode) {
    Path d = dataDir();
    if (d == null) throw new AssertionError("no default data: run with -Dtavu.data=BUILD/data");
    return TavuConfig.builder().dictionary(d.resolve("dict-utf8.xdb").toString())
        .rules(d.resolve("rules-utf8.ini").toString()).inMemory(true).mode(mode).build();
  }
}
