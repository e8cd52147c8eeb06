// SPDX-License-Identifier: MIT

package tavu

import (
	"os"
	"path/filepath"
	"strings"
	"sync"
	"testing"
	"time"
)

// The benchmark text: the file TAVU_BENCH_TEXT names (bench/go_bench.sh
// gives the four test texts), else the sample text. Lines are cut one by
// one, as a program segments documents.
func benchLines(b *testing.B) ([]string, int) {
	file := os.Getenv("TAVU_BENCH_TEXT")
	if file == "" {
		file = filepath.Join(top, "data", "sample-utf8.txt")
	}
	data, err := os.ReadFile(file)
	if err != nil {
		b.Fatal(err)
	}
	lines := strings.Split(string(data), "\n")
	return lines, len(data)
}

// The text in pieces of about 1 MB cut after line breaks, as the C
// library's throughput benchmark (bench/tavu_throughput) reads it.
func benchPieces(b *testing.B) ([]string, int) {
	lines, size := benchLines(b)
	var pieces []string
	var cur strings.Builder
	for i, l := range lines {
		cur.WriteString(l)
		if i+1 < len(lines) {
			cur.WriteByte('\n')
		}
		if cur.Len() >= 1<<20 {
			pieces = append(pieces, cur.String())
			cur.Reset()
		}
	}
	if cur.Len() > 0 {
		pieces = append(pieces, cur.String())
	}
	return pieces, size
}

func benchSegmenter(b *testing.B) *Segmenter {
	s, err := NewSegmenter(Options{})
	if err != nil {
		b.Fatal(err)
	}
	return s
}

// BenchmarkCut: tokens/s of Cut over the text, one goroutine.
func BenchmarkCut(b *testing.B) {
	lines, size := benchLines(b)
	s := benchSegmenter(b)
	defer s.Close()
	b.SetBytes(int64(size))
	tokens := 0
	b.ResetTimer()
	start := time.Now()
	for i := 0; i < b.N; i++ {
		for _, l := range lines {
			w, err := s.Cut(l)
			if err != nil {
				b.Fatal(err)
			}
			tokens += len(w)
		}
	}
	b.ReportMetric(float64(tokens)/time.Since(start).Seconds(), "tokens/s")
}

// BenchmarkCutPieces: tokens/s of Cut over 1 MB pieces, as the C
// benchmark cuts the text.
func BenchmarkCutPieces(b *testing.B) {
	pieces, size := benchPieces(b)
	s := benchSegmenter(b)
	defer s.Close()
	b.SetBytes(int64(size))
	tokens := 0
	b.ResetTimer()
	start := time.Now()
	for i := 0; i < b.N; i++ {
		for _, p := range pieces {
			w, err := s.Cut(p)
			if err != nil {
				b.Fatal(err)
			}
			tokens += len(w)
		}
	}
	b.ReportMetric(float64(tokens)/time.Since(start).Seconds(), "tokens/s")
}

// BenchmarkAppendCutPieces: as BenchmarkCutPieces with one slice reused
// for every piece (AppendCut), so that the garbage collector's share shows.
func BenchmarkAppendCutPieces(b *testing.B) {
	pieces, size := benchPieces(b)
	s := benchSegmenter(b)
	defer s.Close()
	b.SetBytes(int64(size))
	tokens := 0
	var words []string
	b.ResetTimer()
	start := time.Now()
	for i := 0; i < b.N; i++ {
		for _, p := range pieces {
			var err error
			words, err = s.AppendCut(words[:0], p)
			if err != nil {
				b.Fatal(err)
			}
			tokens += len(words)
		}
	}
	b.ReportMetric(float64(tokens)/time.Since(start).Seconds(), "tokens/s")
}

// BenchmarkTokenize: as BenchmarkCut, with offsets, weights and tags.
func BenchmarkTokenize(b *testing.B) {
	lines, size := benchLines(b)
	s := benchSegmenter(b)
	defer s.Close()
	b.SetBytes(int64(size))
	tokens := 0
	b.ResetTimer()
	start := time.Now()
	for i := 0; i < b.N; i++ {
		for _, l := range lines {
			t, err := s.Tokenize(l)
			if err != nil {
				b.Fatal(err)
			}
			tokens += len(t)
		}
	}
	b.ReportMetric(float64(tokens)/time.Since(start).Seconds(), "tokens/s")
}

// BenchmarkCutParallel: one Segmenter shared by GOMAXPROCS goroutines.
func BenchmarkCutParallel(b *testing.B) {
	lines, size := benchLines(b)
	s := benchSegmenter(b)
	defer s.Close()
	b.SetBytes(int64(size))
	var mu sync.Mutex
	tokens := 0
	b.ResetTimer()
	start := time.Now()
	b.RunParallel(func(pb *testing.PB) {
		n := 0
		for pb.Next() {
			for _, l := range lines {
				w, err := s.Cut(l)
				if err != nil {
					b.Error(err)
					return
				}
				n += len(w)
			}
		}
		mu.Lock()
		tokens += n
		mu.Unlock()
	})
	b.ReportMetric(float64(tokens)/time.Since(start).Seconds(), "tokens/s")
}
