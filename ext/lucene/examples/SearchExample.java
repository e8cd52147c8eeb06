// SPDX-License-Identifier: MIT
import org.apache.lucene.analysis.Analyzer;
import org.apache.lucene.document.Document;
import org.apache.lucene.document.Field;
import org.apache.lucene.document.TextField;
import org.apache.lucene.index.DirectoryReader;
import org.apache.lucene.index.IndexWriter;
import org.apache.lucene.index.IndexWriterConfig;
import org.apache.lucene.queryparser.classic.QueryParser;
import org.apache.lucene.search.IndexSearcher;
import org.apache.lucene.search.ScoreDoc;
import org.apache.lucene.store.ByteBuffersDirectory;
import org.apache.lucene.store.Directory;
import org.libtavu.lucene.TavuAnalyzer;
import org.libtavu.lucene.TavuConfig;

public class SearchExample {
  public static void main(String[] args) throws Exception {
    // The default dictionary and rules; documents in index mode, queries
    // plain. Both analyzers share one dictionary, loaded once.
    TavuConfig config = TavuConfig.builder().inMemory(true).build();
    try (Analyzer index = new TavuAnalyzer(config);
         Analyzer query = new TavuAnalyzer(config.withMode(TavuConfig.Mode.PLAIN));
         Directory dir = new ByteBuffersDirectory()) {
      try (IndexWriter w = new IndexWriter(dir, new IndexWriterConfig(index))) {
        for (String text : new String[] {
                 "我在上海市浦东新区工作。", "研究生命的起源", "我們在台灣學習自然語言處理"}) {
          Document d = new Document();
          d.add(new TextField("body", text, Field.Store.YES));
          w.addDocument(d);
        }
      }
      try (DirectoryReader r = DirectoryReader.open(dir)) {
        IndexSearcher s = new IndexSearcher(r);
        QueryParser parser = new QueryParser("body", query);
        for (String q : new String[] {"浦东", "新区", "生命", "\"自然語言 處理\""}) {
          for (ScoreDoc hit : s.search(parser.parse(q), 10).scoreDocs) {
            System.out.println(q + " -> " + s.doc(hit.doc).get("body"));
          }
        }
      }
    }
  }
}
