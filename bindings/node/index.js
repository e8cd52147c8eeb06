// SPDX-License-Identifier: MIT
// tavu: Chinese word segmentation for Node.js over libtavu.
//
// A Segmenter owns one libtavu handle: its dictionaries, rules, charset and
// switches. Calls run on the main thread; the *Async calls run on Node's
// thread pool, each on a fork of the handle (sharing its dictionaries) made
// when the call starts. The module functions (cut, tag, extract...) use one
// default Segmenter over the default data, made on first use.
'use strict';

const crypto = require('crypto');
const fs = require('fs');
const os = require('os');
const path = require('path');

const PACKAGE_DIR = __dirname;

function loadAddon() {
  const file = path.join(PACKAGE_DIR, 'build', 'Release', 'tavu.node');
  try {
    return require(file);
  } catch (e) {
    const err = new Error(`cannot load the tavu addon ${file}: ${e.message}` +
      (fs.existsSync(file) ? '' : ' (build it: npm run build in bindings/node)'));
    err.code = 'ERR_TAVU_ADDON';
    throw err;
  }
}

const native = loadAddon();
const { RUN_INDEX, RUN_DETAILS, RUN_BYTES, DICT_IN_MEMORY, DICT_TEXT, DICT_MAPPED } = native.constants;

// Names the library knows, with the canonical name the data files use and
// the TextDecoder label of the charset.
const CHARSETS = {
  utf8: 'utf8', 'utf-8': 'utf8', gbk: 'gbk', gb2312: 'gbk', big5: 'big5', 'big-5': 'big5',
};

// How jieba's frequencies become a text dictionary's fields, as the
// default dictionary and the Python package map them: tf = scale *
// freq^power, idf the median of jieba's idf table.
const JIEBA_TF_SCALE = 0.005;
const JIEBA_TF_POWER = 0.85;
const JIEBA_DEFAULT_IDF = 11.9547675029;
const JIEBA_DEFAULT_FREQ = 100000; // a word without a frequency: kept whole

const FROM_RULES = -1;
const SCRATCH_TOKENS = 4096;

// Attribute names by their two bytes (first one high), made once each.
const TAG_NAMES = new Map();
function tagName(code) {
  let t = TAG_NAMES.get(code);
  if (t === undefined) {
    const a = code >> 8;
    const b = code & 0xff;
    t = a === 0 ? '' : (b === 0 ? String.fromCharCode(a) : String.fromCharCode(a, b));
    TAG_NAMES.set(code, t);
  }
  return t;
}

function canonicalCharset(name) {
  const c = CHARSETS[String(name).toLowerCase()];
  if (c === undefined) {
    throw new RangeError(`unknown charset ${JSON.stringify(name)}; use one of ${Object.keys(CHARSETS).join(', ')}`);
  }
  return c;
}

// Directories searched for the default data, in order; TAVU_DATA, when
// set, is the only one.
function dataDirs() {
  if (process.env.TAVU_DATA) return [path.resolve(process.env.TAVU_DATA)];
  return [
    path.join(PACKAGE_DIR, 'data'),                    // an installed package
    path.join(PACKAGE_DIR, '..', '..', 'build', 'data'), // the source tree
    '/usr/local/share/tavu',
    '/usr/share/tavu',
  ];
}

function defaultData(charset) {
  const dirs = dataDirs();
  for (const d of dirs) {
    const dict = path.join(d, `dict-${charset}.xdb`);
    if (isFile(dict)) {
      const rules = path.join(d, `rules-${charset}.ini`);
      return { dict, rules: isFile(rules) ? rules : null };
    }
  }
  const err = new Error(`no default dictionary dict-${charset}.xdb in ${dirs.join(', ')}; ` +
    'set TAVU_DATA or pass { dict: [...] } (dict: [] for none)');
  err.code = 'ENOENT';
  throw err;
}

// A load that did its job but passed over something: a process warning
// with the library's message and every line it names.
function warn(status) {
  if (status === undefined) return;
  const [code, message, details] = status;
  process.emitWarning(message, { type: 'TavuWarning', code: `TAVU_STATUS_${code}`, detail: details || undefined });
}

function isFile(p) {
  try {
    return fs.statSync(p).isFile();
  } catch {
    return false;
  }
}

// The library says only that a file could not be opened; fs gives the
// reason (missing, a directory, no access). Dictionaries and rule files are
// regular files.
function checkReadable(p) {
  const fd = fs.openSync(p, fs.constants.O_RDONLY | (fs.constants.O_NONBLOCK || 0));
  try {
    const st = fs.fstatSync(fd);
    if (!st.isFile()) {
      const err = new Error(`${p}: not a regular file`);
      err.code = st.isDirectory() ? 'EISDIR' : 'EINVAL';
      err.path = p;
      throw err;
    }
  } finally {
    fs.closeSync(fd);
  }
}

function pathList(dict) {
  if (typeof dict === 'string') return [dict];
  if (Array.isArray(dict)) return dict;
  throw new TypeError('dict must be a path, an array of paths, or null');
}

function switchValue(v, what) {
  if (v === undefined || v === null) return FROM_RULES;
  if (typeof v !== 'boolean') throw new TypeError(`${what} must be a boolean`);
  return v ? 1 : 0;
}

// A private folder of this user for converted user dictionaries: made with
// mode 0700, and refused when it is a link or another user's.
function privateDir() {
  const uid = typeof process.getuid === 'function' ? process.getuid() : null;
  const dir = path.join(os.tmpdir(), `tavu-node-${uid === null ? os.userInfo().username : uid}`);
  try {
    fs.mkdirSync(dir, { mode: 0o700 });
  } catch (e) {
    if (e.code !== 'EEXIST') throw e;
  }
  const st = fs.lstatSync(dir);
  if (!st.isDirectory() || (uid !== null && st.uid !== uid) || (st.mode & 0o077) !== 0) {
    throw new Error(`${dir} is not a private folder of this user; remove it`);
  }
  return dir;
}

const BLANKS = /[ \t\r]+/;
const NUMBER = /^[+-]?(?:[0-9]+\.?[0-9]*|\.[0-9]+)(?:[eE][+-]?[0-9]+)?$/;

function tfOfFreq(freq) {
  return JIEBA_TF_SCALE * Math.max(freq, 1) ** JIEBA_TF_POWER;
}

// Lines of a text dictionary ("word tf idf attr") for jieba's user
// dictionary lines ("word [freq] [tag]"), as the Python package and
// tavu-dict import --from jieba convert them; a line the text format cannot
// hold (a word with blanks inside, a word starting with a comment mark) is
// an error naming its line number, not dropped.
function convertJiebaDict(text) {
  if (text.charCodeAt(0) === 0xfeff) text = text.slice(1);
  const out = [];
  const lines = text.split('\n');
  for (let i = 0; i < lines.length; ++i) {
    const fields = lines[i].split(BLANKS).filter(Boolean);
    if (fields.length === 0) continue;
    const [word, ...rest] = fields;
    let freq = JIEBA_DEFAULT_FREQ;
    let tag = null;
    if (rest.length && NUMBER.test(rest[0])) freq = Number(rest.shift());
    if (rest.length && !NUMBER.test(rest[0])) tag = rest.shift();
    if (rest.length || word[0] === ';' || word[0] === '#') {
      throw new SyntaxError(`line ${i + 1} of the user dictionary: ` +
        (rest.length ? 'a word with blanks inside or extra fields' : 'a word starting with a comment mark'));
    }
    const f = [word, tfOfFreq(freq).toPrecision(6), JIEBA_DEFAULT_IDF.toPrecision(6)];
    if (tag) f.push(tag.slice(0, 2));
    out.push(f.join(' '));
  }
  return out.join('\n') + '\n';
}

// Writes a converted dictionary under a name made of its contents (so that
// loading the same dictionary again reuses the file and the library's cache
// of it), whole or not at all.
function writeStable(body) {
  const name = `userdict-${crypto.createHash('sha256').update(body).digest('hex').slice(0, 20)}.txt`;
  const file = path.join(privateDir(), name);
  if (!isFile(file)) {
    const tmp = `${file}.${process.pid}.${crypto.randomBytes(6).toString('hex')}.tmp`;
    try {
      fs.writeFileSync(tmp, body, { mode: 0o600, flag: 'wx' });
      fs.renameSync(tmp, file);
    } catch (e) {
      try { fs.unlinkSync(tmp); } catch { /* not made */ }
      throw e;
    }
  }
  return file;
}

function callOptions(options) {
  if (options === undefined || options === null || typeof options === 'boolean') return {};
  if (typeof options !== 'object') throw new TypeError('options must be an object');
  for (const k of Object.keys(options)) {
    if (!['index', 'newWords', 'web', 'hmm', 'mode'].includes(k)) {
      throw new TypeError(`unknown option ${JSON.stringify(k)}`);
    }
  }
  if (options.mode !== undefined && options.mode !== 'default' && options.mode !== 'search') {
    throw new RangeError(`mode must be 'default' or 'search', not ${JSON.stringify(options.mode)}`);
  }
  return options;
}

function filterOf(allowedPos) {
  if (allowedPos === undefined || allowedPos === null) return null;
  if (typeof allowedPos === 'string') return allowedPos === '' ? null : allowedPos;
  if (Array.isArray(allowedPos)) {
    for (const code of allowedPos) {
      if (typeof code !== 'string' || code === '' || code.includes(',') || code.startsWith('~')) {
        throw new TypeError(`bad attribute code ${JSON.stringify(code)}`);
      }
    }
    return allowedPos.length ? allowedPos.join(',') : null;
  }
  throw new TypeError('allowedPos must be a string or an array of attribute codes');
}

function checkTopN(topN) {
  if (topN === undefined) return 20;
  if (!Number.isInteger(topN) || topN < 0) throw new RangeError('topN must be an integer >= 0 (0: all)');
  return Math.min(topN, 0x7fffffff);
}

class Segmenter {
  /**
   * options: dict (a path or paths, the last asked first; undefined for the
   * default dictionary of the charset, [] for none), rules (a path, false
   * for none, undefined for the default rules when found), charset ('utf8',
   * 'gbk', 'big5'), web and newWords (booleans; undefined: as the rule file
   * says), ignore (drop punctuation), inMemory (undefined, the default:
   * the dictionary's image mapped from the private cache, shared by every
   * process; true: loaded whole into this process; false: searched in
   * the file). What a load passed over (rule-file lines that are no rules,
   * word-list lines) becomes a process warning (TavuWarning) naming them.
   */
  constructor(options = {}) {
    if (options === null || typeof options !== 'object') throw new TypeError('options must be an object');
    const known = ['dict', 'rules', 'charset', 'web', 'newWords', 'ignore', 'inMemory'];
    for (const k of Object.keys(options)) {
      if (!known.includes(k)) throw new TypeError(`unknown option ${JSON.stringify(k)}; use ${known.join(', ')}`);
    }
    this._charset = canonicalCharset(options.charset === undefined ? 'utf8' : options.charset);
    this._decoder = this._charset === 'utf8' ? null : new TextDecoder(this._charset);
    this._inMemory = options.inMemory === undefined ? undefined : Boolean(options.inMemory);
    this._web = switchValue(options.web, 'web');
    this._newWords = switchValue(options.newWords, 'newWords');
    let dicts;
    let rules = options.rules;
    if (options.dict === undefined) {
      const d = defaultData(this._charset);
      dicts = [d.dict];
      if (rules === undefined) rules = d.rules;
    } else {
      dicts = options.dict === null ? [] : pathList(options.dict);
      if (rules === undefined) {
        try {
          rules = defaultData(this._charset).rules;
        } catch {
          rules = null;
        }
      }
    }
    this._h = native.create(this._charset);
    try {
      for (const d of dicts) this.addDict(d);
      if (rules !== false && rules !== null && rules !== '') this.setRules(rules);
      if (options.ignore) native.set(this._h, 0, 1);
      if (this._web !== FROM_RULES) native.set(this._h, 1, this._web);
      if (this._newWords !== FROM_RULES) native.set(this._h, 2, this._newWords);
    } catch (e) {
      native.close(this._h);
      throw e;
    }
  }

  /**
   * As @node-rs/jieba's Jieba.withDict: a Segmenter whose dictionary is a
   * jieba dictionary's contents ("word [freq] [tag]" lines, a Uint8Array),
   * converted to a text word list (cached by its contents), with the
   * default rules unless options say otherwise.
   */
  static withDict(dict, options = {}) {
    if (!(dict instanceof Uint8Array)) throw new TypeError('withDict takes the dictionary\'s bytes (a Uint8Array)');
    const text = new TextDecoder('utf-8', { fatal: true }).decode(dict);
    return new Segmenter({ ...options, dict: writeStable(convertJiebaDict(text)) });
  }

  /** A Segmenter sharing this one's dictionaries, rules and words. */
  fork() {
    const f = Object.create(Segmenter.prototype);
    Object.assign(f, this);
    f._sc = undefined;
    f._scArrays = undefined;
    f._h = native.fork(this._handle());
    return f;
  }

  /** Frees the handle now (else the garbage collector does). */
  close() {
    if (this._h) native.close(this._h);
    this._closed = true;
  }

  get closed() {
    return Boolean(this._closed);
  }

  get charset() {
    return this._charset;
  }

  /** The number of rules of the rule file; -1 without one. */
  get ruleCount() {
    return native.ruleCount(this._handle());
  }

  _handle() {
    if (this._closed) {
      const err = new Error('the Segmenter is closed');
      err.code = 'ERR_TAVU_CLOSED';
      throw err;
    }
    return this._h;
  }

  /** Puts a dictionary on top: an XDB file, or a text word list (.txt). */
  addDict(file, { text } = {}) {
    if (typeof file !== 'string') throw new TypeError('the dictionary must be a path');
    const p = path.resolve(file);
    checkReadable(p);
    const isText = text === undefined ? p.endsWith('.txt') : Boolean(text);
    let flags = this._inMemory === undefined ? DICT_MAPPED : (this._inMemory ? DICT_IN_MEMORY : 0);
    if (isText) flags |= DICT_TEXT;
    warn(native.addDict(this._handle(), p, flags));
  }

  /** Replaces the rules with those of a rule file (null: none). */
  setRules(file) {
    if (file === null) {
      native.setRule(this._handle(), null);
      return;
    }
    const p = path.resolve(file);
    checkReadable(p);
    warn(native.setRule(this._handle(), p));
  }

  /**
   * As @node-rs/jieba's loadDict: a Uint8Array holds a jieba user
   * dictionary ("word [freq] [tag]" lines), converted and put on top; a
   * string is the path of a libtavu dictionary (XDB, or a .txt word list).
   */
  loadDict(dict) {
    if (typeof dict === 'string') {
      this.addDict(dict);
      return;
    }
    if (!(dict instanceof Uint8Array)) throw new TypeError('loadDict takes a path or a Uint8Array');
    const text = new TextDecoder('utf-8', { fatal: true }).decode(dict);
    this.addDict(writeStable(convertJiebaDict(text)), { text: true });
  }

  /**
   * Adds a word for this Segmenter: addWord(word, freq?, tag?) as jieba
   * weighs a frequency, or addWord(word, { tf, idf, tag }).
   */
  addWord(word, freq, tag) {
    let tf;
    let idf = JIEBA_DEFAULT_IDF;
    if (freq !== null && typeof freq === 'object') {
      for (const k of Object.keys(freq)) {
        if (!['tf', 'idf', 'tag'].includes(k)) throw new TypeError(`unknown option ${JSON.stringify(k)}`);
      }
      ({ tag } = freq);
      tf = freq.tf === undefined ? tfOfFreq(JIEBA_DEFAULT_FREQ) : freq.tf;
      if (freq.idf !== undefined) idf = freq.idf;
    } else {
      tf = tfOfFreq(freq === undefined || freq === null ? JIEBA_DEFAULT_FREQ : freq);
    }
    if (!Number.isFinite(tf) || !Number.isFinite(idf)) throw new RangeError('tf and idf must be finite numbers');
    if (tag !== undefined && tag !== null && typeof tag !== 'string') throw new TypeError('tag must be a string');
    native.addWord(this._handle(), this._word(word), tf, idf, tag || '');
  }

  /** Deletes a word: no dictionary gives it any more. */
  delWord(word) {
    native.delWord(this._handle(), this._word(word));
  }

  /** { tf, idf, tag } of a word, or null when it is no word. */
  findWord(word) {
    const r = native.findWord(this._handle(), this._word(word));
    return r === null ? null : { tf: r[0], idf: r[1], tag: r[2] };
  }

  _word(word) {
    if (typeof word === 'string') {
      if (this._decoder) throw new TypeError(`a ${this._charset} Segmenter takes words as Buffers in ${this._charset}`);
      return word;
    }
    if (word instanceof Uint8Array) return word;
    throw new TypeError('the word must be a string or a Buffer');
  }

  _text(text) {
    if (typeof text === 'string') {
      if (this._decoder) {
        throw new TypeError(`a ${this._charset} Segmenter takes Buffers of ${this._charset} text ` +
          '(Node cannot encode a string in it); use a utf8 Segmenter for strings');
      }
      return text;
    }
    if (text instanceof Uint8Array) return text;
    throw new TypeError('the text must be a string, a Buffer or a Uint8Array');
  }

  _switches(o) {
    const web = o.web === undefined ? 2 : switchValue(o.web, 'web');
    const nw = o.newWords === undefined ? 2 : switchValue(o.newWords, 'newWords');
    return web === 2 && nw === 2 ? undefined : [web, this._web, nw, this._newWords];
  }

  // The arrays the addon fills for a short string text (a new array per
  // call costs more than the segmentation of a short line).
  _scratch() {
    if (this._sc === undefined) {
      // As run()'s arrays, [words, offsets, weights, tags], and the count.
      this._sc = [null, new Uint32Array(2 * SCRATCH_TOKENS), new Float32Array(SCRATCH_TOKENS),
        new Uint16Array(SCRATCH_TOKENS), 0];
      this._scArrays = [this._sc[1], this._sc[2], this._sc[3]];
    }
    return this._sc;
  }

  // native.run, with the scratch's tokens as run()'s arrays would hold them.
  _run(text, flags, sw) {
    const sc = this._scratch();
    const r = native.run(this._handle(), text, flags, sw, this._scArrays);
    if (typeof r !== 'number') {
      r.push(r[1].length >> 1);
      return r;
    }
    sc[4] = r;
    return sc;
  }

  _flags(o, details) {
    let flags = (o.index || o.mode === 'search') ? RUN_INDEX : 0;
    if (details) flags |= RUN_DETAILS;
    if (this._decoder) flags |= RUN_BYTES;
    return flags;
  }

  // The words of run()'s [words, offsets, weights, tags]: slices of a
  // string text, the addon's strings for UTF-8 bytes, decoded slices of
  // bytes in another charset.
  _words(text, r) {
    const [w, o] = r;
    if (w !== null) return w;
    const n = r.length > 4 ? r[4] : o.length >> 1;
    const out = new Array(n);
    if (typeof text === 'string') {
      for (let i = 0; i < n; ++i) out[i] = text.slice(o[2 * i], o[2 * i + 1]);
    } else {
      for (let i = 0; i < n; ++i) out[i] = this._decoder.decode(text.subarray(o[2 * i], o[2 * i + 1]));
    }
    return out;
  }

  _tokens(text, r) {
    const words = this._words(text, r);
    const [, o, weights, tags] = r;
    const out = new Array(words.length);
    for (let i = 0; i < words.length; ++i) {
      out[i] = { word: words[i], start: o[2 * i], end: o[2 * i + 1], weight: weights[i], tag: tagName(tags[i]) };
    }
    return out;
  }

  _tagged(text, r) {
    const words = this._words(text, r);
    const tags = r[3];
    const out = new Array(words.length);
    for (let i = 0; i < words.length; ++i) out[i] = { word: words[i], tag: tagName(tags[i]) };
    return out;
  }

  _keywords(rows) {
    return rows.map(([word, weight, count, tag]) => ({
      keyword: this._decoder ? this._decoder.decode(word) : word, weight, count, tag,
    }));
  }

  /**
   * The words of text. options: true/false (jieba's hmm, accepted and
   * ignored) or { index, newWords, web }: index adds the dictionary words
   * inside each word after it (search mode).
   */
  cut(text, options) {
    const o = callOptions(options);
    text = this._text(text);
    return this._words(text, this._run(text, this._flags(o, false), this._switches(o)));
  }

  /** Each word followed by the dictionary words inside it. */
  cutAll(text) {
    return this.cut(text, { index: true });
  }

  cutForSearch(text, options) {
    return this.cut(text, { ...callOptions(options), index: true });
  }

  /**
   * { word, start, end, weight, tag } for each token; start and end (end
   * exclusive) count string units (UTF-16) in a string and bytes in a
   * Buffer, so text.slice(start, end) is the word.
   */
  tokenize(text, options) {
    const o = callOptions(options);
    text = this._text(text);
    return this._tokens(text, this._run(text, this._flags(o, true), this._switches(o)));
  }

  /** { word, tag } for each token, as @node-rs/jieba's tag. */
  tag(text, options) {
    const o = callOptions(options);
    text = this._text(text);
    return this._tagged(text, this._run(text, this._flags(o, true), this._switches(o)));
  }

  /**
   * The topN words of text with the greatest summed weight (0: all), as
   * { keyword, weight, count, tag }; allowedPos: attribute codes (an array,
   * or a string "n,nr"; "~n" for all but n).
   */
  extract(text, topN, allowedPos) {
    text = this._text(text);
    return this._keywords(native.tops(this._handle(), text, checkTopN(topN), filterOf(allowedPos), undefined));
  }

  cutAsync(text, options) {
    return this._async(text, options, false, (t, r) => this._words(t, r));
  }

  cutForSearchAsync(text, options) {
    return this.cutAsync(text, { ...callOptions(options), index: true });
  }

  tokenizeAsync(text, options) {
    return this._async(text, options, true, (t, r) => this._tokens(t, r));
  }

  tagAsync(text, options) {
    return this._async(text, options, true, (t, r) => this._tagged(t, r));
  }

  extractAsync(text, topN, allowedPos) {
    try {
      text = this._text(text);
      return native.topsAsync(this._handle(), text, checkTopN(topN), filterOf(allowedPos), undefined)
        .then((rows) => this._keywords(rows));
    } catch (e) {
      return Promise.reject(e);
    }
  }

  _async(text, options, details, shape) {
    try {
      const o = callOptions(options);
      text = this._text(text);
      // The bytes are copied now: the caller may change a Buffer meanwhile,
      // and byte words are decoded from the copy taken here.
      const kept = typeof text === 'string' ? text : Buffer.from(text);
      return native.runAsync(this._handle(), kept, this._flags(o, details), this._switches(o))
        .then((r) => shape(kept, r));
    } catch (e) {
      return Promise.reject(e);
    }
  }
}

let defaultSeg = null;

/** The default Segmenter (default data, UTF-8), made on first use. */
function defaultSegmenter() {
  if (defaultSeg === null || defaultSeg.closed) defaultSeg = new Segmenter();
  return defaultSeg;
}

/** Loads the default data now (else the first call does). */
function load() {
  defaultSegmenter();
}

module.exports = {
  Segmenter,
  defaultSegmenter,
  load,
  convertJiebaDict,
  cut: (text, options) => defaultSegmenter().cut(text, options),
  cutAll: (text) => defaultSegmenter().cutAll(text),
  cutForSearch: (text, options) => defaultSegmenter().cutForSearch(text, options),
  tokenize: (text, options) => defaultSegmenter().tokenize(text, options),
  tag: (text, options) => defaultSegmenter().tag(text, options),
  extract: (text, topN, allowedPos) => defaultSegmenter().extract(text, topN, allowedPos),
  cutAsync: (text, options) => defaultSegmenter().cutAsync(text, options),
  cutForSearchAsync: (text, options) => defaultSegmenter().cutForSearchAsync(text, options),
  tokenizeAsync: (text, options) => defaultSegmenter().tokenizeAsync(text, options),
  tagAsync: (text, options) => defaultSegmenter().tagAsync(text, options),
  extractAsync: (text, topN, allowedPos) => defaultSegmenter().extractAsync(text, topN, allowedPos),
  loadDict: (dict) => defaultSegmenter().loadDict(dict),
  addWord: (word, freq, tag) => defaultSegmenter().addWord(word, freq, tag),
  delWord: (word) => defaultSegmenter().delWord(word),
};
