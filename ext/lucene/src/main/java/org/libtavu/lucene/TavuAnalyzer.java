// SPDX-License-Identifier: MIT
package org.libtavu.lucene;

import org.apache.lucene.analysis.Analyzer;
import org.apache.lucene.analysis.LowerCaseFilter;
import org.apache.lucene.analysis.TokenStream;
import org.apache.lucene.analysis.Tokenizer;

/**
 * A {@link TavuTokenizer} followed by a {@link LowerCaseFilter}. Use an
 * analyzer in {@link TavuConfig.Mode#INDEX} mode for documents and one in
 * {@link TavuConfig.Mode#PLAIN} mode for queries; both share one dictionary.
 *
 * <pre>
 * Analyzer index = new TavuAnalyzer();                       // default data
 * Analyzer query = new TavuAnalyzer(TavuConfig.builder()
 *     .mode(TavuConfig.Mode.PLAIN).build());
 * </pre>
 */
public final class TavuAnalyzer extends Analyzer {
  private final TavuConfig config;
  private final TavuDictionary dictionary;

  /** Index mode with the default dictionary and rules. */
  public TavuAnalyzer() {
    this(TavuConfig.builder().build());
  }

  /**
   * An analyzer with the configuration's dictionary, loaded now (once per
   * JVM); throws {@link TavuException} when it cannot be used.
   */
  public TavuAnalyzer(TavuConfig config) {
    this.config = config;
    this.dictionary = TavuDictionary.of(config);
  }

  public TavuConfig config() {
    return config;
  }

  @Override
  protected TokenStreamComponents createComponents(String fieldName) {
    Tokenizer source = new TavuTokenizer(attributeFactory(fieldName), dictionary, config);
    return new TokenStreamComponents(source, new LowerCaseFilter(source));
  }

  @Override
  protected TokenStream normalize(String fieldName, TokenStream in) {
    return new LowerCaseFilter(in);
  }
}
