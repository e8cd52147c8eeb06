// SPDX-License-Identifier: MIT

// Package tavu is Chinese word segmentation over libtavu's C interface.
//
// A Segmenter holds a handle with its dictionaries, rules, charset and
// switches. It may be used from any number of goroutines at once: each call
// segments on a fork of the handle (sharing its dictionaries), taken from
// a free list or made for the call. Close frees the handle and the forks;
// a Segmenter that is dropped without Close is freed by a finalizer.
//
// Texts are Go strings of bytes in the Segmenter's charset (UTF-8 by
// default); words are substrings of the text and offsets count bytes.
package tavu

/*
#include <stdlib.h>
#include <string.h>
#include "tavu_ext.h"

// The tokens of one text, collected in one call so that the library holds
// the Go string's pointer only while the call runs.
typedef struct go_tokens {
  int32_t n, cap;
  int32_t* pos;
  int32_t* len;
  float* idf;
  char* attr;
} go_tokens;

static void go_tokens_free(go_tokens* t) {
  free(t->pos);
  free(t->len);
  free(t->idf);
  free(t->attr);
  memset(t, 0, sizeof *t);
}

static int go_tokens_grow(go_tokens* t, int32_t need) {
  if (need <= t->cap) return 1;
  int32_t cap = t->cap ? t->cap : 256;
  while (cap < need) {
    if (cap > 0x3fffffff) return 0;
    cap *= 2;
  }
  int32_t* pos = realloc(t->pos, (size_t)cap * sizeof *pos);
  if (pos) t->pos = pos;
  int32_t* len = realloc(t->len, (size_t)cap * sizeof *len);
  if (len) t->len = len;
  float* idf = realloc(t->idf, (size_t)cap * sizeof *idf);
  if (idf) t->idf = idf;
  char* attr = realloc(t->attr, (size_t)cap * 2);
  if (attr) t->attr = attr;
  if (!pos || !len || !idf || !attr) return 0;
  t->cap = cap;
  return 1;
}

enum { GO_BATCH = 1024 };

// Segments text on h into t; 0 when it worked, -1 when memory ran out, -2
// when the library refused the batch.
static int go_collect(tavu_handle* h, _GoString_ text, int index,
                      go_tokens* t) {
  int32_t pos[GO_BATCH], len[GO_BATCH];
  float idf[GO_BATCH];
  char attr[2 * GO_BATCH];
  tavu_token_batch b;
  memset(&b, 0, sizeof b);
  b.cap = GO_BATCH;
  b.byte_pos = pos;
  b.byte_len = len;
  b.idf = idf;
  b.attr = attr;
  int rc = 0;
  tavu_send_text(h, _GoStringPtr(text), (int)_GoStringLen(text));
  for (;;) {
    int got = index ? tavu_get_index_tokens(h, &b) : tavu_get_tokens(h, &b);
    if (got < 0) {
      rc = -2;
      break;
    }
    if (got == 0) break;
    if (!go_tokens_grow(t, t->n + got)) {
      rc = -1;
      break;
    }
    memcpy(t->pos + t->n, pos, (size_t)got * sizeof *pos);
    memcpy(t->len + t->n, len, (size_t)got * sizeof *len);
    memcpy(t->idf + t->n, idf, (size_t)got * sizeof *idf);
    memcpy(t->attr + 2 * t->n, attr, (size_t)got * 2);
    t->n += got;
  }
  tavu_send_text(h, "", 0);
  return rc;
}

static tavu_word_stat* go_tops(tavu_handle* h, _GoString_ text, int limit,
                               const char* filter) {
  tavu_send_text(h, _GoStringPtr(text), (int)_GoStringLen(text));
  tavu_word_stat* list = tavu_get_tops(h, limit, filter);
  tavu_send_text(h, "", 0);
  return list;
}

static int go_add_word(tavu_handle* h, _GoString_ word, float tf, float idf,
                       const char* attr) {
  return tavu_add_word(h, _GoStringPtr(word), (int)_GoStringLen(word), tf,
                       idf, attr);
}

static int go_del_word(tavu_handle* h, _GoString_ word) {
  return tavu_del_word(h, _GoStringPtr(word), (int)_GoStringLen(word));
}

static int go_find_word(tavu_handle* h, _GoString_ word, float* tf,
                        float* idf, char* attr) {
  return tavu_find_word(h, _GoStringPtr(word), (int)_GoStringLen(word), tf,
                        idf, attr);
}

// 1 when the status holds a failure, 2 a warning, 0 nothing.
static int go_status_kind(const tavu_handle* h) {
  int code = tavu_status(h);
  if (code == TAVU_STATUS_NONE) return 0;
  return code < TAVU_STATUS_WARNING ? 1 : 2;
}
*/
import "C"

import (
	"errors"
	"fmt"
	"math"
	"os"
	"path/filepath"
	"runtime"
	"strings"
	"sync"
	"unsafe"
)

// Switch is a setting that the rule file may give: FromRules (the zero
// value) leaves it to the rule file, On and Off decide whatever it says.
type Switch int8

const (
	FromRules Switch = iota
	On
	Off
)

func (s Switch) c() C.int {
	switch s {
	case On:
		return 1
	case Off:
		return 0
	}
	return C.TAVU_FROM_RULES
}

// Options of NewSegmenter. The zero value is the default data for UTF-8.
type Options struct {
	// Dicts: dictionary paths, added in order (the last is asked first);
	// a path ending in .txt is a text word list, anything else an XDB
	// file. nil: the default dictionary of the charset; empty: none.
	Dicts []string
	// Rules: a rule file; "" the default rules of the charset when they
	// are found. NoRules: none.
	Rules   string
	NoRules bool
	// Charset: "utf8" ("" too), "gbk" or "big5" (and the other names
	// tavu_set_charset knows).
	Charset string
	// Web: URLs, e-mail addresses, mentions, tags, numbers, emoji... as
	// one token each. NewWords: lone characters that look like a word
	// joined ("nw"), numbers with their classifiers ("mq").
	Web, NewWords Switch
	// Ignore drops punctuation.
	Ignore bool
	// Load: how XDB dictionaries are searched.
	Load DictLoad
}

// DictLoad is how a Segmenter searches its XDB dictionaries.
type DictLoad int8

const (
	// LoadMapped (the zero value): the dictionary's image in the user's
	// private cache, mapped read-only and shared by every process.
	LoadMapped DictLoad = iota
	// LoadInMemory: loaded whole into this process.
	LoadInMemory
	// LoadInPlace: searched in the file (slower; nothing loaded).
	LoadInPlace
)

// Token is one token of a text: Text[Start:End] == Word.
type Token struct {
	Word       string
	Start, End int
	Weight     float32
	Tag        string
}

// TaggedWord is a word with its attribute.
type TaggedWord struct {
	Word, Tag string
}

// Keyword is one word of Extract: its summed weight and count in the text.
type Keyword struct {
	Word   string
	Weight float64
	Count  int
	Tag    string
}

// ErrClosed is returned by every call on a closed Segmenter.
var ErrClosed = errors.New("tavu: the Segmenter is closed")

// MaxTextBytes is the longest text the library takes.
const MaxTextBytes = math.MaxInt32

var charsets = map[string]string{
	"utf8": "utf8", "utf-8": "utf8", "gbk": "gbk", "gb2312": "gbk",
	"big5": "big5", "big-5": "big5",
}

// fork is one call's handle with the token arrays its calls reuse (C
// memory: the library writes them, Go reads them before the fork goes
// back to the free list).
type fork struct {
	h *C.tavu_handle
	t C.go_tokens
}

func (f *fork) free() {
	C.tavu_free(f.h)
	C.go_tokens_free(&f.t)
	f.h = nil
}

// Segmenter segments texts; safe for concurrent use.
type Segmenter struct {
	mu       sync.Mutex
	h        *C.tavu_handle // the configured handle; forks are made of it
	free     []*fork        // forks of the current generation, not in use
	gen      uint64         // bumped when the configuration changes
	charset  string
	load     DictLoad
	warnings []string
}

func dataDirs() []string {
	if d := os.Getenv("TAVU_DATA"); d != "" {
		return []string{d}
	}
	var dirs []string
	if _, file, _, ok := runtime.Caller(0); ok {
		dirs = append(dirs, filepath.Join(filepath.Dir(file), "..", "..", "build", "data"))
	}
	return append(dirs, "/usr/local/share/tavu", "/usr/share/tavu")
}

func isFile(p string) bool {
	st, err := os.Stat(p)
	return err == nil && st.Mode().IsRegular()
}

// defaultData gives the default dictionary and rules (or "") of a charset.
func defaultData(charset string) (string, string, error) {
	dirs := dataDirs()
	for _, d := range dirs {
		dict := filepath.Join(d, "dict-"+charset+".xdb")
		if isFile(dict) {
			rules := filepath.Join(d, "rules-"+charset+".ini")
			if !isFile(rules) {
				rules = ""
			}
			return dict, rules, nil
		}
	}
	return "", "", fmt.Errorf("tavu: no default dictionary dict-%s.xdb in %s; set TAVU_DATA or give Options.Dicts",
		charset, strings.Join(dirs, ", "))
}

// checkReadable gives the system's reason for a file the library could
// not open (it says only that it could not).
func checkReadable(p string) error {
	f, err := os.OpenFile(p, os.O_RDONLY|0x800 /* O_NONBLOCK */, 0)
	if err != nil {
		return fmt.Errorf("tavu: %w", err)
	}
	defer f.Close()
	st, err := f.Stat()
	if err != nil {
		return fmt.Errorf("tavu: %w", err)
	}
	if !st.Mode().IsRegular() {
		return fmt.Errorf("tavu: %s: not a regular file", p)
	}
	return nil
}

// reason is the error of a failed call, with the library's message.
// Requires s.mu held.
func (s *Segmenter) reason(what string) error {
	msg := C.GoString(C.tavu_status_message(s.h))
	if msg != "" {
		return fmt.Errorf("tavu: %s: %s", what, msg)
	}
	return fmt.Errorf("tavu: %s", what)
}

// noteWarning keeps what a load that did its job passed over (a rule
// file's lines that are no rules, word-list lines), with every line the
// library names. Requires s.mu held.
func (s *Segmenter) noteWarning() {
	if C.go_status_kind(s.h) != 2 {
		return
	}
	w := C.GoString(C.tavu_status_message(s.h))
	if d := strings.TrimRight(C.GoString(C.tavu_status_details(s.h)), "\n"); d != "" {
		w += "\n" + d
	}
	s.warnings = append(s.warnings, w)
}

// Warnings gives what the loads of dictionaries and rule files passed
// over, one entry a load: the library's message, then the lines it names.
func (s *Segmenter) Warnings() []string {
	s.mu.Lock()
	defer s.mu.Unlock()
	return append([]string(nil), s.warnings...)
}

// NewSegmenter makes a Segmenter with its dictionaries and rules loaded.
func NewSegmenter(o Options) (*Segmenter, error) {
	name := o.Charset
	if name == "" {
		name = "utf8"
	}
	charset, ok := charsets[strings.ToLower(name)]
	if !ok {
		return nil, fmt.Errorf("tavu: unknown charset %q; use utf8, gbk or big5", o.Charset)
	}
	dicts := o.Dicts
	rules := o.Rules
	if dicts == nil || (rules == "" && !o.NoRules) {
		dict, defRules, err := defaultData(charset)
		if dicts == nil {
			if err != nil {
				return nil, err
			}
			dicts = []string{dict}
		}
		if rules == "" {
			rules = defRules
		}
	}
	h := C.tavu_new()
	if h == nil {
		return nil, errors.New("tavu: out of memory")
	}
	s := &Segmenter{h: h, charset: charset, load: o.Load}
	runtime.SetFinalizer(s, (*Segmenter).Close)
	cs := C.CString(charset)
	C.tavu_set_charset(h, cs)
	C.free(unsafe.Pointer(cs))
	for _, d := range dicts {
		if err := s.AddDict(d); err != nil {
			s.Close()
			return nil, err
		}
	}
	if rules != "" && !o.NoRules {
		if err := s.SetRules(rules); err != nil {
			s.Close()
			return nil, err
		}
	}
	if o.Ignore {
		C.tavu_set_ignore(h, 1)
	}
	C.tavu_set_web(h, o.Web.c())
	C.tavu_set_new_words(h, o.NewWords.c())
	return s, nil
}

// Charset is the canonical name of the Segmenter's charset.
func (s *Segmenter) Charset() string { return s.charset }

// changed drops the idle forks: the next calls fork the new configuration.
// Requires s.mu held.
func (s *Segmenter) changed() {
	for _, f := range s.free {
		f.free()
	}
	s.free = nil
	s.gen++
}

// AddDict puts a dictionary on top (asked first): an XDB file, or a text
// word list when the path ends in .txt.
func (s *Segmenter) AddDict(path string) error {
	if err := checkReadable(path); err != nil {
		return err
	}
	s.mu.Lock()
	defer s.mu.Unlock()
	if s.h == nil {
		return ErrClosed
	}
	var flags C.int
	switch s.load {
	case LoadMapped:
		flags = C.TAVU_DICT_MAPPED
	case LoadInMemory:
		flags = C.DICT_IN_MEMORY
	}
	if strings.HasSuffix(path, ".txt") {
		flags |= C.DICT_TEXT
	}
	cp := C.CString(path)
	defer C.free(unsafe.Pointer(cp))
	if C.tavu_add_dict(s.h, cp, flags) != 0 {
		return s.reason("cannot load the dictionary " + path)
	}
	s.noteWarning()
	s.changed()
	return nil
}

// SetRules replaces the rules with those of a rule file ("" for none).
func (s *Segmenter) SetRules(path string) error {
	if path != "" {
		if err := checkReadable(path); err != nil {
			return err
		}
	}
	s.mu.Lock()
	defer s.mu.Unlock()
	if s.h == nil {
		return ErrClosed
	}
	if path == "" {
		C.tavu_set_rule(s.h, nil)
		s.changed()
		return nil
	}
	cp := C.CString(path)
	defer C.free(unsafe.Pointer(cp))
	C.tavu_set_rule(s.h, cp)
	s.changed()
	if C.go_status_kind(s.h) == 1 || C.tavu_rule_count(s.h) < 0 {
		return s.reason("cannot load the rule file " + path)
	}
	s.noteWarning()
	return nil
}

func checkWord(word string) error {
	if len(word) == 0 || len(word) > 240 {
		return fmt.Errorf("tavu: a word is 1 to 240 bytes long, not %d", len(word))
	}
	return nil
}

// AddWord adds a word with its tf, idf (finite) and attribute (tag: its
// first two characters; "" gives "@").
func (s *Segmenter) AddWord(word string, tf, idf float64, tag string) error {
	if err := checkWord(word); err != nil {
		return err
	}
	f32, i32 := float32(tf), float32(idf)
	if math.IsInf(float64(f32), 0) || math.IsNaN(tf) || math.IsInf(float64(i32), 0) || math.IsNaN(idf) {
		return fmt.Errorf("tavu: tf and idf must be finite (%g, %g)", tf, idf)
	}
	ct := C.CString(tag)
	defer C.free(unsafe.Pointer(ct))
	s.mu.Lock()
	defer s.mu.Unlock()
	if s.h == nil {
		return ErrClosed
	}
	if C.go_add_word(s.h, word, C.float(f32), C.float(i32), ct) != 0 {
		return s.reason("cannot add the word " + word)
	}
	s.changed()
	return nil
}

// DelWord deletes a word: no dictionary gives it any more.
func (s *Segmenter) DelWord(word string) error {
	if err := checkWord(word); err != nil {
		return err
	}
	s.mu.Lock()
	defer s.mu.Unlock()
	if s.h == nil {
		return ErrClosed
	}
	if C.go_del_word(s.h, word) != 0 {
		return s.reason("cannot delete the word " + word)
	}
	s.changed()
	return nil
}

// FindWord gives a word's tf, idf and attribute; ok is false when it is no
// word.
func (s *Segmenter) FindWord(word string) (tf, idf float32, tag string, ok bool, err error) {
	if err = checkWord(word); err != nil {
		return
	}
	var ctf, cidf C.float
	var attr [3]C.char
	s.mu.Lock()
	defer s.mu.Unlock()
	if s.h == nil {
		err = ErrClosed
		return
	}
	r := C.go_find_word(s.h, word, &ctf, &cidf, &attr[0])
	if r != 1 {
		return
	}
	return float32(ctf), float32(cidf), C.GoString(&attr[0]), true, nil
}

// acquire gives a fork of the current configuration for one call.
func (s *Segmenter) acquire() (*fork, uint64, error) {
	s.mu.Lock()
	defer s.mu.Unlock()
	if s.h == nil {
		return nil, 0, ErrClosed
	}
	if n := len(s.free); n > 0 {
		f := s.free[n-1]
		s.free = s.free[:n-1]
		return f, s.gen, nil
	}
	h := C.tavu_fork(s.h)
	if h == nil {
		return nil, 0, errors.New("tavu: out of memory")
	}
	return &fork{h: h}, s.gen, nil
}

// keptTokens: token arrays up to this many tokens stay with an idle fork.
const keptTokens = 1 << 16

// release takes a fork back, or frees it when the configuration changed or
// the Segmenter was closed meanwhile.
func (s *Segmenter) release(f *fork, gen uint64) {
	s.mu.Lock()
	defer s.mu.Unlock()
	if s.h == nil || gen != s.gen {
		f.free()
		return
	}
	if f.t.cap > keptTokens {
		C.go_tokens_free(&f.t)
	}
	f.t.n = 0
	s.free = append(s.free, f)
}

// Close frees the handle and its idle forks; forks in use are freed when
// their calls end. Calls after Close return ErrClosed; Close again does
// nothing.
func (s *Segmenter) Close() error {
	s.mu.Lock()
	defer s.mu.Unlock()
	if s.h == nil {
		return nil
	}
	s.changed()
	C.tavu_free(s.h)
	s.h = nil
	runtime.SetFinalizer(s, nil)
	return nil
}

// collect segments text on a fork and hands its tokens to use, which must
// copy what it keeps: the arrays go back with the fork.
func (s *Segmenter) collect(text string, index bool, use func(*C.go_tokens)) error {
	if len(text) > MaxTextBytes {
		return fmt.Errorf("tavu: the text is %d bytes, more than %d", len(text), MaxTextBytes)
	}
	f, gen, err := s.acquire()
	if err != nil {
		return err
	}
	defer s.release(f, gen)
	ix := C.int(0)
	if index {
		ix = 1
	}
	f.t.n = 0
	rc := C.go_collect(f.h, text, ix, &f.t)
	runtime.KeepAlive(s)
	switch rc {
	case -1:
		return errors.New("tavu: out of memory")
	case -2:
		return errors.New("tavu: the library refused a batch")
	}
	use(&f.t)
	return nil
}

func tokenSlices(t *C.go_tokens) ([]int32, []int32, []float32, []byte) {
	n := int(t.n)
	if n == 0 {
		return nil, nil, nil, nil
	}
	return unsafe.Slice((*int32)(unsafe.Pointer(t.pos)), n),
		unsafe.Slice((*int32)(unsafe.Pointer(t.len)), n),
		unsafe.Slice((*float32)(unsafe.Pointer(t.idf)), n),
		unsafe.Slice((*byte)(unsafe.Pointer(t.attr)), 2*n)
}

// tags keeps one string per attribute seen.
type tags map[uint16]string

func (m tags) of(a []byte) string {
	k := uint16(a[0])<<8 | uint16(a[1])
	if s, ok := m[k]; ok {
		return s
	}
	n := 2
	if a[1] == 0 {
		n = 1
	}
	if a[0] == 0 {
		n = 0
	}
	s := string(a[:n])
	m[k] = s
	return s
}

func (s *Segmenter) words(dst []string, text string, index bool) ([]string, error) {
	err := s.collect(text, index, func(t *C.go_tokens) {
		pos, ln, _, _ := tokenSlices(t)
		for i := range pos {
			dst = append(dst, text[pos[i]:pos[i]+ln[i]])
		}
	})
	return dst, err
}

func (s *Segmenter) tokens(text string, index bool) ([]Token, error) {
	var out []Token
	err := s.collect(text, index, func(t *C.go_tokens) {
		pos, ln, idf, attr := tokenSlices(t)
		out = make([]Token, len(pos))
		m := tags{}
		for i := range pos {
			start, end := int(pos[i]), int(pos[i]+ln[i])
			out[i] = Token{Word: text[start:end], Start: start, End: end, Weight: idf[i], Tag: m.of(attr[2*i:])}
		}
	})
	return out, err
}

// Cut gives the words of text.
func (s *Segmenter) Cut(text string) ([]string, error) {
	return s.words(make([]string, 0, len(text)/5+1), text, false)
}

// AppendCut appends the words of text to dst and returns the extended
// slice, as strconv's Append functions do: a caller that cuts many texts
// reuses one slice (dst[:0]), so the garbage collector has less to do.
func (s *Segmenter) AppendCut(dst []string, text string) ([]string, error) {
	return s.words(dst, text, false)
}

// CutForSearch gives each word followed by the dictionary words inside it
// (index mode), for search indexes.
func (s *Segmenter) CutForSearch(text string) ([]string, error) {
	return s.words(make([]string, 0, len(text)/4+1), text, true)
}

// Tokenize gives the tokens of text with byte offsets.
func (s *Segmenter) Tokenize(text string) ([]Token, error) { return s.tokens(text, false) }

// TokenizeForSearch is Tokenize in index mode (as CutForSearch).
func (s *Segmenter) TokenizeForSearch(text string) ([]Token, error) { return s.tokens(text, true) }

// Tag gives each word with its attribute.
func (s *Segmenter) Tag(text string) ([]TaggedWord, error) {
	toks, err := s.tokens(text, false)
	if err != nil {
		return nil, err
	}
	out := make([]TaggedWord, len(toks))
	for i, t := range toks {
		out[i] = TaggedWord{t.Word, t.Tag}
	}
	return out, nil
}

// Extract gives the topN words of text with the greatest summed weight
// (topN 0: all of them), in descending order. allowedPos, when given,
// keeps the words of those attributes ("n", "ns", "v"...).
func (s *Segmenter) Extract(text string, topN int, allowedPos ...string) ([]Keyword, error) {
	if topN < 0 {
		return nil, fmt.Errorf("tavu: topN must be >= 0 (0: all), not %d", topN)
	}
	if topN > math.MaxInt32 {
		topN = math.MaxInt32
	}
	if len(text) > MaxTextBytes {
		return nil, fmt.Errorf("tavu: the text is %d bytes, more than %d", len(text), MaxTextBytes)
	}
	var filter *C.char
	if len(allowedPos) > 0 {
		for _, p := range allowedPos {
			if p == "" || strings.ContainsAny(p, ",~") {
				return nil, fmt.Errorf("tavu: bad attribute code %q", p)
			}
		}
		filter = C.CString(strings.Join(allowedPos, ","))
		defer C.free(unsafe.Pointer(filter))
	}
	f, gen, err := s.acquire()
	if err != nil {
		return nil, err
	}
	list := C.go_tops(f.h, text, C.int(topN), filter)
	s.release(f, gen)
	runtime.KeepAlive(s)
	defer C.tavu_free_tops(list)
	var out []Keyword
	for w := list; w != nil; w = w.next_stat {
		a := []byte{byte(w.attr[0]), byte(w.attr[1])}
		n := 2
		if a[1] == 0 {
			n = 1
		}
		if a[0] == 0 {
			n = 0
		}
		out = append(out, Keyword{Word: C.GoString(w.word_text), Weight: float64(w.weight_sum),
			Count: int(C.tavu_word_stat_count(w)), Tag: string(a[:n])})
	}
	return out, nil
}
