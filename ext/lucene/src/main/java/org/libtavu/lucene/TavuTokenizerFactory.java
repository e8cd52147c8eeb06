// SPDX-License-Identifier: MIT
package org.libtavu.lucene;

import java.util.Map;
import org.apache.lucene.analysis.util.TokenizerFactory;
import org.apache.lucene.util.AttributeFactory;

/**
 * Makes {@link TavuTokenizer}s by name ("tavu"), for Solr-style
 * configuration:
 *
 * <pre>
 * &lt;tokenizer name="tavu" dict="/usr/local/share/tavu/dict-utf8.xdb"
 *     rules="/usr/local/share/tavu/rules-utf8.ini" mode="index"/&gt;
 * </pre>
 *
 * Arguments (all optional): {@code dict} (paths separated by commas, the
 * last asked first; a name ending in ".txt" is a text word list),
 * {@code rules} (a path or "none"), {@code inMemory} and {@code mapped} (true/false),
 * {@code mode} (index/plain), {@code web} and {@code newWords}
 * (on/off/rules), {@code search} (search filters separated by commas:
 * parts, chars, queryUnits, fold, pinyin, initials), {@code stopWords} and
 * {@code synonyms} (word files). An unknown argument or a bad value is an
 * {@link IllegalArgumentException}; a file that cannot be used a
 * {@link TavuException}, both when the factory is made.
 */
public class TavuTokenizerFactory extends TokenizerFactory {
  /** The name this factory is found by. */
  public static final String NAME = "tavu";

  private final TavuConfig config;
  private final TavuDictionary dictionary;

  public TavuTokenizerFactory(Map<String, String> args) {
    super(args);
    TavuConfig.Builder b = TavuConfig.builder();
    String dict = get(args, "dict");
    if (dict != null) {
      for (String d : dict.split(",", -1)) {
        String path = d.trim();
        if (path.isEmpty()) {
          throw new IllegalArgumentException("tavu: an empty path in dict=\"" + dict + "\"");
        }
        b.dictionary(path);
      }
    }
    String rules = get(args, "rules");
    if (rules != null) b.rules(rules);
    b.inMemory(getBoolean(args, "inMemory", false));
    b.mapped(getBoolean(args, "mapped", false));
    String mode = get(args, "mode", java.util.Arrays.asList("index", "plain"), "index");
    b.mode(mode.equals("plain") ? TavuConfig.Mode.PLAIN : TavuConfig.Mode.INDEX);
    String web = get(args, "web");
    if (web != null) b.web(TavuConfig.Switch.parse(web));
    String newWords = get(args, "newWords");
    if (newWords != null) b.newWords(TavuConfig.Switch.parse(newWords));
    String search = get(args, "search");
    if (search != null) {
      for (String o : search.split(",", -1)) b.search(TavuConfig.SearchOption.parse(o.trim()));
    }
    b.stopWords(get(args, "stopWords"));
    b.synonyms(get(args, "synonyms"));
    if (!args.isEmpty()) {
      throw new IllegalArgumentException("tavu: unknown parameters: " + args);
    }
    config = b.build();
    dictionary = TavuDictionary.of(config);
  }

  @Override
  public TavuTokenizer create(AttributeFactory factory) {
    return new TavuTokenizer(factory, dictionary, config);
  }
}
