// SPDX-License-Identifier: MIT
// Tests of the best-path search: longest_word_at, the order in which
// candidates are taken and skipped, the score (tf values, word lengths,
// the number of pieces, pair factors) and the replay of the winner. The
// run's tables are filled by hand (tests/segment/matrix_fixture.h): one
// letter is one cell, every cell has tf 1 unless a test says otherwise.
#include "segment/best_path.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/segment/matrix_fixture.h"

namespace {

using tavu::attr_pair_rule;
using tavu::ENTRY_HAS_LONGER;
using tavu::WORD_PREFIX_RULE;
using tavu::WORD_SCORED;
using tavu_test::matrix_fixture;

// A pair rule: attribute patterns as written (one or two characters),
// lengths in cells minus one (255: any).
attr_pair_rule pair_rule(const char* left, const char* right, int factor,
                         int left_cells = 255, int right_cells = 255) {
  attr_pair_rule r{};
  r.left_attr[0] = left[0];
  r.left_attr[1] = left[0] != '\0' ? left[1] : '\0';
  r.right_attr[0] = right[0];
  r.right_attr[1] = right[0] != '\0' ? right[1] : '\0';
  r.left_cells = static_cast<uint8_t>(left_cells);
  r.right_cells = static_cast<uint8_t>(right_cells);
  r.factor = static_cast<int16_t>(factor);
  return r;
}

TEST(LongestWordAt, TakesTheLongestWordUpToTheBound) {
  matrix_fixture fx("ABCDEF");
  fx.word(0, 1);
  fx.word(0, 2);
  fx.word(0, 4);
  fx.word(3, 4);
  struct Case {
    int i, bound, want;
  };
  // Cell 1 is covered by a word but starts none.
  const Case cases[] = {
      {0, 5, 4}, {0, 4, 4}, {0, 3, 2}, {0, 2, 2}, {0, 1, 1},
      {0, 0, 0}, {3, 5, 4}, {3, 3, 3}, {1, 5, 1}, {5, 5, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.i << " up to " << c.bound);
    EXPECT_EQ(c.want, fx.longest(c.i, c.bound));
  }
}

TEST(LongestWordAt, StopsAtTheFirstWordWithoutLongerMark) {
  matrix_fixture fx("ABCD");
  fx.word(0, 1);
  fx.word(0, 3);
  fx.finish();
  // As a two-cell suffix rule leaves it: the row's words all say longer,
  // and the walk settles for the last word up to the bound.
  fx.at(0, 3)->flags |= ENTRY_HAS_LONGER;
  EXPECT_EQ(3, fx.longest(0, 3));
  // A word without the mark ends the walk even when a longer one follows.
  fx.at(0, 1)->flags &= ~ENTRY_HAS_LONGER;
  EXPECT_EQ(1, fx.longest(0, 3));
}

// Cells P Q R S with the words PQ, PQR, QRS and RS. The candidates come in
// this order, each completed greedily:
//   PQR, S   16 * tf(PQR) * tf(S) / 2^5
//   PQ, RS    1 * tf(PQ) * tf(RS) / 1^5
//   P, QRS   16 * tf(QRS) * tf(P) / 2^5
struct WorkedCase {
  float pq, pqr, qrs, rs;
  const char* want;
};
const WorkedCase kWorkedCases[] = {
    {1, 4, 1, 1, "PQR S"},  // 2 against 1 and 0.5
    {3, 1, 1, 1, "PQ RS"},  // 3
    {1, 1, 8, 1, "P QRS"},  // 4
    // Equal scores: the path found first stays.
    {1, 2, 2, 1, "PQR S"},     // 1, 1, 1
    {1, 1, 2, 1, "PQ RS"},     // 0.5, 1, 1
    {0.5f, 1, 1, 2, "PQ RS"},  // 0.5, 1, 0.5
};

TEST(ChooseBestPath, WorkedExampleScoresThreeCandidatesInOrder) {
  for (const WorkedCase& c : kWorkedCases) {
    SCOPED_TRACE(c.want);
    matrix_fixture fx("PQRS");
    fx.word(0, 1, c.pq);
    fx.word(0, 2, c.pqr);
    fx.word(1, 3, c.qrs);
    fx.word(2, 3, c.rs);
    fx.choose(0, 3);
    EXPECT_EQ(c.want, fx.take());
    // Every word took part in a scored path, RS as a filler only.
    for (auto w : {fx.at(0, 1), fx.at(0, 2), fx.at(1, 3), fx.at(2, 3)}) {
      EXPECT_TRUE(w->flags & WORD_SCORED);
    }
  }
}

// Stretches up to the longest a run has, where the powers of the counts
// are large: cells 0 to 2c+1 with the words A = (0, 2c) and the halves
// (0, c), (c+1, 2c+1). A and the single cell after it score
// (2c)^4 * tf(A) / 2^5, the halves c^4 * c^4: with tf(A) = 2c^4 the two are
// equal to the bit, so the path found first (A's) stays, and one step of
// tf(A) down, the smallest change a dictionary can make, gives the halves.
TEST(ChooseBestPath, LongStretchesAreScoredExactly) {
  for (int c : {1, 2, 5, 10, 31, 45, 63}) {
    const int cells = 2 * c + 2;
    ASSERT_LE(cells, tavu::RUN_MAX_CELLS);
    const double c4 = std::pow(static_cast<double>(c), 4.0);
    const float tie = static_cast<float>(2.0 * c4);
    ASSERT_EQ(2.0 * c4, static_cast<double>(tie)) << "a tf a file can hold";
    const std::string letters = std::string(static_cast<size_t>(cells), 'a');
    const std::string a_path =
        std::string(static_cast<size_t>(2 * c + 1), 'a') + " a";
    const std::string halves = std::string(static_cast<size_t>(c + 1), 'a') +
                               " " +
                               std::string(static_cast<size_t>(c + 1), 'a');
    struct {
      float tf;
      const std::string& want;
    } const cases[] = {
        {tie, a_path},
        {std::nextafter(tie, 1e30f), a_path},
        {std::nextafter(tie, 0.0f), halves},
    };
    for (const auto& k : cases) {
      SCOPED_TRACE(testing::Message() << "c " << c << ", tf(A) " << k.tf);
      matrix_fixture fx(letters);
      fx.word(0, 2 * c, k.tf);
      fx.word(0, c);
      fx.word(c + 1, 2 * c + 1);
      fx.choose(0, cells - 1);
      EXPECT_EQ(k.want, fx.take());
    }
  }
}

TEST(ChooseBestPath, SingleCellTfCountsInEveryPath) {
  // With tf(S) = 0.25 the path PQR, S falls to 0.5 below PQ, RS (1).
  matrix_fixture fx("PQRS");
  fx.word(0, 1);
  fx.word(0, 2, 4.0f);
  fx.word(1, 3);
  fx.word(2, 3);
  fx.own(3).tf = 0.25f;
  fx.choose(0, 3);
  EXPECT_EQ("PQ RS", fx.take());
}

TEST(ChooseBestPath, OneWordOverTheStretchIsNotScored) {
  matrix_fixture fx("PQR");
  fx.word(0, 1);
  fx.word(0, 2);
  fx.word(1, 2);
  fx.choose(0, 2);
  EXPECT_EQ("PQR", fx.take());
  EXPECT_FALSE(fx.at(0, 2)->flags & WORD_SCORED);
  EXPECT_FALSE(fx.at(0, 1)->flags & WORD_SCORED);
  EXPECT_FALSE(fx.at(1, 2)->flags & WORD_SCORED);
}

TEST(ChooseBestPath, NameInsideThePreviousCandidateIsSkipped) {
  // P Q R S with PQ and PQR. PQ comes up inside PQR (bound Q); as a
  // candidate its path PQ, R, S would win: 1000 / 4^5 against 16 / 2^5.
  struct Case {
    const char* pq_attr;
    const char* want;
  };
  const Case cases[] = {{"nr", "PQR S"}, {"n", "PQ R S"}, {"rn", "PQ R S"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pq_attr);
    matrix_fixture fx("PQRS");
    fx.word(0, 1, 1000.0f, c.pq_attr);
    fx.word(0, 2);
    fx.choose(0, 3);
    EXPECT_EQ(c.want, fx.take());
  }
}

TEST(ChooseBestPath, NameReachingPastThePreviousCandidateIsScored) {
  // P Q R with PQ and QR ("nr"): QR ends after PQ, so it is a candidate.
  matrix_fixture fx("PQR");
  fx.word(0, 1);
  fx.word(1, 2, 4.0f, "nr");
  fx.choose(0, 2);
  EXPECT_EQ("P QR", fx.take());
}

TEST(ChooseBestPath, WordOfAnEarlierPathIsNoLaterCandidate) {
  // A B C D E F with AB, ABC, CD, DE, EF. The candidates ABC (path ABC DE
  // F) and AB (path AB CD EF) mark CD, DE and EF; the search then moves
  // past AB's end, so none of them is a candidate again. As one, EF would
  // win with the path ABC D EF: 16 * 10 / 3^5 against 10 / 2^5.
  matrix_fixture fx("ABCDEF");
  fx.word(0, 1);
  fx.word(0, 2);
  fx.word(2, 3);
  fx.word(3, 4);
  fx.word(4, 5, 10.0f);
  fx.choose(0, 5);
  EXPECT_EQ("AB CD EF", fx.take());
}

TEST(ChooseBestPath, PrefixRuleWordIsACandidateOnlyAtTheFirstCell) {
  struct Case {
    unsigned char qrs_flags;
    const char* want;
  };
  // P Q R S with PQ and QRS (tf 100). Candidate QRS: P, QRS scores 50;
  // PQ's path PQ, R, S scores 1 / 4^5.
  const Case cases[] = {{0, "P QRS"}, {WORD_PREFIX_RULE, "PQ R S"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    matrix_fixture fx("PQRS");
    fx.word(0, 1);
    fx.word(1, 3, 100.0f, "x", c.qrs_flags);
    fx.choose(0, 3);
    EXPECT_EQ(c.want, fx.take());
  }
}

TEST(ChooseBestPath, PrefixRuleWordServesAsFillerAndFirstCandidate) {
  {
    // RS is made by a prefix rule: no candidate of its own, but the filler
    // that makes PQ, RS (100) beat PQR, S (0.5).
    matrix_fixture fx("PQRS");
    fx.word(0, 1);
    fx.word(0, 2);
    fx.word(2, 3, 100.0f, "x", WORD_PREFIX_RULE);
    fx.choose(0, 3);
    EXPECT_EQ("PQ RS", fx.take());
  }
  {
    // At the stretch's first cell it is a candidate like any other.
    matrix_fixture fx("PQR");
    fx.word(0, 1, 100.0f, "x", WORD_PREFIX_RULE);
    fx.word(1, 2);
    fx.choose(0, 2);
    EXPECT_EQ("PQ R", fx.take());
  }
}

TEST(ChooseBestPath, StretchThatScoresNothingKeepsTheFirstPath) {
  struct Case {
    float pq, pqr, qrs, rs, cells;
    const char* want;
  };
  const Case cases[] = {
      {0, 0, 0, 0, 0, "PQR S"},  // every path scores 0
      {0, 0, 0, 0, 1, "PQR S"},
      {-1, -1, -1, 1, 1, "PQR S"},  // every path scores below 0
      // A later path that scores above 0 still wins over the first one.
      {1, 0, 0, 1, 1, "PQ RS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    matrix_fixture fx("PQRS");
    fx.word(0, 1, c.pq);
    fx.word(0, 2, c.pqr);
    fx.word(1, 3, c.qrs);
    fx.word(2, 3, c.rs);
    for (int y = 0; y < 4; ++y) fx.own(y).tf = c.cells;
    fx.choose(0, 3);
    EXPECT_EQ(c.want, fx.take());
  }
}

struct FactorCase {
  const char* name;
  std::vector<attr_pair_rule> rules;
  const char* p_attr;    // cell P
  const char* pqr_attr;  // word PQR
  float pq_tf, pqr_tf, qrs_tf;
  const char* want;
};

TEST(ChooseBestPath, PairFactorsWeighNeighbouringWords) {
  // The worked stretch again; S, Q, R, PQ, RS and QRS have the attribute x.
  const FactorCase cases[] = {
      // Right of the candidate every pair is weighed, even after an empty
      // attribute: PQR, S gets 8 (4 against 2 and 0.5).
      {"right part", {pair_rule("*", "*", 8)}, "", "", 0.25f, 1, 1, "PQR S"},
      // Left of the candidate a word with an empty attribute weighs
      // nothing: P, QRS keeps 1.5 (below PQ, RS at 2) instead of 12.
      {"left part",
       {pair_rule("*", "*", 8)},
       "",
       "x",
       0.25f,
       0.25f,
       3,
       "PQ RS"},
      // Lengths: PQR spans three cells (length byte 2), S one (0).
      {"left length",
       {pair_rule("a", "x", 8, 2, 0)},
       "x",
       "a",
       1,
       1,
       1,
       "PQR S"},
      {"left length off",
       {pair_rule("a", "x", 8, 1, 0)},
       "x",
       "a",
       1,
       1,
       1,
       "PQ RS"},
      // At the candidate: P (0) then QRS (2).
      {"candidate", {pair_rule("p", "x", 8, 0, 2)}, "p", "x", 1, 1, 1, "P QRS"},
  };
  for (const FactorCase& c : cases) {
    SCOPED_TRACE(c.name);
    matrix_fixture fx("PQRS");
    for (int y = 0; y < 4; ++y) fx.own(y).attr[0] = 'x';
    fx.own(0).attr[0] = c.p_attr[0];
    fx.word(0, 1, c.pq_tf);
    fx.word(0, 2, c.pqr_tf, c.pqr_attr);
    fx.word(1, 3, c.qrs_tf);
    fx.word(2, 3);
    fx.use_pair_rules(c.rules);
    fx.choose(0, 3);
    EXPECT_EQ(c.want, fx.take());
  }
}

TEST(ChooseBestPath, PairFactorsInTheLeftPart) {
  // P Q R S T U with PQ, QR, RS and STU. P, QR, STU comes before PQ, R,
  // STU and both score 16 / 3^5; the factor 2 between PQ (p) and R (r)
  // decides for the later one.
  for (bool with_rule : {false, true}) {
    SCOPED_TRACE(with_rule);
    matrix_fixture fx("PQRSTU");
    fx.word(0, 1, 1.0f, "p");
    fx.word(1, 2);
    fx.word(2, 3);
    fx.word(3, 5);
    fx.own(2).attr[0] = 'r';
    if (with_rule) fx.use_pair_rules({pair_rule("p", "r", 2)});
    fx.choose(0, 5);
    EXPECT_EQ(with_rule ? "PQ R STU" : "P QR STU", fx.take());
  }
}

TEST(ChooseBestPath, ScoresAreComparedInDoublePrecision) {
  // PQR, S scores 16 * 2 * 1 / 2^5 = 1. PQ, RS scores (1 + 2^-23) *
  // (1 - 2^-24), just above 1 as a double but exactly 1 as a float, where
  // the earlier path would stay.
  matrix_fixture fx("PQRS");
  fx.word(0, 1, 1.0f + 0x1p-23f);
  fx.word(0, 2, 2.0f);
  fx.word(2, 3, 1.0f - 0x1p-24f);
  fx.choose(0, 3);
  EXPECT_EQ("PQ RS", fx.take());
}

TEST(ChooseBestPath, ReplayGoesThroughWordEmission) {
  // The winner's words are emitted like any piece: split and paired.
  matrix_fixture fx("PQRST", MODE_DUALITY | SPLIT_SHORT);
  fx.word(0, 1);
  fx.word(1, 3, 9.0f);
  fx.word(1, 2);
  fx.choose(0, 3);
  fx.emit(4, 4);
  fx.run_end();
  EXPECT_EQ("P QRS QR T", fx.take());
}

}  // namespace
