// SPDX-License-Identifier: MIT
package org.libtavu.lucene;

/**
 * The JNI library (libtavu_jni.so). Loaded from the path in the system
 * property {@code tavu.jni.library} when it is set, else by name from
 * {@code java.library.path}.
 */
final class TavuNative {
  /** tavu.h's DICT_TEXT: the path names a text word list. */
  static final int DICT_TEXT = 0x04;
  /** tavu_ext.h's TAVU_DICT_MAPPED: searched through its mapped image. */
  static final int DICT_MAPPED = 0x08;
  /** tavu_ext.h's TAVU_FROM_RULES: the rule file decides. */
  static final int FROM_RULES = -1;

  static {
    String path = System.getProperty("tavu.jni.library");
    if (path != null && !path.isEmpty()) {
      System.load(path);
    } else {
      System.loadLibrary("tavu_jni");
    }
  }

  private TavuNative() {}

  /** Room for the terms of one nextTokens call, in chars. */
  static final int TERM_ROOM = 16 * 1024;

  static native long openDictionary(byte[][] paths, int[] flags, byte[] rules,
                                    boolean inMemory, byte[] stopWords, byte[] synonyms,
                                    byte[][] warnings);

  static native long openStream(long dictionary, int web, int newWords, int search);

  static native void reuseStream(long stream, int web, int newWords, int search);

  static native void closeStream(long stream);

  static native void setText(long stream, char[] text, int len);

  static native int nextTokens(long stream, boolean query, int[] out, char[] terms);

  static native String defaultDataDir();
}
