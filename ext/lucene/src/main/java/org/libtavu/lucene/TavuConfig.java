// SPDX-License-Identifier: MIT
package org.libtavu.lucene;

import java.util.ArrayList;
import java.util.Collections;
import java.util.List;
import java.util.Objects;

/**
 * What a {@link TavuTokenizer} cuts with and how: dictionaries, rule file,
 * in memory or in place, index or plain mode, web text and new words.
 * Immutable; made with {@link #builder()}.
 *
 * <pre>
 * TavuConfig index = TavuConfig.builder()
 *     .dictionary("/usr/local/share/tavu/dict-utf8.xdb")
 *     .rules("/usr/local/share/tavu/rules-utf8.ini")
 *     .build();                         // index mode, in place
 * TavuConfig query = index.withMode(TavuConfig.Mode.PLAIN);
 * </pre>
 */
public final class TavuConfig {
  /** How a text is cut. */
  public enum Mode {
    /**
     * Each token, then the dictionary words inside it at the token's
     * position (position increment 0): for documents.
     */
    INDEX,
    /** The tokens of the segmentation only: for queries. */
    PLAIN
  }

  /** A switch that the rule file decides unless it is set here. */
  public enum Switch {
    ON(1), OFF(0), FROM_RULES(TavuNative.FROM_RULES);

    final int code;

    Switch(int code) {
      this.code = code;
    }

    /** "on"/"true", "off"/"false" or "rules", in any letter case. */
    public static Switch parse(String value) {
      switch (value.toLowerCase(java.util.Locale.ROOT)) {
        case "on":
        case "true":
          return ON;
        case "off":
        case "false":
          return OFF;
        case "rules":
          return FROM_RULES;
        default:
          throw new IllegalArgumentException(
              "tavu: '" + value + "' is not on, off or rules");
      }
    }
  }

  /**
   * The search filters of the library (tavu_ext.h's TAVU_SEARCH_ options),
   * run over the segmentation in a fixed order: stop words, parts, single
   * characters, query units, folding, synonyms, pinyin.
   */
  public enum SearchOption {
    /** Parts of tokens no dictionary holds: iPhone15: iPhone, 15; 世清 of 夏世清. */
    PARTS(0x01, "parts"),
    /** Every character at a position of its own: 雪 finds 雪花. */
    CHARS(0x02, "chars"),
    /** In queries, a number and the token after it as one (30万). */
    QUERY_UNITS(0x04, "queryUnits"),
    /** Traditional folded to simplified, full-width to ASCII: 臺北 finds 台北. */
    FOLD(0x08, "fold"),
    /** The toneless pinyin of words (北京: beijing). */
    PINYIN(0x10, "pinyin"),
    /** The pinyin initials of words (北京: bj). */
    INITIALS(0x20, "initials");

    final int bit;
    final String argName;

    SearchOption(int bit, String argName) {
      this.bit = bit;
      this.argName = argName;
    }

    /** The option of a factory argument's name ("parts", "queryUnits"...). */
    public static SearchOption parse(String name) {
      for (SearchOption o : values()) {
        if (o.argName.equals(name)) return o;
      }
      throw new IllegalArgumentException("tavu: unknown search option '" + name
          + "' (parts, chars, queryUnits, fold, pinyin, initials)");
    }
  }

  /** The value of {@link Builder#rules} that means no rule file. */
  public static final String NO_RULES = "none";

  final List<String> dictionaries;
  final String rules;
  final boolean inMemory;
  final boolean mapped;
  final Mode mode;
  final Switch web;
  final Switch newWords;
  final java.util.Set<SearchOption> search;
  final String stopWords;
  final String synonyms;

  private TavuConfig(Builder b) {
    dictionaries = Collections.unmodifiableList(new ArrayList<>(b.dictionaries));
    rules = b.rules;
    inMemory = b.inMemory;
    mapped = b.mapped;
    mode = b.mode;
    web = b.web;
    newWords = b.newWords;
    search = Collections.unmodifiableSet(java.util.EnumSet.copyOf(b.search));
    stopWords = b.stopWords;
    synonyms = b.synonyms;
  }

  /** The search options as tavu_ext.h's bits. */
  int searchBits() {
    int bits = 0;
    for (SearchOption o : search) bits |= o.bit;
    return bits;
  }

  public static Builder builder() {
    return new Builder();
  }

  /** A builder holding this configuration's values. */
  public Builder toBuilder() {
    Builder b = new Builder();
    b.dictionaries.addAll(dictionaries);
    b.rules = rules;
    b.inMemory = inMemory;
    b.mapped = mapped;
    b.mode = mode;
    b.web = web;
    b.newWords = newWords;
    b.search.addAll(search);
    b.stopWords = stopWords;
    b.synonyms = synonyms;
    return b;
  }

  /** This configuration with another mode (the same dictionary is shared). */
  public TavuConfig withMode(Mode m) {
    return toBuilder().mode(m).build();
  }

  public Mode mode() {
    return mode;
  }

  /** Dictionary paths, the last asked first; empty: the default dictionary. */
  public List<String> dictionaries() {
    return dictionaries;
  }

  /** The rule file, {@link #NO_RULES}, or null for the default rules. */
  public String rules() {
    return rules;
  }

  public boolean inMemory() {
    return inMemory;
  }

  public boolean mapped() {
    return mapped;
  }

  public Switch web() {
    return web;
  }

  public Switch newWords() {
    return newWords;
  }

  public java.util.Set<SearchOption> search() {
    return search;
  }

  /** The stop-word file, or null. */
  public String stopWords() {
    return stopWords;
  }

  /** The synonym file, or null. */
  public String synonyms() {
    return synonyms;
  }

  @Override
  public String toString() {
    return "TavuConfig{dictionaries=" + dictionaries + ", rules=" + rules
        + ", inMemory=" + inMemory + ", mapped=" + mapped + ", mode=" + mode + ", web=" + web
        + ", newWords=" + newWords + ", search=" + search + ", stopWords=" + stopWords
        + ", synonyms=" + synonyms + "}";
  }

  /** Builds a {@link TavuConfig}; every setting has a default. */
  public static final class Builder {
    private final List<String> dictionaries = new ArrayList<>();
    private String rules;
    private boolean inMemory;
    private boolean mapped;
    private Mode mode = Mode.INDEX;
    private Switch web = Switch.FROM_RULES;
    private Switch newWords = Switch.FROM_RULES;
    private final java.util.EnumSet<SearchOption> search =
        java.util.EnumSet.noneOf(SearchOption.class);
    private String stopWords;
    private String synonyms;

    private Builder() {}

    /**
     * Adds a dictionary on top of those added before (asked first): an XDB
     * file, or a text word list when the name ends in ".txt". Without any,
     * the default dictionary (dict-utf8.xdb of the default data folder).
     */
    public Builder dictionary(String path) {
      dictionaries.add(Objects.requireNonNull(path, "path"));
      return this;
    }

    /**
     * The rule file, or {@link #NO_RULES}. Not set: rules-utf8.ini of the
     * default data folder when it is there.
     */
    public Builder rules(String path) {
      rules = Objects.requireNonNull(path, "path");
      return this;
    }

    /** Loads XDB dictionaries whole into memory (default: read in place). */
    public Builder inMemory(boolean yes) {
      inMemory = yes;
      return this;
    }

    /**
     * Searches XDB dictionaries through their image, mapped read-only from
     * the user's private cache directory and shared by every process that
     * maps it (written by the first load; in place where no image can be
     * written). With {@link #inMemory} as well, in memory decides.
     */
    public Builder mapped(boolean yes) {
      mapped = yes;
      return this;
    }

    public Builder mode(Mode m) {
      mode = Objects.requireNonNull(m, "mode");
      return this;
    }

    /** Web text as tokens of their own (URLs, e-mail, mentions, emoji...). */
    public Builder web(Switch s) {
      web = Objects.requireNonNull(s, "web");
      return this;
    }

    /** New words joined by the character model (brands, names, slang). */
    public Builder newWords(Switch s) {
      newWords = Objects.requireNonNull(s, "newWords");
      return this;
    }

    /** Adds search filters (none by default). */
    public Builder search(SearchOption... options) {
      search.addAll(java.util.Arrays.asList(options));
      return this;
    }

    /**
     * A stop-word file, one word a line: a listed token is left out, and
     * with a token the words inside it. Null for none.
     */
    public Builder stopWords(String path) {
      stopWords = path;
      return this;
    }

    /**
     * A synonym file, one group a line, its words separated by commas: in
     * documents a listed token is followed by the other words of its group
     * at its position. Null for none.
     */
    public Builder synonyms(String path) {
      synonyms = path;
      return this;
    }

    public TavuConfig build() {
      return new TavuConfig(this);
    }
  }
}
