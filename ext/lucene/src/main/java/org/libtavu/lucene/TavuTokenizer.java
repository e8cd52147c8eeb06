// SPDX-License-Identifier: MIT
package org.libtavu.lucene;

import java.io.IOException;
import java.util.Arrays;
import java.util.HashMap;
import java.util.Map;
import org.apache.lucene.analysis.Tokenizer;
import org.apache.lucene.analysis.tokenattributes.CharTermAttribute;
import org.apache.lucene.analysis.tokenattributes.OffsetAttribute;
import org.apache.lucene.analysis.tokenattributes.PositionIncrementAttribute;
import org.apache.lucene.analysis.tokenattributes.PositionLengthAttribute;
import org.apache.lucene.analysis.tokenattributes.TypeAttribute;
import org.apache.lucene.util.AttributeFactory;

/**
 * A Lucene {@link Tokenizer} over libtavu's segmentation of Chinese text.
 *
 * <p>Each token's term is the text it covers, its offsets are those of
 * that text in Java {@code char} units (through {@link #correctOffset}, so
 * char filters before it are accounted for), its type is the token's
 * attribute ("n", "ns", "nr", "en", "ur"...), and its position length is
 * 1. Tokens made only of blanks, control characters and punctuation (line
 * breaks, commas, full stops) are not given out and take no position.
 *
 * <p>In {@link TavuConfig.Mode#INDEX} mode each token is followed by the
 * dictionary words inside it, at the token's position (position increment
 * 0) with their own offsets, in order of their start (the shorter first):
 * for 上海市浦东新区 the token, then 上海, 上海市, 浦东, 浦东新区, 新区. A
 * query for any of them finds the document, and phrase queries over the
 * tokens work as in plain mode: each sub-word stands for its whole token
 * at that position, so a phrase may start with a word that ends a token
 * and end with a word that starts one. In {@link TavuConfig.Mode#PLAIN}
 * mode (for queries) the tokens alone, one position each.
 *
 * <p>The library's search filters ({@link TavuConfig.SearchOption}, stop
 * words, synonyms) run over that stream as the library documents them: a
 * folded form, a pinyin reading or a synonym is a term of its own at the
 * position of the token it stands for, with that token's offsets; with
 * {@code CHARS} every character takes a position of its own.
 *
 * <p>The whole text of the reader is read at the first
 * {@link #incrementToken()} after {@link #reset()} and segmented from a
 * native copy; {@link #close()} gives the native side back to the shared
 * dictionary, and the first token after the next {@link #reset()} takes
 * one from it again.
 */
public final class TavuTokenizer extends Tokenizer {
  private static final int TOKENS = 256;

  private final CharTermAttribute termAtt = addAttribute(CharTermAttribute.class);
  private final OffsetAttribute offsetAtt = addAttribute(OffsetAttribute.class);
  private final PositionIncrementAttribute posIncAtt =
      addAttribute(PositionIncrementAttribute.class);
  private final PositionLengthAttribute posLenAtt =
      addAttribute(PositionLengthAttribute.class);
  private final TypeAttribute typeAtt = addAttribute(TypeAttribute.class);

  /** Type names by packed attribute, made once per tokenizer. */
  private final Map<Integer, String> types = new HashMap<>();

  private final TavuDictionary dictionary;
  private final TavuConfig config;
  private final boolean index;

  /** The native stream between the first token after reset() and close(). */
  private long stream;
  private char[] text = new char[1024];
  private int textLen;
  private boolean textRead;

  /** Tokens from the library, RAW ints each, raw[rawPos..rawEnd). */
  private static final int RAW = 6;
  private final int[] raw = new int[RAW * TOKENS];
  private final char[] rawTerms = new char[TavuNative.TERM_ROOM];
  private int rawPos;
  private int rawEnd;
  private boolean exhausted;

  /**
   * The tokens of one position, GROUP ints each: start, end, type, and
   * where the token's own term is in groupTerms and its length (-1, 0: the
   * text it covers).
   */
  private static final int GROUP = 5;
  private int[] group = new int[GROUP * 16];
  private char[] groupTerms = new char[256];
  private int groupTermsLen;
  private int groupLen;
  private int groupPos;

  /** A tokenizer with the configuration's dictionary, loaded once per JVM. */
  public TavuTokenizer(TavuConfig config) {
    this(DEFAULT_TOKEN_ATTRIBUTE_FACTORY, config);
  }

  public TavuTokenizer(AttributeFactory factory, TavuConfig config) {
    this(factory, TavuDictionary.of(config), config);
  }

  /** A tokenizer with a dictionary loaded before; the config gives the rest. */
  public TavuTokenizer(AttributeFactory factory, TavuDictionary dictionary,
                       TavuConfig config) {
    super(factory);
    this.dictionary = dictionary;
    this.config = config;
    this.index = config.mode == TavuConfig.Mode.INDEX;
  }

  @Override
  public void reset() throws IOException {
    super.reset();
    textLen = 0;
    textRead = false;
    rawPos = rawEnd = 0;
    exhausted = false;
    groupLen = groupPos = 0;
  }

  @Override
  public boolean incrementToken() throws IOException {
    clearAttributes();
    if (!textRead) readText();
    while (groupPos >= groupLen) {
      if (!readGroup()) return false;
    }
    int k = GROUP * groupPos;
    int start = group[k];
    int end = group[k + 1];
    if (group[k + 3] < 0) {
      termAtt.copyBuffer(text, start, end - start);
    } else {
      termAtt.copyBuffer(groupTerms, group[k + 3], group[k + 4]);
    }
    offsetAtt.setOffset(correctOffset(start), correctOffset(end));
    posIncAtt.setPositionIncrement(groupPos == 0 ? 1 : 0);
    posLenAtt.setPositionLength(1);
    typeAtt.setType(typeName(group[k + 2]));
    ++groupPos;
    return true;
  }

  @Override
  public void end() throws IOException {
    super.end();
    int last = correctOffset(textLen);
    offsetAtt.setOffset(last, last);
  }

  @Override
  public void close() throws IOException {
    super.close();
    freeStream();
    if (text.length > (1 << 20)) text = new char[1024];
    textLen = 0;
  }

  private void freeStream() {
    if (stream != 0) {
      dictionary.giveBack(stream);
      stream = 0;
    }
  }

  /** Reads the whole input and hands a copy of it to the native stream. */
  private void readText() throws IOException {
    textRead = true;
    textLen = 0;
    for (;;) {
      if (textLen == text.length) {
        if (text.length == Integer.MAX_VALUE - 8) {
          throw new IOException("tavu: a text longer than a Java array");
        }
        text = Arrays.copyOf(text, (int) Math.min(Integer.MAX_VALUE - 8L,
            2L * text.length));
      }
      int n = input.read(text, textLen, text.length - textLen);
      if (n < 0) break;
      textLen += n;
    }
    if (stream == 0) stream = dictionary.takeStream(config);
    TavuNative.setText(stream, text, textLen);
  }

  /**
   * The index into raw of the next token, reading more from the library
   * when none is left; -1 at the end of the text.
   */
  private int peekRaw() {
    if (rawPos == rawEnd) {
      if (exhausted) return -1;
      int n = TavuNative.nextTokens(stream, !index, raw, rawTerms);
      rawPos = 0;
      rawEnd = RAW * n;
      if (n == 0) {
        exhausted = true;
        return -1;
      }
    }
    return rawPos;
  }

  /**
   * Fills the group with the tokens of the next position that has any
   * besides noise, ordered by start; false at the end.
   * A position of noise alone (punctuation) is passed over and takes no
   * position of the stream.
   */
  private boolean readGroup() {
    groupLen = groupPos = 0;
    groupTermsLen = 0;
    for (;;) {
      int k = peekRaw();
      if (k < 0) return false;
      int position = raw[k + 3];
      for (; k >= 0 && raw[k + 3] == position; k = peekRaw()) {
        int start = raw[k];
        int end = raw[k + 1];
        boolean own = raw[k + 4] >= 0;
        boolean keep = own ? raw[k + 5] > 0 && (start == end || !isNoise(start, end))
                           : end > start && !isNoise(start, end);
        if (keep) {
          add(start, end, raw[k + 2], own ? raw[k + 4] : -1, raw[k + 5]);
        }
        rawPos += RAW;
      }
      if (groupLen > 0) {
        sortByStart();
        return true;
      }
    }
  }

  /** Adds a token to the group, copying its own term out of rawTerms. */
  private void add(int start, int end, int type, int termAt, int termLen) {
    if (GROUP * (groupLen + 1) > group.length) group = Arrays.copyOf(group, 2 * group.length);
    int k = GROUP * groupLen;
    group[k] = start;
    group[k + 1] = end;
    group[k + 2] = type;
    group[k + 3] = -1;
    group[k + 4] = 0;
    if (termAt >= 0) {
      if (groupTermsLen + termLen > groupTerms.length) {
        groupTerms = Arrays.copyOf(groupTerms, Math.max(2 * groupTerms.length,
            groupTermsLen + termLen));
      }
      System.arraycopy(rawTerms, termAt, groupTerms, groupTermsLen, termLen);
      group[k + 3] = groupTermsLen;
      group[k + 4] = termLen;
      groupTermsLen += termLen;
    }
    ++groupLen;
  }

  /**
   * Orders the group by start, keeping the library's order among tokens
   * that start together (a token, then the shorter words inside it, then
   * a folded form): Lucene refuses offsets that go backwards, and the
   * library gives the words inside a token ordered by where they end.
   */
  private void sortByStart() {
    int[] tmp = new int[GROUP];
    for (int i = 1; i < groupLen; ++i) {
      System.arraycopy(group, GROUP * i, tmp, 0, GROUP);
      int j = i - 1;
      while (j >= 0 && group[GROUP * j] > tmp[0]) {
        System.arraycopy(group, GROUP * j, group, GROUP * (j + 1), GROUP);
        --j;
      }
      System.arraycopy(tmp, 0, group, GROUP * (j + 1), GROUP);
    }
  }

  /** Whether text[start, end) holds only blanks, controls and punctuation. */
  private boolean isNoise(int start, int end) {
    for (int i = start; i < end;) {
      int c = Character.codePointAt(text, i, end);
      i += Character.charCount(c);
      switch (Character.getType(c)) {
        case Character.SPACE_SEPARATOR:
        case Character.LINE_SEPARATOR:
        case Character.PARAGRAPH_SEPARATOR:
        case Character.CONTROL:
        case Character.FORMAT:
        case Character.CONNECTOR_PUNCTUATION:
        case Character.DASH_PUNCTUATION:
        case Character.START_PUNCTUATION:
        case Character.END_PUNCTUATION:
        case Character.INITIAL_QUOTE_PUNCTUATION:
        case Character.FINAL_QUOTE_PUNCTUATION:
        case Character.OTHER_PUNCTUATION:
          break;
        default:
          return false;
      }
    }
    return true;
  }

  /** The type of a packed attribute: its one or two characters. */
  private String typeName(int packed) {
    String s = types.get(packed);
    if (s == null) {
      char a = (char) (packed & 0xffff);
      char b = (char) (packed >>> 16);
      s = a == 0 ? "" : b == 0 ? String.valueOf(a) : new String(new char[] {a, b});
      types.put(packed, s);
    }
    return s;
  }
}
