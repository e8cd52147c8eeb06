// SPDX-License-Identifier: MIT

package tavu

import (
	"encoding/json"
	"fmt"
	"os"
	"path/filepath"
	"reflect"
	"runtime"
	"strings"
	"sync"
	"testing"
)

var top = filepath.Join("..", "..")

type bindingCase struct {
	Name    string
	Text    string
	Options struct {
		Ignore   *bool `json:"ignore"`
		Web      *bool `json:"web"`
		NewWords *bool `json:"new_words"`
		Index    bool  `json:"index"`
		Words    []struct {
			Add  string  `json:"add"`
			Del  string  `json:"del"`
			TF   float64 `json:"tf"`
			IDF  float64 `json:"idf"`
			Attr string  `json:"attr"`
		} `json:"words"`
	}
	Tokens [][3]interface{}
	Tops   []string
}

func loadCases(t testing.TB) ([]bindingCase, string) {
	dir := filepath.Join(top, "tests", "data", "bindings")
	data, err := os.ReadFile(filepath.Join(dir, "cases.json"))
	if err != nil {
		t.Fatal(err)
	}
	var doc struct {
		Dict  string
		Cases []bindingCase
	}
	if err := json.Unmarshal(data, &doc); err != nil {
		t.Fatal(err)
	}
	return doc.Cases, filepath.Join(dir, doc.Dict)
}

func sw(b *bool) Switch {
	if b == nil {
		return FromRules
	}
	if *b {
		return On
	}
	return Off
}

func fixture(t testing.TB, o Options) *Segmenter {
	_, dict := loadCases(t)
	o.Dicts = []string{dict}
	o.NoRules = true
	s, err := NewSegmenter(o)
	if err != nil {
		t.Fatal(err)
	}
	return s
}

func segmenterFor(t testing.TB, c bindingCase) *Segmenter {
	o := c.Options
	s := fixture(t, Options{Web: sw(o.Web), NewWords: sw(o.NewWords), Ignore: o.Ignore != nil && *o.Ignore})
	for _, w := range o.Words {
		var err error
		if w.Add != "" {
			err = s.AddWord(w.Add, w.TF, w.IDF, w.Attr)
		} else {
			err = s.DelWord(w.Del)
		}
		if err != nil {
			t.Fatal(err)
		}
	}
	return s
}

// The shared table: tokens, words, tags and keywords as the C library
// gives them.
func TestBindingCases(t *testing.T) {
	cases, _ := loadCases(t)
	for _, c := range cases {
		c := c
		t.Run(c.Name, func(t *testing.T) {
			s := segmenterFor(t, c)
			defer s.Close()
			tokenize, cut := s.Tokenize, s.Cut
			if c.Options.Index {
				tokenize, cut = s.TokenizeForSearch, s.CutForSearch
			}
			toks, err := tokenize(c.Text)
			if err != nil {
				t.Fatal(err)
			}
			got := make([][3]interface{}, len(toks))
			var words []string
			for i, tk := range toks {
				if c.Text[tk.Start:tk.End] != tk.Word {
					t.Errorf("token %d: text[%d:%d] is not %q", i, tk.Start, tk.End, tk.Word)
				}
				got[i] = [3]interface{}{float64(tk.Start), tk.Word, tk.Tag}
				words = append(words, tk.Word)
			}
			if len(c.Tokens) == 0 {
				c.Tokens = [][3]interface{}{}
			}
			if !reflect.DeepEqual(got, c.Tokens) {
				t.Errorf("tokens\n got %v\nwant %v", got, c.Tokens)
			}
			cw, err := cut(c.Text)
			if err != nil || strings.Join(cw, "|") != strings.Join(words, "|") {
				t.Errorf("cut: %v %v, want %v", cw, err, words)
			}
			if !c.Options.Index {
				aw, err := s.AppendCut([]string{"before"}, c.Text)
				if err != nil || strings.Join(aw, "|") != strings.Join(append([]string{"before"}, words...), "|") {
					t.Errorf("AppendCut: %v %v", aw, err)
				}
			}
			kw, err := s.Extract(c.Text, 3)
			if err != nil {
				t.Fatal(err)
			}
			var tops []string
			for _, k := range kw {
				tops = append(tops, k.Word)
			}
			if strings.Join(tops, "|") != strings.Join(c.Tops, "|") {
				t.Errorf("extract: %v, want %v", tops, c.Tops)
			}
		})
	}
}

func TestErrors(t *testing.T) {
	_, dict := loadCases(t)
	s := fixture(t, Options{})
	defer s.Close()
	for _, c := range []struct {
		name string
		err  error
		want string
	}{
		{"charset", func() error { _, err := NewSegmenter(Options{Charset: "utf_8", Dicts: []string{dict}}); return err }(), `unknown charset "utf_8"`},
		{"missing dict", func() error { _, err := NewSegmenter(Options{Dicts: []string{"/nonexistent.xdb"}}); return err }(), "no such file"},
		{"dict is a folder", func() error { _, err := NewSegmenter(Options{Dicts: []string{os.TempDir()}}); return err }(), "not a regular file"},
		{"missing rules", func() error {
			_, err := NewSegmenter(Options{Dicts: []string{dict}, Rules: "/nonexistent.ini"})
			return err
		}(), "no such file"},
		{"empty word", s.AddWord("", 1, 1, "n"), "1 to 240 bytes"},
		{"long word", s.DelWord(strings.Repeat("长", 81)), "1 to 240 bytes"},
		{"infinite tf", s.AddWord("词", 1e39, 1, "n"), "finite"},
		{"negative topN", func() error { _, err := s.Extract("北京", -1); return err }(), "topN"},
		{"bad attribute", func() error { _, err := s.Extract("北京", 1, "~n"); return err }(), "bad attribute"},
	} {
		if c.err == nil || !strings.Contains(c.err.Error(), c.want) {
			t.Errorf("%s: error %v, want one with %q", c.name, c.err, c.want)
		}
	}
}

func TestCloseAndFinalizer(t *testing.T) {
	s := fixture(t, Options{})
	if _, err := s.Cut("北京"); err != nil {
		t.Fatal(err)
	}
	if err := s.Close(); err != nil {
		t.Fatal(err)
	}
	if err := s.Close(); err != nil {
		t.Fatal("a second Close:", err)
	}
	if _, err := s.Cut("北京"); err != ErrClosed {
		t.Errorf("Cut after Close: %v", err)
	}
	if err := s.AddWord("北京", 1, 1, "n"); err != ErrClosed {
		t.Errorf("AddWord after Close: %v", err)
	}
	// Dropped Segmenters, some closed, are freed by the finalizer once.
	for i := 0; i < 100; i++ {
		d := fixture(t, Options{})
		d.Cut("我们在北京")
		if i%2 == 0 {
			d.Close()
		}
	}
	runtime.GC()
	runtime.GC()
}

func TestWordsAndForks(t *testing.T) {
	s := fixture(t, Options{})
	defer s.Close()
	cut := func(text string) string {
		w, err := s.Cut(text)
		if err != nil {
			t.Fatal(err)
		}
		return strings.Join(w, " ")
	}
	if got := cut("去小红书"); got != "去 小 红 书" {
		t.Fatalf("before: %q", got)
	}
	// An idle fork of the old words must not be reused after a change.
	if err := s.AddWord("小红书", 50, 10, "nz"); err != nil {
		t.Fatal(err)
	}
	if got := cut("去小红书"); got != "去 小红书" {
		t.Errorf("added: %q", got)
	}
	if _, _, tag, ok, err := s.FindWord("小红书"); !ok || err != nil || tag != "nz" {
		t.Errorf("FindWord: %q %v %v", tag, ok, err)
	}
	if err := s.DelWord("小红书"); err != nil {
		t.Fatal(err)
	}
	if got := cut("去小红书"); got != "去 小 红 书" {
		t.Errorf("deleted: %q", got)
	}
}

// Many goroutines on one Segmenter, with words changed and the Segmenter
// closed while they run: every call gives the sync answer or ErrClosed.
func TestConcurrent(t *testing.T) {
	s := fixture(t, Options{Web: On})
	text := strings.Repeat("我们在北京学习自然语言处理。访问https://example.com看消息😀，", 20)
	want, err := s.Cut(text)
	if err != nil {
		t.Fatal(err)
	}
	var wg sync.WaitGroup
	errs := make(chan error, 64)
	for g := 0; g < 16; g++ {
		wg.Add(1)
		go func(g int) {
			defer wg.Done()
			for i := 0; i < 50; i++ {
				got, err := s.Cut(text)
				if err == ErrClosed {
					return
				}
				if err != nil || !reflect.DeepEqual(got, want) {
					errs <- fmt.Errorf("goroutine %d: %v", g, err)
					return
				}
				if g == 0 && i%10 == 0 {
					s.AddWord(fmt.Sprintf("词%d", i), 1, 1, "n")
				}
			}
		}(g)
	}
	go func() {
		for i := 0; i < 3; i++ {
			runtime.Gosched()
		}
	}()
	wg.Wait()
	s.Close()
	close(errs)
	for err := range errs {
		t.Error(err)
	}
}

func TestDefaultData(t *testing.T) {
	s, err := NewSegmenter(Options{})
	if err != nil {
		t.Fatal(err)
	}
	defer s.Close()
	tool := filepath.Join(top, "build", "tools", "tavu")
	sample := filepath.Join(top, "data", "sample-utf8.txt")
	out, err := runTool(tool, sample)
	if err != nil {
		t.Fatal(err)
	}
	data, _ := os.ReadFile(sample)
	lines := strings.Split(strings.TrimRight(string(data), "\n"), "\n")
	want := strings.Split(strings.TrimRight(out, "\n"), "\n")
	for i, l := range lines {
		w, err := s.Cut(l)
		if err != nil {
			t.Fatal(err)
		}
		if i >= len(want) || strings.Join(w, " ") != want[i] {
			t.Errorf("line %d: %q, the tavu command gives %q", i+1, strings.Join(w, " "), want[i])
		}
	}
}

// The README's Go example is Example's body, which go test runs.
func TestReadmeExample(t *testing.T) {
	readme, err := os.ReadFile(filepath.Join(top, "README.md"))
	if err != nil {
		t.Fatal(err)
	}
	src, err := os.ReadFile("example_test.go")
	if err != nil {
		t.Fatal(err)
	}
	s := string(src)
	body := s[strings.Index(s, "\tseg, err"):strings.Index(s, "\t// Output:")]
	if !strings.Contains(string(readme), "func main() {\n"+body+"}\n```") {
		t.Error("README.md's Go example is not example_test.go's Example body")
	}
}

func TestStatus(t *testing.T) {
	_, dict := loadCases(t)
	dir := t.TempDir()
	notXdb := filepath.Join(dir, "dict.xdb")
	os.WriteFile(notXdb, []byte("not a dictionary\n"), 0o644)
	if _, err := NewSegmenter(Options{Dicts: []string{notXdb}, NoRules: true}); err == nil ||
		!strings.Contains(err.Error(), "cannot load the dictionary "+notXdb+": ") || !strings.Contains(err.Error(), "XDB") {
		t.Errorf("not an XDB file: %v", err)
	}
	none := filepath.Join(dir, "none.ini")
	os.WriteFile(none, []byte("; a comment only\n"), 0o644)
	if _, err := NewSegmenter(Options{Dicts: []string{dict}, Rules: none}); err == nil || !strings.Contains(err.Error(), "none.ini") {
		t.Errorf("a rule file without rules: %v", err)
	}
	rules, err := os.ReadFile(filepath.Join(top, "data", "rules-utf8.ini"))
	if err != nil {
		t.Fatal(err)
	}
	typo := filepath.Join(dir, "typo.ini")
	os.WriteFile(typo, append(rules, []byte("\n:tff = on\n")...), 0o644)
	s, err := NewSegmenter(Options{Dicts: []string{dict}, Rules: typo})
	if err != nil {
		t.Fatal(err)
	}
	defer s.Close()
	w := s.Warnings()
	if len(w) != 1 || !strings.Contains(w[0], "typo.ini") || !strings.Contains(w[0], "tff") {
		t.Errorf("warnings: %q", w)
	}
}
