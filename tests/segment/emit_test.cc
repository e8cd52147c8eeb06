// SPDX-License-Identifier: MIT
// Tests of word emission: the piece token, the sub-word and pair passes,
// single characters, MODE_IGNORE and the duality state machine. The run's
// tables are filled by hand (tests/segment/matrix_fixture.h): one letter is
// one cell.
#include "segment/emit.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/segment/matrix_fixture.h"

namespace {

using tavu_test::matrix_fixture;

// The cells of a space-separated list of letter groups of the fixture's
// text ("AB CD"), as (first, last) pairs.
std::vector<std::pair<int, int>> spans(const std::string& letters,
                                       const std::string& groups) {
  std::vector<std::pair<int, int>> out;
  std::istringstream in(groups);
  std::string g;
  while (in >> g) {
    const int first = static_cast<int>(letters.find(g));
    out.push_back({first, first + static_cast<int>(g.size()) - 1});
  }
  return out;
}

void add_words(matrix_fixture& fx, const std::string& letters,
               const std::string& words) {
  for (const auto& w : spans(letters, words)) fx.word(w.first, w.second);
}

struct SplitCase {
  const char* letters;
  const char* words;  // matrix words besides the cells
  uint32_t mode;
  const char* piece;
  const char* want;
};
const SplitCase kSplitCases[] = {
    {"ABCDE", "AB CD ABCDE", SPLIT_SHORT, "ABCDE", "ABCDE AB CD"},
    {"ABCDE", "AB CD ABCDE", SPLIT_SHORT | SPLIT_PAIRS, "ABCDE",
     "ABCDE AB CD DE"},
    {"ABCDE", "AB CD ABCDE", SPLIT_PAIRS, "ABCDE", "ABCDE AB BC CD DE"},
    {"ABC", "AB ABC", SPLIT_SHORT, "ABC", "ABC AB"},
    {"ABC", "AB ABC", SPLIT_SHORT | SPLIT_PAIRS, "ABC", "ABC AB BC"},
    // AB comes first, and ABC does not reach the end of the piece.
    {"ABCD", "AB ABC CD ABCD", SPLIT_SHORT, "ABCD", "ABCD AB CD"},
    // Without a two-cell word the three-cell one is taken; a three-cell
    // word that reaches the end beats the two-cell one.
    {"ABCDEF", "ABC DEF ABCDEF", SPLIT_SHORT, "ABCDEF", "ABCDEF ABC DEF"},
    {"ABCDE", "AB CD CDE ABCDE", SPLIT_SHORT, "ABCDE", "ABCDE AB CDE"},
    // The pass ends at the first position where no sub-word begins, and
    // the pairs go on from there.
    {"ABCDE", "AB DE ABCDE", SPLIT_SHORT, "ABCDE", "ABCDE AB"},
    {"ABCDE", "AB DE ABCDE", SPLIT_SHORT | SPLIT_PAIRS, "ABCDE",
     "ABCDE AB CD DE"},
    {"ABCDE", "BC ABCDE", SPLIT_SHORT | SPLIT_PAIRS, "ABCDE",
     "ABCDE AB BC CD DE"},
    // The piece is never its own sub-word, a two-cell word has no parts.
    {"ABC", "ABC", SPLIT_SHORT, "ABC", "ABC"},
    {"AB", "AB", SPLIT_SHORT | SPLIT_PAIRS, "AB", "AB"},
    {"AB", "AB", SPLIT_ALL_CHARS, "AB", "AB A B"},
    {"ABC", "AB ABC", SPLIT_SHORT | SPLIT_PAIRS | SPLIT_ALL_CHARS, "ABC",
     "ABC AB BC A B C"},
    // A single cell gets no parts, whatever the bits.
    {"A", "", SPLIT_SHORT | SPLIT_PAIRS | SPLIT_ALL_CHARS, "A", "A"},
};

TEST(EmitWord, SplitsLongWordsIntoShortWordsPairsAndCharacters) {
  for (const SplitCase& c : kSplitCases) {
    SCOPED_TRACE(std::string(c.letters) + " " + c.words);
    matrix_fixture fx(c.letters, c.mode);
    add_words(fx, c.letters, c.words);
    const auto piece = spans(c.letters, c.piece)[0];
    fx.emit(piece.first, piece.second);
    EXPECT_EQ(c.want, fx.take());
  }
}

TEST(EmitWord, MainCharactersFollowTheirAttributes) {
  struct Case {
    const char* attrs;  // one attribute letter per cell, '.' for empty
    uint32_t mode;
    const char* want;
  };
  const Case cases[] = {
      {"nd", SPLIT_MAIN_CHARS, "AB A"},
      {"nd", SPLIT_ALL_CHARS, "AB A B"},
      {"nd", SPLIT_MAIN_CHARS | SPLIT_ALL_CHARS, "AB A B"},
      {"jv", SPLIT_MAIN_CHARS, "AB A B"},
      {".a", SPLIT_MAIN_CHARS, "AB A"},  // an empty attribute counts
      {"ud", SPLIT_MAIN_CHARS, "AB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attrs);
    matrix_fixture fx("AB", c.mode);
    fx.word(0, 1);
    for (int y = 0; y < 2; ++y) {
      fx.own(y).attr[0] = c.attrs[y] == '.' ? '\0' : c.attrs[y];
      fx.own(y).attr[1] = '\0';
    }
    fx.emit(0, 1);
    EXPECT_EQ(c.want, fx.take());
  }
}

// Positions, lengths, weights and attributes of every kind of token.
TEST(EmitWord, PartsTakeWeightAndAttributeFromTheirEntries) {
  matrix_fixture fx("ABC", SPLIT_SHORT | SPLIT_PAIRS | SPLIT_ALL_CHARS);
  fx.word(0, 1, 1.0f, "ab").idf = 4.5f;
  fx.word(0, 2, 1.0f, "nz").idf = 7.25f;
  fx.own(0).attr[0] = 'q';
  fx.own(1).attr[0] = 'v';
  fx.own(1).idf = 2.5f;
  // The pair BC is labelled by its left cell B.
  fx.emit(0, 2);
  EXPECT_EQ("ABC/nz:7.25 AB/ab:4.5 BC/v:2.5 A/q:1 B/v:2.5 C/n:3",
            fx.take_detailed());
}

TEST(EmitWord, TokensCoverTheCellsBytes) {
  matrix_fixture fx("ABCD");
  fx.word(1, 3);
  fx.emit(1, 3);
  tavu_token* t = fx.tokens();
  ASSERT_NE(nullptr, t);
  EXPECT_EQ(1, t->byte_pos);
  EXPECT_EQ(3, t->byte_len);
  EXPECT_EQ(nullptr, t->next);
}

TEST(EmitWord, NullPieceEmitsNothingAndKeepsTheState) {
  matrix_fixture fx("ABC", MODE_DUALITY);
  fx.emit(0, 0);  // A waits
  fx.emit(1, 2);  // no word BC
  EXPECT_EQ("", fx.take());
  EXPECT_EQ(0, fx.state().lone_cell);
}

struct IgnoreCase {
  const char* letters;
  const char* words;
  const char* un_cells;      // cells with the attribute "un"
  const char* single_bytes;  // cells that are stretches of single bytes
  const char* word_attr;     // attribute of the words
  const char* pieces;
  const char* want;
};
const IgnoreCase kIgnoreCases[] = {
    {"AB", "", "A", "", "x", "A B", "B"},
    {"ABC", "AB", "", "", "un", "AB C", "C"},
    // Only the first two bytes are compared: "u" alone is no "un".
    {"AB", "AB", "", "", "u", "AB", "AB A B"},
    // A single-byte cell is returned even as "un".
    {"aB", "", "a", "a", "x", "a B", "a B"},
};

TEST(EmitWord, IgnoreDropsUnPiecesButNotSingleByteCells) {
  for (const IgnoreCase& c : kIgnoreCases) {
    SCOPED_TRACE(std::string(c.letters) + " " + c.pieces);
    matrix_fixture fx(c.letters, MODE_IGNORE | SPLIT_PAIRS | SPLIT_ALL_CHARS);
    for (const auto& w : spans(c.letters, c.words)) {
      fx.word(w.first, w.second, 1.0f, c.word_attr);
    }
    for (const auto& u : spans(c.letters, std::string(c.un_cells))) {
      fx.own(u.first).attr[0] = 'u';
      fx.own(u.first).attr[1] = 'n';
    }
    for (const auto& s : spans(c.letters, std::string(c.single_bytes))) {
      fx.own(s.first).flags = tavu::CELL_SINGLE_BYTES;
    }
    for (const auto& p : spans(c.letters, c.pieces)) fx.emit(p.first, p.second);
    EXPECT_EQ(c.want, fx.take());
  }
}

struct DualityCase {
  const char* letters;
  const char* words;         // two-cell words, the other items
  const char* un_cells;      // cells and words with the attribute "un"
  const char* single_bytes;  // stretches of single bytes (attribute "en")
  uint32_t mode;             // besides MODE_DUALITY
  int word_end_cell;         // as an earlier run may have left it
  const char* pieces;        // the pieces in order; the run ends after them
  const char* want;
};
const DualityCase kDualityCases[] = {
    {"WwPQRVv", "Ww Vv", "", "", 0, -1, "Ww P Q R Vv", "Ww P PQ QR R Vv"},
    {"WwPVv", "Ww Vv", "", "", 0, -1, "Ww P Vv", "Ww P Vv"},
    // Two lone characters alone: P is not returned alone, and Q, already
    // the right half of a pair, is not flushed at the end.
    {"PQ", "", "", "", 0, -1, "P Q", "PQ"},
    {"PQ", "", "", "", 0, 0, "P Q", "P PQ"},
    {"PQR", "", "", "", 0, -1, "P Q R", "PQ QR"},
    {"P", "", "", "", 0, -1, "P", "P"},
    {"PQR", "", "", "", 0, -1, "P R", "P R"},
    // A one-cell "un" item after a pair: the pair's right half is not
    // returned again.
    {"PQX", "", "X", "", 0, -1, "P Q X", "PQ X"},
    {"PXQ", "", "X", "", 0, -1, "P X Q", "P X Q"},
    {"PaQ", "", "", "a", 0, -1, "P a Q", "P a Q"},
    {"PQaR", "", "", "a", 0, -1, "P Q a R", "PQ a R"},
    // Dropped pieces are no events, but the characters around them are no
    // neighbours either, so the earlier one goes out alone.
    {"PXQ", "", "X", "", MODE_IGNORE, -1, "P X Q", "P Q"},
    {"PQXR", "", "X", "", MODE_IGNORE, -1, "P Q X R", "PQ Q R"},
    {"PXyQ", "Xy", "Xy", "", MODE_IGNORE, -1, "P Xy Q", "P Q"},
    {"PXyQ", "Xy", "Xy", "", 0, -1, "P Xy Q", "P Xy Q"},
    // A pair gets no parts of its own.
    {"PQ", "", "", "", SPLIT_PAIRS | SPLIT_ALL_CHARS, -1, "P Q", "PQ"},
    {"WwPQ", "Ww", "", "", SPLIT_ALL_CHARS, -1, "Ww P Q", "Ww W w P PQ"},
};

TEST(EmitWord, DualityPairsNeighbouringLoneCharacters) {
  for (const DualityCase& c : kDualityCases) {
    SCOPED_TRACE(std::string(c.letters) + " " + c.pieces);
    matrix_fixture fx(c.letters, MODE_DUALITY | c.mode);
    fx.state().word_end_cell = c.word_end_cell;
    add_words(fx, c.letters, c.words);
    for (const auto& u : spans(c.letters, std::string(c.un_cells))) {
      fx.at(u.first, u.second)->attr[0] = 'u';
      fx.at(u.first, u.second)->attr[1] = 'n';
    }
    for (const auto& s : spans(c.letters, std::string(c.single_bytes))) {
      fx.own(s.first).flags = tavu::CELL_SINGLE_BYTES;
      fx.own(s.first).attr[0] = 'e';
    }
    for (const auto& p : spans(c.letters, c.pieces)) fx.emit(p.first, p.second);
    fx.run_end();
    EXPECT_EQ(c.want, fx.take());
  }
}

TEST(EmitWord, DualityPairTakesItsRightCharacter) {
  matrix_fixture fx("PQ", MODE_DUALITY);
  fx.own(0).attr[0] = 'a';
  fx.own(1).attr[0] = 'b';
  fx.emit(0, 0);
  fx.emit(1, 1);
  EXPECT_EQ("PQ/b:2", fx.take_detailed());
}

TEST(EmitWord, WordEndCellFollowsLongWordsUnderDualityOnly) {
  {
    matrix_fixture fx("ABCDE");
    fx.word(1, 3);
    fx.emit(0, 0);
    fx.emit(1, 3);
    EXPECT_EQ(-1, fx.state().word_end_cell);
  }
  {
    matrix_fixture fx("ABCDE", MODE_DUALITY);
    fx.word(1, 3);
    fx.emit(0, 0);
    fx.emit(1, 3);
    EXPECT_EQ(4, fx.state().word_end_cell);
    fx.emit(4, 4);  // a lone character does not move it
    fx.run_end();
    EXPECT_EQ(4, fx.state().word_end_cell);
    EXPECT_EQ("A BCD E", fx.take());
  }
}

TEST(EmitWord, RunEndFlushesOnlyUnderDuality) {
  matrix_fixture fx("P");
  fx.state().lone_cell = 0;
  fx.run_end();
  EXPECT_EQ("", fx.take());
}

}  // namespace
