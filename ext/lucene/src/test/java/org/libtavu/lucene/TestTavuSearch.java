// SPDX-License-Identifier: MIT
package org.libtavu.lucene;

import java.io.IOException;
import java.io.StringReader;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import java.util.regex.Pattern;
import org.apache.lucene.analysis.Analyzer;
import org.apache.lucene.analysis.TokenStream;
import org.apache.lucene.analysis.tokenattributes.CharTermAttribute;
import org.apache.lucene.analysis.tokenattributes.OffsetAttribute;
import org.apache.lucene.analysis.tokenattributes.PositionIncrementAttribute;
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
import org.apache.lucene.search.uhighlight.Passage;
import org.apache.lucene.search.uhighlight.PassageFormatter;
import org.apache.lucene.search.uhighlight.UnifiedHighlighter;
import org.apache.lucene.store.Directory;
import org.apache.lucene.util.LuceneTestCase;
import org.junit.AfterClass;
import org.junit.BeforeClass;

/**
 * End to end over the MSR test text, one document a line: an index built
 * by IndexWriter in index mode, queries parsed by QueryParser in plain
 * mode, hits highlighted by the UnifiedHighlighter from offsets in the
 * postings. Skipped (printing "tavu-test-skipped:") when the text is not
 * there; the build's default dictionary must be.
 */
public class TestTavuSearch extends LuceneTestCase {
  private static final String FIELD = "body";
  private static final int SAMPLE_EVERY = 37;

  private static List<String> lines;
  private static Directory dir;
  private static DirectoryReader reader;
  private static IndexSearcher searcher;
  private static Analyzer indexAnalyzer;
  private static Analyzer queryAnalyzer;

  @BeforeClass
  public static void buildIndex() throws IOException {
    String msr = System.getProperty("tavu.msr", "");
    Path text = Paths.get(msr, "msr_test.utf8");
    if (msr.isEmpty() || !Files.isRegularFile(text)) {
      System.out.println("tavu-test-skipped: no MSR test text at " + text);
      assumeTrue("no MSR test text at " + text, false);
    }
    lines = new ArrayList<>();
    for (String l : Files.readAllLines(text, StandardCharsets.UTF_8)) {
      if (!l.trim().isEmpty()) lines.add(l.trim());
    }
    indexAnalyzer = new TavuAnalyzer(TavuTestData.defaults(TavuConfig.Mode.INDEX));
    queryAnalyzer = new TavuAnalyzer(TavuTestData.defaults(TavuConfig.Mode.PLAIN));
    dir = newFSDirectory(createTempDir("tavu-index"));
    FieldType type = new FieldType(TextField.TYPE_STORED);
    type.setIndexOptions(IndexOptions.DOCS_AND_FREQS_AND_POSITIONS_AND_OFFSETS);
    type.freeze();
    try (IndexWriter w = new IndexWriter(dir, new IndexWriterConfig(indexAnalyzer))) {
      for (int i = 0; i < lines.size(); ++i) {
        Document d = new Document();
        d.add(new StoredField("line", i));
        d.add(new Field(FIELD, lines.get(i), type));
        w.addDocument(d);
      }
    }
    reader = DirectoryReader.open(dir);
    searcher = newSearcher(reader);
  }

  @AfterClass
  public static void close() throws IOException {
    if (reader != null) reader.close();
    if (dir != null) dir.close();
    if (indexAnalyzer != null) indexAnalyzer.close();
    if (queryAnalyzer != null) queryAnalyzer.close();
    reader = null;
    dir = null;
    searcher = null;
    indexAnalyzer = queryAnalyzer = null;
    lines = null;
  }

  /** One token of a document: its term, offsets and whether it is a sub-word. */
  private static final class Tok {
    final String term;
    final int start;
    final int end;
    final boolean sub;

    Tok(String term, int start, int end, boolean sub) {
      this.term = term;
      this.start = start;
      this.end = end;
      this.sub = sub;
    }
  }

  private static List<Tok> tokens(String text) throws IOException {
    List<Tok> out = new ArrayList<>();
    try (TokenStream ts = indexAnalyzer.tokenStream(FIELD, new StringReader(text))) {
      CharTermAttribute term = ts.addAttribute(CharTermAttribute.class);
      OffsetAttribute off = ts.addAttribute(OffsetAttribute.class);
      PositionIncrementAttribute inc = ts.addAttribute(PositionIncrementAttribute.class);
      ts.reset();
      while (ts.incrementToken()) {
        out.add(new Tok(term.toString(), off.startOffset(), off.endOffset(),
            inc.getPositionIncrement() == 0));
      }
      ts.end();
    }
    return out;
  }

  private static boolean isChinese(String s) {
    return !s.isEmpty() && s.codePoints().allMatch(
        c -> Character.UnicodeScript.of(c) == Character.UnicodeScript.HAN);
  }

  private static int lineOf(int doc) throws IOException {
    return reader.document(doc).getField("line").numericValue().intValue();
  }

  /** The lines of the documents a query finds. */
  private static List<Integer> hits(Query q) throws IOException {
    TopDocs top = searcher.search(q, lines.size());
    List<Integer> out = new ArrayList<>();
    for (ScoreDoc sd : top.scoreDocs) out.add(lineOf(sd.doc));
    return out;
  }

  /** The match offsets of each passage, as start, end pairs. */
  private static final class Matches extends PassageFormatter {
    @Override
    public Object format(Passage[] passages, String content) {
      List<int[]> out = new ArrayList<>();
      for (Passage p : passages) {
        for (int k = 0; k < p.getNumMatches(); ++k) {
          out.add(new int[] {p.getMatchStarts()[k], p.getMatchEnds()[k]});
        }
      }
      return out;
    }
  }

  /** The UnifiedHighlighter with its object results reachable. */
  private static final class Highlighter extends UnifiedHighlighter {
    Highlighter() {
      super(TestTavuSearch.searcher, TestTavuSearch.indexAnalyzer);
    }

    @Override
    protected Map<String, Object[]> highlightFieldsAsObjects(String[] fields, Query q,
        int[] docs, int[] passages) throws IOException {
      return super.highlightFieldsAsObjects(fields, q, docs, passages);
    }
  }

  /** The highlighted spans of a query in the document of a line. */
  @SuppressWarnings("unchecked")
  private static List<int[]> highlights(Query q, int line) throws IOException {
    int doc = -1;
    for (ScoreDoc sd : searcher.search(q, lines.size()).scoreDocs) {
      if (lineOf(sd.doc) == line) doc = sd.doc;
    }
    assertTrue("line " + line + " not found by " + q, doc >= 0);
    Highlighter h = new Highlighter();
    h.setFormatter(new Matches());
    h.setBreakIterator(() -> new org.apache.lucene.search.uhighlight.WholeBreakIterator());
    h.setMaxLength(Integer.MAX_VALUE - 1);
    Map<String, Object[]> got = h.highlightFieldsAsObjects(new String[] {FIELD}, q,
        new int[] {doc}, new int[] {1});
    Object r = got.get(FIELD)[0];
    return r == null ? new ArrayList<>() : (List<int[]>) r;
  }

  /**
   * A word found inside a longer token of a document finds the document,
   * and every highlighted span of it is exactly that word.
   */
  public void testSubWordsFound() throws Exception {
    QueryParser parser = new QueryParser(FIELD, queryAnalyzer);
    int checked = 0;
    for (int line = 0; line < lines.size(); line += SAMPLE_EVERY) {
      String text = lines.get(line);
      for (Tok t : tokens(text)) {
        if (!t.sub || !isChinese(t.term)) continue;
        Query q = parser.parse(t.term);
        assertTrue(t.term + " does not find line " + line, hits(q).contains(line));
        boolean marked = false;
        for (int[] m : highlights(q, line)) {
          assertEquals("highlight in line " + line + " for " + t.term, t.term,
              text.substring(m[0], m[1]));
          marked |= m[0] == t.start && m[1] == t.end;
        }
        assertTrue(t.term + " at " + t.start + " not highlighted in line " + line, marked);
        ++checked;
        break;
      }
    }
    assertTrue("too few sub-words checked: " + checked, checked >= 50);
  }

  /**
   * A quoted phrase of two neighbouring tokens finds its document, and each
   * document it finds holds the two words in that order.
   */
  public void testPhrases() throws Exception {
    QueryParser parser = new QueryParser(FIELD, queryAnalyzer);
    int checked = 0;
    for (int line = 0; line < lines.size(); line += SAMPLE_EVERY) {
      String text = lines.get(line);
      List<Tok> main = new ArrayList<>();
      for (Tok t : tokens(text)) if (!t.sub) main.add(t);
      for (int k = 0; k + 1 < main.size(); ++k) {
        Tok a = main.get(k);
        Tok b = main.get(k + 1);
        if (!isChinese(a.term) || !isChinese(b.term) || b.start != a.end) continue;
        Query q = parser.parse("\"" + a.term + " " + b.term + "\"");
        List<Integer> found = hits(q);
        assertTrue(q + " does not find line " + line, found.contains(line));
        Pattern inOrder = Pattern.compile(Pattern.quote(a.term) + ".*" + Pattern.quote(b.term));
        for (int l : found) {
          assertTrue(q + " finds line " + l + ": " + lines.get(l),
              inOrder.matcher(lines.get(l)).find());
        }
        boolean first = false;
        boolean second = false;
        for (int[] m : highlights(q, line)) {
          String s = text.substring(m[0], m[1]);
          assertTrue("highlight " + s + " for " + q, s.equals(a.term) || s.equals(b.term));
          first |= m[0] == a.start && m[1] == a.end;
          second |= m[0] == b.start && m[1] == b.end;
        }
        assertTrue(q + " not highlighted at its place in line " + line, first && second);
        ++checked;
        break;
      }
    }
    assertTrue("too few phrases checked: " + checked, checked >= 50);
  }

  /**
   * A phrase that starts with a word ending a longer token and goes on
   * with the next token finds its document (the sub-word stands at its
   * token's position).
   */
  public void testPhraseFromSubWord() throws Exception {
    QueryParser parser = new QueryParser(FIELD, queryAnalyzer);
    int checked = 0;
    for (int line = 0; line < lines.size(); line += 7) {
      String text = lines.get(line);
      List<Tok> toks = tokens(text);
      for (int k = 0; k < toks.size(); ++k) {
        Tok s = toks.get(k);
        if (!s.sub || !isChinese(s.term)) continue;
        int next = k + 1;
        while (next < toks.size() && toks.get(next).sub) ++next;
        if (next == toks.size()) break;
        Tok b = toks.get(next);
        if (b.start != s.end || !isChinese(b.term)) continue;
        Query q = parser.parse("\"" + s.term + " " + b.term + "\"");
        assertTrue(q + " does not find line " + line, hits(q).contains(line));
        ++checked;
        break;
      }
    }
    assertTrue("too few phrases checked: " + checked, checked >= 20);
  }
}
