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

  /** The value of {@link Builder#rules} that means no rule file. */
  public static final String NO_RULES = "none";

  final List<String> dictionaries;
  final String rules;
  final boolean inMemory;
  final Mode mode;
  final Switch web;
  final Switch newWords;

  private TavuConfig(Builder b) {
    dictionaries = Collections.unmodifiableList(new ArrayList<>(b.dictionaries));
    rules = b.rules;
    inMemory = b.inMemory;
    mode = b.mode;
    web = b.web;
    newWords = b.newWords;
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
    b.mode = mode;
    b.web = web;
    b.newWords = newWords;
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

  public Switch web() {
    return web;
  }

  public Switch newWords() {
    return newWords;
  }

  @Override
  public String toString() {
    return "TavuConfig{dictionaries=" + dictionaries + ", rules=" + rules
        + ", inMemory=" + inMemory + ", mode=" + mode + ", web=" + web
        + ", newWords=" + newWords + "}";
  }

  /** Builds a {@link TavuConfig}; every setting has a default. */
  public static final class Builder {
    private final List<String> dictionaries = new ArrayList<>();
    private String rules;
    private boolean inMemory;
    private Mode mode = Mode.INDEX;
    private Switch web = Switch.FROM_RULES;
    private Switch newWords = Switch.FROM_RULES;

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

    public TavuConfig build() {
      return new TavuConfig(this);
    }
  }
}
