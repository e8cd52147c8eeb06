// SPDX-License-Identifier: MIT
package org.libtavu.lucene;

import java.io.IOException;
import java.nio.file.Path;
import java.util.Arrays;
import java.util.Set;
import java.util.TreeSet;
import org.apache.lucene.analysis.Analyzer;
import org.apache.lucene.document.Document;
import org.apache.lucene.document.Field;
import org.apache.lucene.document.FieldType;
import org.apache.lucene.document.StoredField;
import org.apache.lucene.document.TextField;
import org.apache.lucene.index.DirectoryReader;
import org.apache.lucene.index.IndexOptions;
import org.apache.lucene.index.IndexWriter;
import org.apache.lucene.index.IndexWriterConfig;
import org.apache.lucene.queryparser.classic.QueryParser;
import org.apache.lucene.search.IndexSearcher;
import org.apache.lucene.search.Query;
import org.apache.lucene.search.ScoreDoc;
import org.apache.lucene.search.TopDocs;
import org.apache.lucene.search.uhighlight.UnifiedHighlighter;
import org.apache.lucene.store.Directory;
import org.apache.lucene.util.LuceneTestCase;

/**
 * What queries find over a small index of fixture documents: the words
 * inside tokens, phrases over tokens and sub-words (and what sub-word
 * positions cannot tell), and with folding a query in one script finding
 * and marking the other.
 */
public class TestTavuPhrases extends LuceneTestCase {
  private static final String[] DOCS = {
    "我在上海市浦东新区工作。", // 0
    "浦东的新区", // 1
    "上海的工作", // 2
    "我們在臺灣學習自然語言", // 3
  };

  /** Line numbers a query finds. */
  private static Set<Integer> found(IndexSearcher s, Query q) throws IOException {
    Set<Integer> out = new TreeSet<>();
    TopDocs top = s.search(q, DOCS.length);
    for (ScoreDoc sd : top.scoreDocs) {
      out.add(s.doc(sd.doc).getField("line").numericValue().intValue());
    }
    return out;
  }

  private static Set<Integer> set(Integer... v) {
    return new TreeSet<>(Arrays.asList(v));
  }

  private Directory index(Analyzer a) throws IOException {
    Directory dir = newDirectory();
    FieldType type = new FieldType(TextField.TYPE_STORED);
    type.setIndexOptions(IndexOptions.DOCS_AND_FREQS_AND_POSITIONS_AND_OFFSETS);
    try (IndexWriter w = new IndexWriter(dir, new IndexWriterConfig(a))) {
      for (int i = 0; i < DOCS.length; ++i) {
        Document d = new Document();
        d.add(new StoredField("line", i));
        d.add(new Field("body", DOCS[i], type));
        w.addDocument(d);
      }
    }
    return dir;
  }

  public void testQueries() throws Exception {
    Path tmp = createTempDir("tavu");
    Analyzer index = new TavuAnalyzer(TavuTestData.fixture(tmp, TavuConfig.Mode.INDEX));
    Analyzer query = new TavuAnalyzer(TavuTestData.fixture(tmp, TavuConfig.Mode.PLAIN));
    Object[][] cases = {
      {"浦东", set(0, 1)},
      {"新区", set(0, 1)},
      {"自然", set(3)},
      {"\"新区 工作\"", set(0)}, // a word ending a token, then the next token
      {"\"在 上海市\"", set(0)}, // a token, then a word starting the next
      {"\"的 工作\"", set(2)},
      {"\"工作 的\"", set()},
      // What positions cannot tell: two words of one token are no phrase,
      // and a word beginning a token stands where the token ends.
      {"\"浦东 新区\"", set()},
      {"\"上海 工作\"", set(0)},
    };
    try (Directory dir = index(index); DirectoryReader r = DirectoryReader.open(dir)) {
      IndexSearcher s = newSearcher(r);
      QueryParser parser = new QueryParser("body", query);
      for (Object[] c : cases) {
        assertEquals((String) c[0], c[1], found(s, parser.parse((String) c[0])));
      }
    }
    index.close();
    query.close();
  }

  /** With folding, 台湾 finds 臺灣 and the highlighter marks 臺灣. */
  public void testFoldedQueryMarksTheText() throws Exception {
    Path tmp = createTempDir("tavu");
    TavuConfig cfg = TavuTestData.fixture(tmp, TavuConfig.Mode.INDEX).toBuilder()
        .search(TavuConfig.SearchOption.FOLD).build();
    Analyzer index = new TavuAnalyzer(cfg);
    Analyzer query = new TavuAnalyzer(cfg.withMode(TavuConfig.Mode.PLAIN));
    try (Directory dir = index(index); DirectoryReader r = DirectoryReader.open(dir)) {
      IndexSearcher s = newSearcher(r);
      QueryParser parser = new QueryParser("body", query);
      for (String q : new String[] {"台湾", "臺灣"}) {
        Query parsed = parser.parse(q);
        assertEquals(q, set(3), found(s, parsed));
        UnifiedHighlighter h = new UnifiedHighlighter(s, index);
        String[] marked = h.highlight("body", parsed, s.search(parsed, 1));
        assertEquals(q, "我們在<b>臺灣</b>學習自然語言", marked[0]);
      }
    }
    index.close();
    query.close();
  }
}
