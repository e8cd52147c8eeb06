// SPDX-License-Identifier: MIT
// Search benchmark for Lucene analyzers, run by bench/search_engines.sh:
//
//   java -cp JARS bench/LuceneSearchBench.java MSR.utf8 WORDS.tsv TEXT.utf8 DATA ROUNDS
//
// MSR.utf8: the documents (one a line); WORDS.tsv: the query words
// (bench/search_words.py); TEXT.utf8: the text for throughput (the four
// test texts); DATA: libtavu's data folder; ROUNDS: throughput rounds.
//
// For each analyzer, in one run: the index build (IndexWriter into a
// folder, single thread, commit) and its size; recall and precision of each
// query word against the documents that hold it as a substring, the word
// analyzed by the analyzer's query side and searched as its one term or as
// a phrase of its terms (what QueryParser gives a quoted word); and the
// throughput of the analysis alone, in rounds that take the analyzers in a
// rotating order, after one warm-up round (median of the rounds).
import java.io.IOException;
import java.io.StringReader;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.HashSet;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.stream.Stream;
import org.apache.lucene.analysis.Analyzer;
import org.apache.lucene.analysis.LowerCaseFilter;
import org.apache.lucene.analysis.TokenStream;
import org.apache.lucene.analysis.Tokenizer;
import org.apache.lucene.analysis.cjk.CJKAnalyzer;
import org.apache.lucene.analysis.cn.smart.SmartChineseAnalyzer;
import com.ibm.icu.text.BreakIterator;
import com.ibm.icu.text.RuleBasedBreakIterator;
import com.ibm.icu.util.ULocale;
import org.apache.lucene.analysis.icu.segmentation.ICUTokenizer;
import org.apache.lucene.analysis.icu.segmentation.ICUTokenizerConfig;
import org.apache.lucene.analysis.standard.StandardAnalyzer;
import org.apache.lucene.analysis.tokenattributes.CharTermAttribute;
import org.apache.lucene.analysis.tokenattributes.PositionIncrementAttribute;
import org.apache.lucene.document.Document;
import org.apache.lucene.document.Field;
import org.apache.lucene.document.StringField;
import org.apache.lucene.document.TextField;
import org.apache.lucene.index.DirectoryReader;
import org.apache.lucene.index.IndexWriter;
import org.apache.lucene.index.IndexWriterConfig;
import org.apache.lucene.index.Term;
import org.apache.lucene.search.IndexSearcher;
import org.apache.lucene.search.MatchNoDocsQuery;
import org.apache.lucene.search.PhraseQuery;
import org.apache.lucene.search.Query;
import org.apache.lucene.search.ScoreDoc;
import org.apache.lucene.search.TermQuery;
import org.apache.lucene.store.FSDirectory;
import org.libtavu.lucene.TavuAnalyzer;
import org.libtavu.lucene.TavuConfig;

public class LuceneSearchBench {
  static final class Engine {
    final String name;
    final Analyzer index;
    final Analyzer query;

    Engine(String name, Analyzer index, Analyzer query) {
      this.name = name;
      this.index = index;
      this.query = query;
    }
  }

  /**
   * ICU4J's own word break iterator (with its CJK dictionary) for every
   * script: what ICUTokenizer's default configuration uses for Han text.
   * The default configuration itself cannot load its compiled rule files
   * with Debian's ICU4J (their format is a later ICU's).
   */
  static final class RootWordConfig extends ICUTokenizerConfig {
    @Override
    public boolean combineCJ() {
      return true;
    }

    @Override
    public RuleBasedBreakIterator getBreakIterator(int script) {
      return (RuleBasedBreakIterator) BreakIterator.getWordInstance(ULocale.ROOT);
    }

    @Override
    public String getType(int script, int ruleStatus) {
      return ruleStatus >= RuleBasedBreakIterator.WORD_IDEO ? "<IDEOGRAPHIC>" : "<ALPHANUM>";
    }
  }

  static List<String> lines(Path p) throws IOException {
    List<String> out = new ArrayList<>();
    for (String l : Files.readAllLines(p, StandardCharsets.UTF_8)) {
      if (!l.trim().isEmpty()) out.add(l.trim());
    }
    return out;
  }

  static long count(Analyzer a, String text) throws IOException {
    long n = 0;
    try (TokenStream ts = a.tokenStream("body", new StringReader(text))) {
      ts.reset();
      while (ts.incrementToken()) ++n;
      ts.end();
    }
    return n;
  }

  /**
   * The word (or the two words of a phrase, typed together) as its
   * analyzer's query side gives it: a term or a phrase.
   */
  static Query wordQuery(Analyzer a, String word) throws IOException {
    List<String> terms = new ArrayList<>();
    List<Integer> positions = new ArrayList<>();
    try (TokenStream ts = a.tokenStream("body", new StringReader(word))) {
      CharTermAttribute t = ts.addAttribute(CharTermAttribute.class);
      PositionIncrementAttribute inc = ts.addAttribute(PositionIncrementAttribute.class);
      ts.reset();
      int pos = -1;
      while (ts.incrementToken()) {
        pos += inc.getPositionIncrement();
        terms.add(t.toString());
        positions.add(pos);
      }
      ts.end();
    }
    if (terms.isEmpty()) return new MatchNoDocsQuery();
    if (terms.size() == 1) return new TermQuery(new Term("body", terms.get(0)));
    PhraseQuery.Builder b = new PhraseQuery.Builder();
    for (int i = 0; i < terms.size(); ++i) b.add(new Term("body", terms.get(i)), positions.get(i));
    return b.build();
  }

  static long size(Path dir) throws IOException {
    try (Stream<Path> s = Files.walk(dir)) {
      return s.filter(Files::isRegularFile).mapToLong(p -> p.toFile().length()).sum();
    }
  }

  public static void main(String[] args) throws Exception {
    List<String> docs = lines(Paths.get(args[0]));
    List<String[]> words = new ArrayList<>();
    for (String l : Files.readAllLines(Paths.get(args[1]), StandardCharsets.UTF_8)) {
      if (!l.isEmpty()) words.add(l.split("\t"));
    }
    List<String> text = lines(Paths.get(args[2]));
    String data = args[3];
    int rounds = Integer.parseInt(args[4]);
    long textChars = 0;
    for (String l : text) textChars += l.length();

    TavuConfig mem = TavuConfig.builder().dictionary(data + "/dict-utf8.xdb")
        .rules(data + "/rules-utf8.ini").inMemory(true).build();
    TavuConfig place = mem.toBuilder().inMemory(false).build();
    List<Engine> engines = new ArrayList<>();
    engines.add(new Engine("tavu index mode, XDB in memory", new TavuAnalyzer(mem),
        new TavuAnalyzer(mem.withMode(TavuConfig.Mode.PLAIN))));
    TavuConfig mapped = place.toBuilder().mapped(true).build();
    engines.add(new Engine("tavu index mode, XDB mapped", new TavuAnalyzer(mapped),
        new TavuAnalyzer(mapped.withMode(TavuConfig.Mode.PLAIN))));
    engines.add(new Engine("tavu index mode, XDB in place", new TavuAnalyzer(place),
        new TavuAnalyzer(place.withMode(TavuConfig.Mode.PLAIN))));
    TavuConfig chars = mem.toBuilder().search(TavuConfig.SearchOption.PARTS,
        TavuConfig.SearchOption.CHARS).build();
    engines.add(new Engine("tavu index mode + parts, chars, in memory", new TavuAnalyzer(chars),
        new TavuAnalyzer(chars.withMode(TavuConfig.Mode.PLAIN))));
    engines.add(new Engine("tavu plain mode (both sides), in memory",
        new TavuAnalyzer(mem.withMode(TavuConfig.Mode.PLAIN)),
        new TavuAnalyzer(mem.withMode(TavuConfig.Mode.PLAIN))));
    Analyzer smart = new SmartChineseAnalyzer();
    engines.add(new Engine("smartcn (SmartChineseAnalyzer)", smart, smart));
    Analyzer icu = new Analyzer() {
      @Override
      protected TokenStreamComponents createComponents(String field) {
        Tokenizer t = new ICUTokenizer(new RootWordConfig());
        return new TokenStreamComponents(t, new LowerCaseFilter(t));
      }
    };
    engines.add(new Engine("ICU tokenizer (ICUTokenizer, ICU word breaks)", icu, icu));
    Analyzer std = new StandardAnalyzer();
    engines.add(new Engine("standard analyzer (one character a token)", std, std));
    Analyzer cjk = new CJKAnalyzer();
    engines.add(new Engine("CJK bigrams (CJKAnalyzer)", cjk, cjk));

    // Relevant documents: those holding the word.
    Map<String, Set<Integer>> relevant = new LinkedHashMap<>();
    for (String[] w : words) {
      Set<Integer> r = new HashSet<>();
      String needle = w[1].replace(" ", "");
      for (int i = 0; i < docs.size(); ++i) if (docs.get(i).contains(needle)) r.add(i);
      relevant.put(w[1], r);
    }

    Path tmp = Files.createTempDirectory("tavu-lucene-bench");
    System.out.println("| analyzer | recall | precision | recall 2-in | recall 2 | recall 3 | recall 4+ | phrases: recall | precision | build s | index MB |");
    System.out.println("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|");
    int k = 0;
    for (Engine e : engines) {
      Path dir = tmp.resolve("index" + (k++));
      long t0 = System.nanoTime();
      try (FSDirectory d = FSDirectory.open(dir);
           IndexWriter w = new IndexWriter(d, new IndexWriterConfig(e.index).setRAMBufferSizeMB(64))) {
        for (int i = 0; i < docs.size(); ++i) {
          Document doc = new Document();
          doc.add(new StringField("id", Integer.toString(i), Field.Store.YES));
          doc.add(new TextField("body", docs.get(i), Field.Store.NO));
          w.addDocument(doc);
        }
        w.commit();
      }
      double build = (System.nanoTime() - t0) / 1e9;
      long bytes = size(dir);
      Map<String, long[]> byGroup = new LinkedHashMap<>();  // found relevant, relevant, found
      try (FSDirectory d = FSDirectory.open(dir); DirectoryReader r = DirectoryReader.open(d)) {
        IndexSearcher s = new IndexSearcher(r);
        for (String[] w : words) {
          Set<Integer> rel = relevant.get(w[1]);
          Query q = wordQuery(e.query, w[1].replace(" ", ""));
          long hit = 0;
          long found = 0;
          for (ScoreDoc sd : s.search(q, docs.size() + 1).scoreDocs) {
            ++found;
            if (rel.contains(Integer.parseInt(s.doc(sd.doc).get("id")))) ++hit;
          }
          for (String g : new String[] {w[0], w[0].equals("phrase") ? "-" : "all"}) {
            long[] c = byGroup.computeIfAbsent(g, x -> new long[3]);
            c[0] += hit;
            c[1] += rel.size();
            c[2] += found;
          }
        }
      }
      long[] all = byGroup.get("all");
      StringBuilder row = new StringBuilder("| " + e.name + " | ");
      row.append(String.format("%.3f | %.3f", (double) all[0] / all[1],
          all[2] == 0 ? 1.0 : (double) all[0] / all[2]));
      for (String g : new String[] {"2-in", "2", "3", "4+"}) {
        long[] c = byGroup.get(g);
        row.append(String.format(" | %.3f", (double) c[0] / c[1]));
      }
      long[] ph = byGroup.get("phrase");
      row.append(String.format(" | %.3f | %.3f", (double) ph[0] / ph[1],
          ph[2] == 0 ? 1.0 : (double) ph[0] / ph[2]));
      row.append(String.format(" | %.2f | %.2f |", build, bytes / 1e6));
      System.out.println(row);
    }

    // Throughput: the analysis alone over the text, rounds interleaved.
    double[][] rates = new double[engines.size()][rounds];
    long[] tokens = new long[engines.size()];
    for (int round = -1; round < rounds; ++round) {
      for (int j = 0; j < engines.size(); ++j) {
        int e = (j + Math.max(round, 0)) % engines.size();
        Analyzer a = engines.get(e).index;
        long n = 0;
        long t0 = System.nanoTime();
        for (String l : text) n += count(a, l);
        double secs = (System.nanoTime() - t0) / 1e9;
        if (round >= 0) {
          rates[e][round] = textChars / secs;
          tokens[e] = n;
        }
      }
    }
    System.out.println();
    System.out.println("| analyzer (index side) | 10^6 chars/s | 10^6 tokens/s | tokens | x smartcn |");
    System.out.println("|---|---:|---:|---:|---:|");
    double smartRate = 0;
    double[] med = new double[engines.size()];
    for (int e = 0; e < engines.size(); ++e) {
      double[] r = rates[e].clone();
      Arrays.sort(r);
      med[e] = r[r.length / 2];
      if (engines.get(e).index == smart) smartRate = med[e];
    }
    for (int e = 0; e < engines.size(); ++e) {
      System.out.println(String.format("| %s | %.2f | %.2f | %d | %.2f |", engines.get(e).name,
          med[e] / 1e6, med[e] / 1e6 * tokens[e] / textChars, tokens[e], med[e] / smartRate));
    }
    // Threads: one analyzer shared by 4 threads, each over the whole text
    // (Lucene gives each thread its own token stream; tavu's share one
    // dictionary), rounds interleaved as above.
    final int threads = 4;
    int[] shared = {0, 1, 2, 5, 6};  // tavu in memory, mapped, in place, smartcn, ICU
    double[][] trates = new double[shared.length][rounds];
    for (int round = -1; round < rounds; ++round) {
      for (int j = 0; j < shared.length; ++j) {
        int e = (j + Math.max(round, 0)) % shared.length;
        Analyzer a = engines.get(shared[e]).index;
        Thread[] ts = new Thread[threads];
        long t0 = System.nanoTime();
        for (int t = 0; t < threads; ++t) {
          ts[t] = new Thread(() -> {
            try {
              for (String l : text) count(a, l);
            } catch (IOException ex) {
              throw new java.io.UncheckedIOException(ex);
            }
          });
          ts[t].start();
        }
        for (Thread t : ts) t.join();
        double secs = (System.nanoTime() - t0) / 1e9;
        if (round >= 0) trates[e][round] = threads * textChars / secs;
      }
    }
    System.out.println();
    System.out.println("| analyzer (index side), " + threads + " threads, one analyzer | 10^6 chars/s | x its 1 thread | x smartcn |");
    System.out.println("|---|---:|---:|---:|");
    double[] tmed = new double[shared.length];
    for (int e = 0; e < shared.length; ++e) {
      double[] r = trates[e].clone();
      Arrays.sort(r);
      tmed[e] = r[r.length / 2];
    }
    for (int e = 0; e < shared.length; ++e) {
      System.out.println(String.format("| %s | %.2f | %.2f | %.2f |", engines.get(shared[e]).name,
          tmed[e] / 1e6, tmed[e] / med[shared[e]], tmed[e] / tmed[3]));
    }
    System.out.println();
    System.out.println(String.format("Documents: %d lines; query words: %d; throughput text: %d lines, %d chars, %d rounds after a warm-up.",
        docs.size(), words.size(), text.size(), textChars, rounds));
  }
}
