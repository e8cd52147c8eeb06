// SPDX-License-Identifier: MIT
package org.libtavu.lucene;

import java.io.IOException;
import java.io.StringReader;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.concurrent.CountDownLatch;
import org.apache.lucene.analysis.Analyzer;
import org.apache.lucene.analysis.BaseTokenStreamTestCase;
import org.apache.lucene.analysis.CharFilter;
import org.apache.lucene.analysis.TokenStream;
import org.apache.lucene.analysis.charfilter.MappingCharFilter;
import org.apache.lucene.analysis.charfilter.NormalizeCharMap;
import org.apache.lucene.analysis.tokenattributes.CharTermAttribute;

/** The tokenizer and analyzer through Lucene's own token-stream checks. */
public class TestTavuTokenizer extends BaseTokenStreamTestCase {
  private Analyzer index;
  private Analyzer plain;

  @Override
  public void setUp() throws Exception {
    super.setUp();
    Path dir = createTempDir("tavu");
    index = new TavuAnalyzer(TavuTestData.fixture(dir, TavuConfig.Mode.INDEX));
    plain = new TavuAnalyzer(TavuTestData.fixture(dir, TavuConfig.Mode.PLAIN));
  }

  @Override
  public void tearDown() throws Exception {
    index.close();
    plain.close();
    super.tearDown();
  }

  /** One row: a text, its tokens in both modes, with offsets and types. */
  private static final class Case {
    final String text;
    final boolean indexMode;
    final String[] terms;
    final int[] starts;
    final int[] ends;
    final String[] types;
    final int[] posIncs;

    Case(String text, boolean indexMode, String[] terms, int[] starts, int[] ends,
         String[] types, int[] posIncs) {
      this.text = text;
      this.indexMode = indexMode;
      this.terms = terms;
      this.starts = starts;
      this.ends = ends;
      this.types = types;
      this.posIncs = posIncs;
    }
  }

  private static String[] s(String... v) {
    return v;
  }

  private static int[] i(int... v) {
    return v;
  }

  private static final Case[] CASES = {
    // Simplified: the compound, then the words inside it at its position,
    // ordered by start; punctuation takes no position.
    new Case("我在上海市浦东新区工作。", true,
        s("我", "在", "上海市浦东新区", "上海", "上海市", "浦东", "浦东新区", "新区", "工作"),
        i(0, 1, 2, 2, 2, 5, 5, 7, 9), i(1, 2, 9, 4, 5, 7, 9, 9, 11),
        s("un", "un", "ns", "ns", "ns", "ns", "ns", "n", "vn"),
        i(1, 1, 1, 0, 0, 0, 0, 0, 1)),
    new Case("我在上海市浦东新区工作。", false,
        s("我", "在", "上海市浦东新区", "工作"), i(0, 1, 2, 9), i(1, 2, 9, 11),
        s("un", "un", "ns", "vn"), i(1, 1, 1, 1)),
    // Traditional.
    new Case("我們在臺灣學習自然語言", true,
        s("我", "們", "在", "臺灣", "學習", "自然語言", "自然", "語言"),
        i(0, 1, 2, 3, 5, 7, 7, 9), i(1, 2, 3, 5, 7, 11, 9, 11),
        s("un", "un", "un", "ns", "v", "l", "n", "n"), i(1, 1, 1, 1, 1, 1, 0, 0)),
    new Case("我們在臺灣學習自然語言", false,
        s("我", "們", "在", "臺灣", "學習", "自然語言"),
        i(0, 1, 2, 3, 5, 7), i(1, 2, 3, 5, 7, 11),
        s("un", "un", "un", "ns", "v", "l"), i(1, 1, 1, 1, 1, 1)),
    // Mixed: Latin folded to small letters, a number, traditional and
    // simplified, full-width punctuation dropped.
    new Case("上海Lucene3.0和台湾，學習处理", true,
        s("上海", "lucene", "3.0", "和", "台湾", "學習", "处理"),
        i(0, 2, 8, 11, 12, 15, 17), i(2, 8, 11, 12, 14, 17, 19),
        s("ns", "en", "en", "un", "ns", "v", "v"), i(1, 1, 1, 1, 1, 1, 1)),
    // Offsets in UTF-16 units: a character outside the BMP takes two.
    new Case("\uD840\uDC00上海 浦东", false,
        s("\uD840\uDC00", "上海", "浦东"), i(0, 2, 5), i(2, 4, 7),
        s("un", "ns", "ns"), i(1, 1, 1)),
  };

  public void testTable() throws IOException {
    for (Case c : CASES) {
      Analyzer a = c.indexMode ? index : plain;
      int[] posLengths = new int[c.terms.length];
      java.util.Arrays.fill(posLengths, 1);
      assertAnalyzesTo(a, c.text, c.terms, c.starts, c.ends, c.types, c.posIncs, posLengths,
          !c.indexMode);
    }
  }

  /** In place, in memory and mapped from an image give the same tokens. */
  public void testLoadModesAgree() throws IOException {
    TavuConfig place = TavuTestData.defaults(TavuConfig.Mode.INDEX).toBuilder()
        .inMemory(false).build();
    Analyzer[] modes = {
      new TavuAnalyzer(place),
      new TavuAnalyzer(place.toBuilder().inMemory(true).build()),
      new TavuAnalyzer(place.toBuilder().mapped(true).build()),
    };
    String[] texts = {"中华人民共和国国务院新闻办公室今天在上海市浦东新区举行发布会。",
        "我們在臺灣學習自然語言處理，也使用C++和Python寫程式。"};
    for (String t : texts) {
      String want = terms(modes[0], t);
      for (Analyzer a : modes) assertEquals(want, terms(a, t));
    }
    for (Analyzer a : modes) a.close();
  }

  /** Offsets go through a char filter's corrections. */
  public void testCharFilterOffsets() throws IOException {
    NormalizeCharMap.Builder map = new NormalizeCharMap.Builder();
    map.add("&amp;", "和");
    Analyzer a = new Analyzer() {
      @Override
      protected TokenStreamComponents createComponents(String field) {
        return new TokenStreamComponents(new TavuTokenizer(((TavuAnalyzer) plain).config()));
      }

      @Override
      protected java.io.Reader initReader(String field, java.io.Reader r) {
        CharFilter f = new MappingCharFilter(map.build(), r);
        return f;
      }
    };
    assertAnalyzesTo(a, "上海&amp;浦东", s("上海", "和", "浦东"), i(0, 2, 7), i(2, 7, 9));
    a.close();
  }

  public void testRandomFixture() throws IOException {
    checkRandomData(random(), index, 200 * RANDOM_MULTIPLIER, 20, false, false);
    checkRandomData(random(), plain, 200 * RANDOM_MULTIPLIER, 20, false, true);
  }

  public void testRandomDefaultDictionary() throws IOException {
    Analyzer a = new TavuAnalyzer(TavuTestData.defaults(TavuConfig.Mode.INDEX));
    Analyzer q = new TavuAnalyzer(TavuTestData.defaults(TavuConfig.Mode.PLAIN));
    checkRandomData(random(), a, 1000 * RANDOM_MULTIPLIER, 20, false, false);
    checkRandomData(random(), q, 1000 * RANDOM_MULTIPLIER, 20, false, true);
    a.close();
    q.close();
  }

  public void testRandomLongTexts() throws IOException {
    Analyzer a = new TavuAnalyzer(TavuTestData.defaults(TavuConfig.Mode.INDEX));
    checkRandomData(random(), a, 20 * RANDOM_MULTIPLIER, 8192, false, false);
    checkRandomData(random(), index, 20 * RANDOM_MULTIPLIER, 8192, false, false);
    a.close();
  }

  /** Texts of Chinese characters only, where most sub-words are. */
  public void testRandomChinese() throws IOException {
    Analyzer a = new TavuAnalyzer(TavuTestData.defaults(TavuConfig.Mode.INDEX));
    String pool = "上海市浦东新区中华人民共和国研究生命起源北京大学自然语言处理臺灣學習，。的了是";
    for (int n = 0; n < 200 * RANDOM_MULTIPLIER; ++n) {
      StringBuilder b = new StringBuilder();
      int len = random().nextInt(300);
      for (int k = 0; k < len; ++k) b.append(pool.charAt(random().nextInt(pool.length())));
      checkAnalysisConsistency(random(), a, random().nextBoolean(), b.toString(), false);
    }
    a.close();
  }

  /** Forks of one shared dictionary in threads at once give the same tokens. */
  public void testThreadsShareOneDictionary() throws Exception {
    TavuConfig cfg = TavuTestData.defaults(TavuConfig.Mode.INDEX);
    assertSame(TavuDictionary.of(cfg), TavuDictionary.of(cfg.withMode(TavuConfig.Mode.PLAIN)));
    Analyzer a = new TavuAnalyzer(cfg);
    String text = "中华人民共和国国务院新闻办公室今天在上海市浦东新区举行发布会。";
    String want = terms(a, text);
    Thread[] threads = new Thread[4];
    Throwable[] failure = new Throwable[1];
    CountDownLatch go = new CountDownLatch(1);
    for (int t = 0; t < threads.length; ++t) {
      threads[t] = new Thread(() -> {
        try {
          go.await();
          for (int k = 0; k < 200; ++k) assertEquals(want, terms(a, text));
        } catch (Throwable e) {
          synchronized (failure) {
            failure[0] = e;
          }
        }
      });
      threads[t].start();
    }
    go.countDown();
    for (Thread t : threads) t.join();
    if (failure[0] != null) throw new AssertionError(failure[0]);
    a.close();
  }

  private static String terms(Analyzer a, String text) throws IOException {
    StringBuilder b = new StringBuilder();
    try (TokenStream ts = a.tokenStream("f", new StringReader(text))) {
      CharTermAttribute term = ts.addAttribute(CharTermAttribute.class);
      ts.reset();
      while (ts.incrementToken()) b.append(term).append(' ');
      ts.end();
    }
    return b.toString();
  }

  /** One row of the search filters: options, mode, text, what comes out. */
  private static final class FilterCase {
    final String options;
    final boolean indexMode;
    final String text;
    final String[] terms;
    final String[] types;
    final int[] posIncs;

    FilterCase(String options, boolean indexMode, String text, String[] terms, String[] types,
               int[] posIncs) {
      this.options = options;
      this.indexMode = indexMode;
      this.text = text;
      this.terms = terms;
      this.types = types;
      this.posIncs = posIncs;
    }
  }

  private static final FilterCase[] FILTER_CASES = {
    // Folding: the document keeps 臺灣 and adds 台湾; the query is folded.
    new FilterCase("fold", true, "臺灣學習", s("臺灣", "台湾", "學習", "学习"),
        s("ns", "fo", "v", "fo"), i(1, 0, 1, 0)),
    new FilterCase("fold", false, "臺灣學習", s("台湾", "学习"), s("ns", "v"), i(1, 1)),
    // Characters at positions of their own; the token and the words that
    // start with a character at that character's position.
    new FilterCase("chars", true, "在上海市", s("在", "上海市", "上", "上海", "海", "市"),
        s("un", "ns", "ch", "ns", "ch", "ch"), i(1, 1, 0, 0, 1, 1)),
    new FilterCase("chars", false, "上海市", s("上", "海", "市"), s("ns", "ns", "ns"), i(1, 1, 1)),
    // Pinyin and its initials at the word's position.
    new FilterCase("pinyin,initials", true, "上海工作",
        s("上海", "shanghai", "sh", "工作", "gongzuo", "gz"),
        s("ns", "py", "pi", "vn", "py", "pi"), i(1, 0, 0, 1, 0, 0)),
    // Synonyms in documents; stop words in both.
    new FilterCase("synonyms", true, "上海工作", s("上海", "沪", "工作"), s("ns", "sy", "vn"),
        i(1, 0, 1)),
    new FilterCase("stopWords", true, "上海市浦东新区工作", s("上海市浦东新区", "上海", "上海市",
        "浦东", "浦东新区", "新区"), s("ns", "ns", "ns", "ns", "ns", "n"), i(1, 0, 0, 0, 0, 0)),
    new FilterCase("stopWords", false, "工作在上海", s("在", "上海"), s("un", "ns"), i(1, 1)),
  };

  private static TavuConfig filterConfig(Path dir, String options, boolean indexMode)
      throws IOException {
    TavuConfig.Builder b = TavuTestData.fixture(dir, indexMode ? TavuConfig.Mode.INDEX
        : TavuConfig.Mode.PLAIN).toBuilder();
    for (String o : options.split(",")) {
      if (o.equals("synonyms")) {
        Path f = dir.resolve("synonyms.txt");
        Files.write(f, "上海,沪\n".getBytes("UTF-8"));
        b.synonyms(f.toString());
      } else if (o.equals("stopWords")) {
        Path f = dir.resolve("stop.txt");
        Files.write(f, "# stop words\n工作\n".getBytes("UTF-8"));
        b.stopWords(f.toString());
      } else {
        b.search(TavuConfig.SearchOption.parse(o));
      }
    }
    return b.build();
  }

  public void testSearchFilters() throws IOException {
    Path dir = createTempDir("tavu-filters");
    for (FilterCase c : FILTER_CASES) {
      Analyzer a = new TavuAnalyzer(filterConfig(dir, c.options, c.indexMode));
      int[] posLengths = new int[c.terms.length];
      java.util.Arrays.fill(posLengths, 1);
      assertAnalyzesTo(a, c.text, c.terms, null, null, c.types, c.posIncs, posLengths, false);
      a.close();
    }
  }

  /** Every filter on at once, through the random checks of both modes. */
  public void testRandomAllFilters() throws IOException {
    Path dir = createTempDir("tavu-filters");
    Path syn = dir.resolve("synonyms.txt");
    Files.write(syn, "上海,沪,申城\n北京,京\n".getBytes("UTF-8"));
    Path stop = dir.resolve("stop.txt");
    Files.write(stop, "的\n了\n".getBytes("UTF-8"));
    TavuConfig.Builder b = TavuTestData.defaults(TavuConfig.Mode.INDEX).toBuilder()
        .search(TavuConfig.SearchOption.values()).synonyms(syn.toString())
        .stopWords(stop.toString()).web(TavuConfig.Switch.ON).newWords(TavuConfig.Switch.ON);
    Analyzer index = new TavuAnalyzer(b.build());
    Analyzer query = new TavuAnalyzer(b.mode(TavuConfig.Mode.PLAIN).build());
    checkRandomData(random(), index, 500 * RANDOM_MULTIPLIER, 20, false, false);
    checkRandomData(random(), query, 500 * RANDOM_MULTIPLIER, 20, false, false);
    checkRandomData(random(), index, 10 * RANDOM_MULTIPLIER, 8192, false, false);
    index.close();
    query.close();
  }

  /**
   * A file that cannot be used is an exception with the library's reason,
   * when the analyzer is made; lines a load passed over are its warnings.
   */
  public void testErrorsNameTheFile() throws IOException {
    Path dir = createTempDir("tavu-errors");
    Path missing = dir.resolve("missing.xdb");
    Path junk = dir.resolve("junk.xdb");
    Files.write(junk, "not a dictionary\n".getBytes("UTF-8"));
    Path folder = Files.createDirectory(dir.resolve("folder.xdb"));
    Path noRules = dir.resolve("empty.ini");
    Files.write(noRules, "this is not a rule file\n".getBytes("UTF-8"));
    String words = TavuTestData.writeWords(dir).toString();
    Path badSynonyms = dir.resolve("synonyms.txt");
    Files.write(badSynonyms, "上海\n".getBytes("UTF-8"));
    Object[][] cases = {
      {TavuConfig.builder().dictionary(missing.toString()).rules(TavuConfig.NO_RULES),
       "tavu: cannot load dictionary: " + missing + ": no such file"},
      {TavuConfig.builder().dictionary(junk.toString()).rules(TavuConfig.NO_RULES),
       "tavu: cannot load dictionary: " + junk + ": not an XDB dictionary"},
      {TavuConfig.builder().dictionary(folder.toString()).rules(TavuConfig.NO_RULES),
       "tavu: cannot load dictionary: " + folder + ": not a regular file"},
      {TavuConfig.builder().dictionary(words).rules(dir.resolve("missing.ini").toString()),
       "tavu: cannot use rule file: " + dir.resolve("missing.ini") + ": no such file"},
      {TavuConfig.builder().dictionary(words).rules(noRules.toString()),
       "tavu: cannot use rule file: " + noRules + ": holds no rule"},
      {TavuConfig.builder().dictionary(words).rules(TavuConfig.NO_RULES)
           .synonyms(badSynonyms.toString()),
       "tavu: cannot use synonym file '" + badSynonyms + "': " + badSynonyms
           + ":1: a synonym group of fewer than two words"},
      {TavuConfig.builder().dictionary(words).rules(TavuConfig.NO_RULES)
           .stopWords(dir.resolve("missing-stop.txt").toString()),
       "tavu: cannot use stop-word file '" + dir.resolve("missing-stop.txt") + "': "},
    };
    for (Object[] c : cases) {
      TavuConfig cfg = ((TavuConfig.Builder) c[0]).build();
      TavuException e = expectThrows(TavuException.class, () -> new TavuAnalyzer(cfg));
      assertTrue(e.getMessage(), e.getMessage().startsWith((String) c[1]));
    }
    // A rule file with a rule and a typo loads, and says what it passed over.
    Path typo = dir.resolve("typo.ini");
    Files.write(typo, "[num]\n:type = prefix\n:tff = 5\n第\n".getBytes("UTF-8"));
    TavuConfig cfg = TavuConfig.builder().dictionary(words).rules(typo.toString()).build();
    String warnings = TavuDictionary.of(cfg).warnings();
    assertTrue(warnings, warnings.contains(typo + ":3: "));
    assertEquals("", TavuDictionary.of(TavuTestData.fixture(dir, TavuConfig.Mode.INDEX))
        .warnings());
  }
}
