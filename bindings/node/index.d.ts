// SPDX-License-Identifier: MIT
// Types of the tavu package (index.js).

/** A text: a string, or the bytes of a Buffer / Uint8Array in the Segmenter's charset. */
export type Text = string | Uint8Array;

export interface SegmenterOptions {
  /** Dictionary paths (XDB, or .txt word lists), the last asked first; undefined: the default dictionary; [] or null: none. */
  dict?: string | string[] | null;
  /** A rule file; false or null: none; undefined: the default rules when found. */
  rules?: string | false | null;
  /** Charset of Buffer texts: 'utf8' (default), 'gbk' or 'big5' (those take Buffers only). */
  charset?: 'utf8' | 'utf-8' | 'gbk' | 'gb2312' | 'big5' | 'big-5';
  /** Keep URLs, e-mail addresses, mentions, tags, numbers, emoji... whole; undefined: as the rule file says. */
  web?: boolean;
  /** Join lone characters that look like a word ('nw') and numbers with their classifiers ('mq'). */
  newWords?: boolean;
  /** Drop punctuation. */
  ignore?: boolean;
  /** undefined (default): map the dictionary's image, shared between processes; true: load it whole; false: search the file. */
  inMemory?: boolean;
}

export interface CutOptions {
  /** Add the dictionary words inside each word after it (search mode). */
  index?: boolean;
  /** 'search' is index: true. */
  mode?: 'default' | 'search';
  /** For this call only. */
  newWords?: boolean;
  /** For this call only. */
  web?: boolean;
  /** Accepted and ignored (jieba's HMM switch). */
  hmm?: boolean;
}

export interface Token {
  word: string;
  /** String units (UTF-16) into a string text, bytes into a Buffer. */
  start: number;
  /** Exclusive: text.slice(start, end) === word for a string. */
  end: number;
  weight: number;
  /** The token's attribute ('n', 'ns', 'v', 'ur', 'ej'...). */
  tag: string;
}

export interface TaggedWord {
  word: string;
  tag: string;
}

export interface Keyword {
  keyword: string;
  /** Summed weight of the word's occurrences. */
  weight: number;
  count: number;
  tag: string;
}

export interface WordEntry {
  tf: number;
  idf: number;
  tag: string;
}

export interface WordValues {
  tf?: number;
  idf?: number;
  tag?: string;
}

/** jieba's hmm flag (ignored) or the options of one call. */
export type CallOptions = boolean | CutOptions;

export declare class Segmenter {
  constructor(options?: SegmenterOptions);
  /** A Segmenter over a jieba dictionary's contents, as @node-rs/jieba's Jieba.withDict. */
  static withDict(dict: Uint8Array, options?: Omit<SegmenterOptions, 'dict'>): Segmenter;
  /** A Segmenter sharing this one's dictionaries, rules and words (changes after the fork are its own). */
  fork(): Segmenter;
  /** Frees the handle now; later calls throw (code ERR_TAVU_CLOSED). */
  close(): void;
  readonly closed: boolean;
  readonly charset: 'utf8' | 'gbk' | 'big5';
  /** Rules the rule file gave; -1 without rules. */
  readonly ruleCount: number;
  addDict(path: string, options?: { text?: boolean }): void;
  setRules(path: string | null): void;
  /** A Uint8Array: a jieba user dictionary's contents; a string: the path of a libtavu dictionary. */
  loadDict(dict: Uint8Array | string): void;
  addWord(word: Text, freq?: number | WordValues | null, tag?: string): void;
  delWord(word: Text): void;
  findWord(word: Text): WordEntry | null;
  cut(text: Text, options?: CallOptions | null): string[];
  cutAll(text: Text): string[];
  cutForSearch(text: Text, options?: CallOptions | null): string[];
  tokenize(text: Text, options?: CallOptions | null): Token[];
  tag(text: Text, options?: CallOptions | null): TaggedWord[];
  /** topN 0: all; allowedPos: attribute codes, or a filter string ('n,nr', '~x'). */
  extract(text: Text, topN?: number, allowedPos?: string | string[] | null): Keyword[];
  cutAsync(text: Text, options?: CallOptions | null): Promise<string[]>;
  cutForSearchAsync(text: Text, options?: CallOptions | null): Promise<string[]>;
  tokenizeAsync(text: Text, options?: CallOptions | null): Promise<Token[]>;
  tagAsync(text: Text, options?: CallOptions | null): Promise<TaggedWord[]>;
  extractAsync(text: Text, topN?: number, allowedPos?: string | string[] | null): Promise<Keyword[]>;
}

/** The default Segmenter (default data, UTF-8), made on first use. */
export declare function defaultSegmenter(): Segmenter;
/** Loads the default data now. */
export declare function load(): void;
/** Text-dictionary lines for a jieba user dictionary's text. */
export declare function convertJiebaDict(text: string): string;

export declare function cut(text: Text, options?: CallOptions | null): string[];
export declare function cutAll(text: Text): string[];
export declare function cutForSearch(text: Text, options?: CallOptions | null): string[];
export declare function tokenize(text: Text, options?: CallOptions | null): Token[];
export declare function tag(text: Text, options?: CallOptions | null): TaggedWord[];
export declare function extract(text: Text, topN?: number, allowedPos?: string | string[] | null): Keyword[];
export declare function cutAsync(text: Text, options?: CallOptions | null): Promise<string[]>;
export declare function cutForSearchAsync(text: Text, options?: CallOptions | null): Promise<string[]>;
export declare function tokenizeAsync(text: Text, options?: CallOptions | null): Promise<Token[]>;
export declare function tagAsync(text: Text, options?: CallOptions | null): Promise<TaggedWord[]>;
export declare function extractAsync(text: Text, topN?: number, allowedPos?: string | string[] | null): Promise<Keyword[]>;
export declare function loadDict(dict: Uint8Array | string): void;
export declare function addWord(word: Text, freq?: number | WordValues | null, tag?: string): void;
export declare function delWord(word: Text): void;
