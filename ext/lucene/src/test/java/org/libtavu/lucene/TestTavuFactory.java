// SPDX-License-Identifier: MIT
package org.libtavu.lucene;

import java.io.IOException;
import java.nio.file.Path;
import java.util.HashMap;
import java.util.Map;
import org.apache.lucene.analysis.Analyzer;
import org.apache.lucene.analysis.BaseTokenStreamTestCase;
import org.apache.lucene.analysis.custom.CustomAnalyzer;
import org.apache.lucene.analysis.util.TokenizerFactory;

/** The factory found by name through Lucene's SPI, as Solr finds it. */
public class TestTavuFactory extends BaseTokenStreamTestCase {
  public void testFoundByName() throws IOException {
    assertTrue(TokenizerFactory.availableTokenizers().contains("tavu"));
    assertEquals(TavuTokenizerFactory.class, TokenizerFactory.lookupClass("tavu"));
  }

  public void testCustomAnalyzerByName() throws IOException {
    Path words = TavuTestData.writeWords(createTempDir("tavu"));
    Analyzer index = CustomAnalyzer.builder()
        .withTokenizer("tavu", "dict", words.toString(), "rules", "none")
        .addTokenFilter("lowercase").build();
    assertAnalyzesTo(index, "在上海市浦东新区Lucene",
        new String[] {"在", "上海市浦东新区", "上海", "上海市", "浦东", "浦东新区", "新区", "lucene"},
        null, null, null, new int[] {1, 1, 0, 0, 0, 0, 0, 1}, null, false);
    Analyzer plain = CustomAnalyzer.builder()
        .withTokenizer("tavu", "dict", words.toString(), "rules", "none", "mode", "plain",
            "web", "on", "newWords", "off", "inMemory", "false")
        .build();
    assertAnalyzesTo(plain, "在上海市浦东新区", new String[] {"在", "上海市浦东新区"});
    Analyzer folded = CustomAnalyzer.builder()
        .withTokenizer("tavu", "dict", words.toString(), "rules", "none", "mode", "plain",
            "search", "fold, chars")
        .build();
    assertAnalyzesTo(folded, "臺灣", new String[] {"台", "湾"});
    index.close();
    plain.close();
    folded.close();
  }

  /** Every bad argument is refused when the factory is made. */
  public void testBadArguments() throws IOException {
    String words = TavuTestData.writeWords(createTempDir("tavu")).toString();
    String[][] cases = {
      {"unknown parameters", "dict", words, "rules", "none", "colour", "red"},
      {"mode", "dict", words, "rules", "none", "mode", "fast"},
      {"is not on, off or rules", "dict", words, "rules", "none", "web", "maybe"},
      {"an empty path", "dict", words + ",,", "rules", "none"},
      {"unknown search option 'colour'", "dict", words, "rules", "none", "search", "fold,colour"},
    };
    for (String[] c : cases) {
      Map<String, String> args = new HashMap<>();
      for (int k = 1; k < c.length; k += 2) args.put(c[k], c[k + 1]);
      IllegalArgumentException e = expectThrows(IllegalArgumentException.class,
          () -> TokenizerFactory.forName("tavu", args));
      assertTrue(e.getMessage(), e.getMessage().contains(c[0]));
    }
    Map<String, String> missing = new HashMap<>();
    missing.put("dict", "/nonexistent/tavu.xdb");
    TavuException e = expectThrows(TavuException.class,
        () -> TokenizerFactory.forName("tavu", missing));
    assertTrue(e.getMessage(), e.getMessage().contains("/nonexistent/tavu.xdb"));
  }
}
