// SPDX-License-Identifier: MIT
package org.libtavu.lucene;

import java.io.File;
import java.nio.charset.Charset;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.ConcurrentHashMap;
import java.util.concurrent.ConcurrentLinkedQueue;
import java.util.concurrent.atomic.AtomicInteger;

/**
 * Loaded dictionaries and rules, shared by every tokenizer of the JVM that
 * names the same files: loaded once per JVM and configuration (the
 * dictionary paths, the rule file, in memory, mapped or in place, the stop-word and
 * synonym files) and kept until
 * the JVM exits. Each tokenizer segments with a fork of it, which shares
 * the loaded words and rules; forks run in any threads at once. A closed
 * tokenizer gives its fork back, and the next tokenizer to start takes it
 * (up to four forks a core are kept idle), so a fork is not made per text.
 *
 * Default data: the folder in the system property {@code tavu.data}, else
 * in the environment variable {@code TAVU_DATA}, else {@code share/tavu}
 * of the install the JNI library belongs to, else the folder the library
 * was configured for.
 *
 * A file changed after it was loaded is not read again: name another path
 * (or restart) to load new words.
 */
public final class TavuDictionary {
  private static final ConcurrentHashMap<List<Object>, TavuDictionary> LOADED =
      new ConcurrentHashMap<>();

  /** The native handle; only forked, under this object's lock. */
  private final long handle;
  private final String description;

  private final String warnings;

  private TavuDictionary(long handle, String warnings, String description) {
    this.handle = handle;
    this.warnings = warnings;
    this.description = description;
  }

  /**
   * What the loads passed over although they succeeded: the library's
   * message for each file (word-list lines it could not read, rule lines
   * that are no rules), then every such line as "FILE:LINE: why: "the
   * line"". "" when nothing was. The library prints nothing; this is where
   * to look, or what to log.
   */
  public String warnings() {
    return warnings;
  }

  /**
   * The dictionary of a configuration, loaded by the first call that names
   * its files. Throws {@link TavuException} naming the file when a
   * dictionary or rule file cannot be used, or when no dictionary is given
   * and no default data is found.
   */
  public static TavuDictionary of(TavuConfig config) {
    List<String> dicts = new ArrayList<>();
    String rules = config.rules;
    String dataDir = null;
    if (config.dictionaries.isEmpty() || rules == null) {
      dataDir = defaultDataDir();
    }
    if (config.dictionaries.isEmpty()) {
      if (dataDir == null) {
        throw new TavuException("tavu: no dictionary given and no default "
            + "data found (set the system property tavu.data or TAVU_DATA "
            + "to the folder of dict-utf8.xdb)");
      }
      dicts.add(new File(dataDir, "dict-utf8.xdb").getAbsolutePath());
    } else {
      for (String d : config.dictionaries) {
        if (d.isEmpty()) throw new TavuException("tavu: an empty dictionary path");
        dicts.add(new File(d).getAbsolutePath());
      }
    }
    if (rules == null) {
      File f = dataDir == null ? null : new File(dataDir, "rules-utf8.ini");
      rules = f != null && f.isFile() ? f.getAbsolutePath() : null;
    } else if (rules.equals(TavuConfig.NO_RULES)) {
      rules = null;
    } else if (rules.isEmpty()) {
      throw new TavuException("tavu: an empty rule file path");
    } else {
      rules = new File(rules).getAbsolutePath();
    }
    List<Object> key = new ArrayList<>();
    key.add(dicts);
    key.add(rules == null ? "" : rules);
    key.add(config.inMemory);
    key.add(config.mapped);
    final String stop = absoluteOrNull(config.stopWords, "stop-word file");
    final String syn = absoluteOrNull(config.synonyms, "synonym file");
    key.add(stop == null ? "" : stop);
    key.add(syn == null ? "" : syn);
    final String rulePath = rules;
    return LOADED.computeIfAbsent(key,
        k -> load(dicts, rulePath, config.inMemory, config.mapped, stop, syn));
  }

  private static String absoluteOrNull(String path, String what) {
    if (path == null) return null;
    if (path.isEmpty()) throw new TavuException("tavu: an empty " + what + " path");
    return new File(path).getAbsolutePath();
  }

  private static TavuDictionary load(List<String> dicts, String rules, boolean inMemory,
                                     boolean mapped, String stopWords, String synonyms) {
    byte[][] paths = new byte[dicts.size()][];
    int[] flags = new int[dicts.size()];
    for (int i = 0; i < paths.length; ++i) {
      paths[i] = pathBytes(dicts.get(i));
      flags[i] = (dicts.get(i).endsWith(".txt") ? TavuNative.DICT_TEXT : 0)
          | (mapped ? TavuNative.DICT_MAPPED : 0);
    }
    byte[][] warnings = new byte[1][];
    long h = TavuNative.openDictionary(paths, flags,
        rules == null ? null : pathBytes(rules), inMemory,
        stopWords == null ? null : pathBytes(stopWords),
        synonyms == null ? null : pathBytes(synonyms), warnings);
    String passedOver = warnings[0] == null ? ""
        : new String(warnings[0], java.nio.charset.StandardCharsets.UTF_8);
    return new TavuDictionary(h, passedOver, dicts + (rules == null ? "" : " " + rules)
        + (inMemory ? " in memory" : mapped ? " mapped" : " in place")
        + (stopWords == null ? "" : " stop words " + stopWords)
        + (synonyms == null ? "" : " synonyms " + synonyms));
  }

  /** A path's bytes as the operating system takes file names. */
  private static byte[] pathBytes(String path) {
    String name = System.getProperty("sun.jnu.encoding");
    Charset cs = name != null && Charset.isSupported(name)
        ? Charset.forName(name) : Charset.defaultCharset();
    return path.getBytes(cs);
  }

  private static String defaultDataDir() {
    String dir = System.getProperty("tavu.data");
    if (dir == null || dir.isEmpty()) dir = System.getenv("TAVU_DATA");
    if (dir == null || dir.isEmpty()) dir = TavuNative.defaultDataDir();
    return dir;
  }

  /** Streams given back by closed tokenizers, ready for another text. */
  private final ConcurrentLinkedQueue<Long> idle = new ConcurrentLinkedQueue<>();
  private final AtomicInteger idleCount = new AtomicInteger();
  private static final int MAX_IDLE = 4 * Runtime.getRuntime().availableProcessors();

  /**
   * A native stream segmenting with this dictionary: an idle one if there
   * is one, else a new fork. The caller owns it until {@link #giveBack}.
   */
  long takeStream(TavuConfig config) {
    Long s = idle.poll();
    if (s != null) {
      idleCount.decrementAndGet();
      TavuNative.reuseStream(s, config.web.code, config.newWords.code, config.searchBits());
      return s;
    }
    synchronized (this) {
      return TavuNative.openStream(handle, config.web.code, config.newWords.code,
          config.searchBits());
    }
  }

  /**
   * Takes back a stream no longer used: kept for the next tokenizer (at
   * most four a core are kept), else freed.
   */
  void giveBack(long stream) {
    if (idleCount.incrementAndGet() <= MAX_IDLE) {
      idle.offer(stream);
    } else {
      idleCount.decrementAndGet();
      TavuNative.closeStream(stream);
    }
  }

  @Override
  public String toString() {
    return "TavuDictionary{" + description + "}";
  }
}
