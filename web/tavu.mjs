// SPDX-License-Identifier: MIT
// tavu in the browser: libtavu compiled to WebAssembly (dist/tavu-wasm.mjs,
// made by web/build.sh) behind cut, tokenize and extract.
//
//   import { createSegmenter } from './tavu.mjs';
//   const seg = await createSegmenter();          // the compact dictionary
//   seg.cut('我们在北京学习');                      // ['我们', '在', '北京', '学习']
//
// Texts are strings; offsets count string units (UTF-16), so
// text.slice(start, end) is the word. Every failure is an exception.

import createTavuModule from './dist/tavu-wasm.mjs';

const DICT_IN_MEMORY = 0x02;
const DICT_TEXT = 0x04;
const FROM_RULES = -1;
const STATUS_WARNING = 100; // TAVU_STATUS_WARNING: codes from here up are warnings

// Field offsets of tavu_token_batch and tavu_word_stat (tavu.h,
// tavu_ext.h) in wasm32, where a pointer is 4 bytes.
const BATCH = { cap: 0, bytePos: 4, byteLen: 8, idf: 12, attr: 16, size: 40 };
const STAT = { word: 0, weight: 4, count: 8, attr: 10, next: 12 };
const BATCH_CAP = 4096;

let modulePromise = null;
let fileCount = 0;

function loadModule() {
  if (modulePromise === null) modulePromise = createTavuModule();
  return modulePromise;
}

async function bytesOf(source, what) {
  if (source instanceof Uint8Array) return source;
  if (source instanceof ArrayBuffer) return new Uint8Array(source);
  const url = source instanceof URL ? source : new URL(String(source), import.meta.url);
  const r = await fetch(url);
  if (!r.ok) throw new Error(`cannot fetch the ${what} ${url}: HTTP ${r.status}`);
  return new Uint8Array(await r.arrayBuffer());
}

function switchValue(v, what) {
  if (v === undefined || v === null) return FROM_RULES;
  if (typeof v !== 'boolean') throw new TypeError(`${what} must be a boolean`);
  return v ? 1 : 0;
}

/**
 * A Segmenter over one handle. options: dict (a URL, or the bytes of an
 * XDB file or of a text word list with dictText: true; default the compact
 * dictionary), rules (a URL or bytes; false for none; default the UTF-8
 * rules), web and newWords (booleans; undefined: as the rules say),
 * ignore (drop punctuation).
 */
export async function createSegmenter(options = {}) {
  const known = ['dict', 'dictText', 'rules', 'web', 'newWords', 'ignore'];
  for (const k of Object.keys(options)) {
    if (!known.includes(k)) throw new TypeError(`unknown option ${JSON.stringify(k)}; use ${known.join(', ')}`);
  }
  const [M, dict, rules] = await Promise.all([
    loadModule(),
    bytesOf(options.dict === undefined ? new URL('./dist/dict-compact.xdb', import.meta.url) : options.dict, 'dictionary'),
    options.rules === false || options.rules === null ? null
      : bytesOf(options.rules === undefined ? new URL('./dist/rules-utf8.ini', import.meta.url) : options.rules, 'rule file'),
  ]);
  return new Segmenter(M, dict, Boolean(options.dictText), rules, options);
}

export class Segmenter {
  constructor(M, dict, dictText, rules, options) {
    this._M = M;
    this._web = switchValue(options.web, 'web');
    this._newWords = switchValue(options.newWords, 'newWords');
    this._encoder = new TextEncoder();
    this._decoder = new TextDecoder();
    const n = ++fileCount;
    try { M.FS.mkdir('/tavu'); } catch { /* made before */ }
    const dictFile = `/tavu/dict-${n}${dictText ? '.txt' : '.xdb'}`;
    M.FS.writeFile(dictFile, dict);
    this._h = M._tavu_new();
    if (!this._h) throw new Error('tavu_new: out of memory');
    this._withString('utf8', (p) => M._tavu_set_charset(this._h, p));
    const rc = this._withString(dictFile, (p) => M._tavu_add_dict(this._h, p, dictText ? DICT_TEXT : DICT_IN_MEMORY));
    // The library holds what it needs in memory now.
    M.FS.unlink(dictFile);
    /** What the loads passed over (the library's messages and the lines they name). */
    this.warnings = [];
    if (rc !== 0) {
      const why = this._status();
      this.close();
      throw new Error(`cannot load the dictionary${why ? `: ${why}` : ''}`);
    }
    this._noteWarning();
    if (rules !== null) {
      const rulesFile = `/tavu/rules-${n}.ini`;
      M.FS.writeFile(rulesFile, rules);
      this._withString(rulesFile, (p) => M._tavu_set_rule(this._h, p));
      M.FS.unlink(rulesFile);
      const code = M._tavu_status(this._h);
      if ((code !== 0 && code < STATUS_WARNING) || M._tavu_rule_count(this._h) < 0) {
        const why = this._status();
        this.close();
        throw new Error(`cannot load the rule file${why ? `: ${why}` : ''}`);
      }
      this._noteWarning();
    }
    if (options.ignore) M._tavu_set_ignore(this._h, 1);
    if (this._web !== FROM_RULES) M._tavu_set_web(this._h, this._web);
    if (this._newWords !== FROM_RULES) M._tavu_set_new_words(this._h, this._newWords);
    this._batch = M._malloc(BATCH.size + BATCH_CAP * (4 + 4 + 4 + 2));
    if (!this._batch) throw new Error('out of memory');
  }

  _status() {
    return this._M.UTF8ToString(this._M._tavu_status_message(this._h));
  }

  _noteWarning() {
    if (this._M._tavu_status(this._h) < STATUS_WARNING) return;
    const details = this._M.UTF8ToString(this._M._tavu_status_details(this._h)).trimEnd();
    this.warnings.push(details ? `${this._status()}\n${details}` : this._status());
  }

  close() {
    if (this._h) this._M._tavu_free(this._h);
    if (this._batch) this._M._free(this._batch);
    this._h = 0;
    this._batch = 0;
  }

  _handle() {
    if (!this._h) throw new Error('the Segmenter is closed');
    return this._h;
  }

  // Calls fn with a zero-terminated UTF-8 copy of s in the module's memory.
  _withString(s, fn) {
    const M = this._M;
    const bytes = this._encoder.encode(s);
    const p = M._malloc(bytes.length + 1);
    if (!p) throw new Error('out of memory');
    try {
      M.HEAPU8.set(bytes, p);
      M.HEAPU8[p + bytes.length] = 0;
      return fn(p, bytes.length);
    } finally {
      M._free(p);
    }
  }

  addWord(word, { tf = 10, idf = 11.95, tag = '' } = {}) {
    if (typeof word !== 'string' || word === '') throw new TypeError('the word must be a non-empty string');
    if (!Number.isFinite(tf) || !Number.isFinite(idf)) throw new RangeError('tf and idf must be finite');
    const h = this._handle();
    const rc = this._withString(word, (w, n) => this._withString(tag, (t) => this._M._tavu_add_word(h, w, n, tf, idf, t)));
    if (rc !== 0) throw new RangeError(`cannot add the word: ${this._status() || '1 to 240 bytes'}`);
  }

  delWord(word) {
    if (typeof word !== 'string' || word === '') throw new TypeError('the word must be a non-empty string');
    const h = this._handle();
    const rc = this._withString(word, (w, n) => this._M._tavu_del_word(h, w, n));
    if (rc !== 0) throw new RangeError(`cannot delete the word: ${this._status() || '1 to 240 bytes'}`);
  }

  // Runs fn(h, textPointer, byteLength) with the text sent and the
  // call's switches in force, and puts the Segmenter's own back.
  _run(text, o, fn) {
    if (typeof text !== 'string') throw new TypeError('the text must be a string');
    const M = this._M;
    const h = this._handle();
    const web = o.web === undefined ? null : switchValue(o.web, 'web');
    const nw = o.newWords === undefined ? null : switchValue(o.newWords, 'newWords');
    const p = M._malloc(text.length * 3 + 1);
    if (!p) throw new Error('out of memory');
    try {
      const { written } = this._encoder.encodeInto(text, M.HEAPU8.subarray(p, p + text.length * 3));
      if (web !== null) M._tavu_set_web(h, web);
      if (nw !== null) M._tavu_set_new_words(h, nw);
      M._tavu_send_text(h, p, written);
      return fn(h, p, written);
    } finally {
      M._tavu_send_text(h, 0, 0);
      if (web !== null) M._tavu_set_web(h, this._web);
      if (nw !== null) M._tavu_set_new_words(h, this._newWords);
      M._free(p);
    }
  }

  // Every token's byte offset, byte length, weight and attribute (its two
  // bytes, first one high), in the Segmenter's typed arrays (grown as
  // needed, kept for the next call), handed to use with the count and the
  // text's UTF-8 bytes while they are in the module's memory; use's value
  // comes back.
  _tokens(text, o, details, use) {
    const M = this._M;
    return this._run(text, o, (h, p, n) => {
      const b = this._batch;
      const pos = b + BATCH.size;
      const len = pos + BATCH_CAP * 4;
      const idf = len + BATCH_CAP * 4;
      const attr = idf + BATCH_CAP * 4;
      if (this._P === undefined) {
        this._P = new Int32Array(1024);
        this._L = new Int32Array(1024);
        this._W = new Float32Array(1024);
        this._A = new Uint16Array(1024);
      }
      let count = 0;
      const get = o.index ? M._tavu_get_index_tokens : M._tavu_get_tokens;
      for (;;) {
        // Views are taken after each call: memory may have grown.
        let H32 = new Int32Array(M.HEAPU8.buffer);
        H32.fill(0, b >> 2, (b + BATCH.size) >> 2);
        H32[(b + BATCH.cap) >> 2] = BATCH_CAP;
        H32[(b + BATCH.bytePos) >> 2] = pos;
        H32[(b + BATCH.byteLen) >> 2] = len;
        H32[(b + BATCH.idf) >> 2] = idf;
        H32[(b + BATCH.attr) >> 2] = attr;
        const got = get(h, b);
        if (got < 0) throw new Error('the library refused the batch');
        if (got === 0) break;
        if (count + got > this._P.length) {
          let cap = this._P.length;
          while (count + got > cap) cap *= 2;
          const grow = (a, T) => { const x = new T(cap); x.set(a.subarray(0, count)); return x; };
          this._P = grow(this._P, Int32Array);
          this._L = grow(this._L, Int32Array);
          this._W = grow(this._W, Float32Array);
          this._A = grow(this._A, Uint16Array);
        }
        H32 = new Int32Array(M.HEAPU8.buffer);
        this._P.set(H32.subarray(pos >> 2, (pos >> 2) + got), count);
        this._L.set(H32.subarray(len >> 2, (len >> 2) + got), count);
        if (details) {
          this._W.set(new Float32Array(M.HEAPU8.buffer, idf, got), count);
          const U8 = M.HEAPU8;
          for (let i = 0; i < got; ++i) this._A[count + i] = (U8[attr + 2 * i] << 8) | U8[attr + 2 * i + 1];
        }
        count += got;
      }
      return use(count, M.HEAPU8.subarray(p, p + n));
    });
  }

  // Byte offsets into string units over the text's UTF-8 bytes: a
  // four-byte character is two units, any other one (lone surrogates were
  // encoded as U+FFFD). Offsets mostly grow; index mode steps back.
  static _units(bytes) {
    let byte = 0;
    let unit = 0;
    return (target) => {
      if (target < byte) { byte = 0; unit = 0; }
      while (byte < target && byte < bytes.length) {
        const c = bytes[byte];
        if ((c & 0xc0) !== 0x80) unit += c >= 0xf0 ? 2 : 1;
        ++byte;
      }
      return unit;
    };
  }

  /**
   * { word, start, end, weight, tag } of each token, offsets in string
   * units. options: index (each word followed by the dictionary words
   * inside it), web, newWords (for this call).
   */
  tokenize(text, options = {}) {
    return this._tokens(text, checkOptions(options), true, (count, bytes) => {
      const at = Segmenter._units(bytes);
      const out = new Array(count);
      for (let i = 0; i < count; ++i) {
        const start = at(this._P[i]);
        const end = at(this._P[i] + this._L[i]);
        out[i] = { word: text.slice(start, end), start, end, weight: this._W[i], tag: tagName(this._A[i]) };
      }
      return out;
    });
  }

  /** The words of text (options as tokenize's). */
  cut(text, options = {}) {
    return this._tokens(text, checkOptions(options), false, (count, bytes) => {
      const at = Segmenter._units(bytes);
      const out = new Array(count);
      for (let i = 0; i < count; ++i) out[i] = text.slice(at(this._P[i]), at(this._P[i] + this._L[i]));
      return out;
    });
  }

  /**
   * The topN words (0: all) of greatest summed weight, as { keyword,
   * weight, count, tag }; allowedPos: attribute codes ('n,ns' or an array).
   */
  extract(text, topN = 20, allowedPos = null) {
    if (!Number.isInteger(topN) || topN < 0) throw new RangeError('topN must be an integer >= 0 (0: all)');
    let filter = null;
    if (Array.isArray(allowedPos)) filter = allowedPos.length ? allowedPos.join(',') : null;
    else if (typeof allowedPos === 'string' && allowedPos !== '') filter = allowedPos;
    else if (allowedPos !== null && allowedPos !== undefined && allowedPos !== '') throw new TypeError('allowedPos must be a string or an array');
    const M = this._M;
    const run = (fp) => this._run(text, {}, (h) => {
      const list = M._tavu_get_tops(h, Math.min(topN, 0x7fffffff), fp);
      const out = [];
      try {
        for (let s = list; s !== 0;) {
          const H32 = new Int32Array(M.HEAPU8.buffer);
          const word = H32[(s + STAT.word) >> 2];
          let end = word;
          while (M.HEAPU8[end] !== 0) ++end;
          const a0 = M.HEAPU8[s + STAT.attr];
          const a1 = M.HEAPU8[s + STAT.attr + 1];
          out.push({
            keyword: this._decoder.decode(M.HEAPU8.subarray(word, end)),
            weight: new Float32Array(M.HEAPU8.buffer)[(s + STAT.weight) >> 2],
            count: new Uint16Array(M.HEAPU8.buffer)[(s + STAT.count) >> 1],
            tag: a0 === 0 ? '' : (a1 === 0 ? String.fromCharCode(a0) : String.fromCharCode(a0, a1)),
          });
          s = H32[(s + STAT.next) >> 2];
        }
      } finally {
        M._tavu_free_tops(list);
      }
      return out;
    });
    return filter === null ? run(0) : this._withString(filter, (fp) => run(fp));
  }
}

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

function checkOptions(o) {
  if (o === null || typeof o !== 'object') throw new TypeError('options must be an object');
  for (const k of Object.keys(o)) {
    if (!['index', 'web', 'newWords'].includes(k)) throw new TypeError(`unknown option ${JSON.stringify(k)}`);
  }
  return o;
}
