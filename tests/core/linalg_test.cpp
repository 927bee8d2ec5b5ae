/*
 * Tests dense linear algebra, lagged regression and the order-selection operations built on them.
 * Small matrices are compared with results worked by hand, and seeded random ones with an
 * independent algorithm or a known construction. Lag designs are then written out as plain
 * matrices and must give the same bits as the streamed computation. The last part runs the
 * regression operations under contexts that count polls, stop at a chosen poll or allow little
 * memory. Exact equality is used where the arithmetic or its order is fixed, and a tolerance
 * elsewhere.
 */
#include "linalg.h"

#include "criteria.h"
#include "eacf.h"
#include "hannan_rissanen.h"
#include "integration.h"
#include "threshold.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <string>
#include <cmath>
#include <cstddef>
#include <limits>
#include <random>
#include <utility>
#include <vector>

#include "interrupt_cases.h"

namespace quindle {
namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Builds a square matrix: the number of rows also bounds the column loop, so each row must hold at
// least that many values.
Matrix from_rows(const std::vector<std::vector<double>>& rows) {
  Matrix m(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    for (std::size_t j = 0; j < rows.size(); ++j) m(i, j) = rows[i][j];
  }
  return m;
}

// Symmetric positive definite B B' + n I with B uniform on (-1, 1).
Matrix random_spd(std::size_t n, std::mt19937_64& rng) {
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<double> b(n * n);
  // The generator is passed by reference and moves on, so the matrix for one n depends on the
  // draws made for smaller n.
  for (double& v : b) v = u(rng);
  Matrix a(n);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j) {
      double s = 0.0;
      for (std::size_t k = 0; k < n; ++k) s += b[i * n + k] * b[j * n + k];
      // B B' has no negative eigenvalue and a trace below n^2, so adding n to the diagonal puts
      // the eigenvalues between n and n^2 + n. The condition number stays below n + 1, at most 13
      // for n = 12, which is what makes tolerances near 1e-12 reasonable.
      a(i, j) = s + (i == j ? static_cast<double>(n) : 0.0);
    }
  }
  return a;
}

// Inverse by Gauss-Jordan elimination with partial pivoting, independent of
// the Cholesky code.
std::vector<std::vector<double>> gauss_jordan_inverse(const Matrix& a) {
  const std::size_t n = a.n();
  // The working array is A with the identity to its right. Row operations that turn the left half
  // into the identity turn the right half into the inverse.
  std::vector<std::vector<double>> m(n, std::vector<double>(2 * n, 0.0));
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j) m[i][j] = a(i, j);
    m[i][n + i] = 1.0;
  }
  for (std::size_t c = 0; c < n; ++c) {
    std::size_t piv = c;
    for (std::size_t r = c + 1; r < n; ++r) {
      // Takes the largest entry at or below the diagonal, which avoids dividing by a small pivot.
      // On a tie the earlier row stays.
      if (std::fabs(m[r][c]) > std::fabs(m[piv][c])) piv = r;
    }
    std::swap(m[c], m[piv]);
    // The pivot is copied first because the loop that follows overwrites m[c][c] with 1 and would
    // then divide the rest of the row by 1.
    const double d = m[c][c];
    for (double& v : m[c]) v /= d;
    // Column c is cleared above the diagonal as well as below, so no back substitution is needed
    // afterwards.
    for (std::size_t r = 0; r < n; ++r) {
      if (r == c) continue;
      // Held in a local for the same reason as the pivot: the step j = c sets this entry to 0
      // while later columns still need the factor.
      const double f = m[r][c];
      for (std::size_t j = 0; j < 2 * n; ++j) m[r][j] -= f * m[c][j];
    }
  }
  std::vector<std::vector<double>> inv(n, std::vector<double>(n));
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j) inv[i][j] = m[i][n + j];
  }
  return inv;
}

// Dense rows x cols product, row-major.
std::vector<double> matmul(const std::vector<double>& a, const std::vector<double>& b,
                           std::size_t rows, std::size_t inner, std::size_t cols) {
  std::vector<double> c(rows * cols, 0.0);
  for (std::size_t i = 0; i < rows; ++i) {
    for (std::size_t j = 0; j < cols; ++j) {
      double s = 0.0;
      // a has inner columns and b has cols, hence the two different strides.
      for (std::size_t k = 0; k < inner; ++k) s += a[i * inner + k] * b[k * cols + j];
      c[i * cols + j] = s;
    }
  }
  return c;
}

// Householder reflection I - 2 v v' / (v'v) of a random v: a random orthogonal matrix.
std::vector<double> random_orthogonal(std::size_t n, std::mt19937_64& rng) {
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<double> v(n);
  double vv = 0.0;
  for (double& x : v) {
    x = u(rng);
    // The squared length has to be complete before the matrix is formed, since each entry divides
    // by it.
    vv += x * x;
  }
  std::vector<double> h(n * n);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j)
      h[i * n + j] = (i == j ? 1.0 : 0.0) - 2.0 * v[i] * v[j] / vv;
  }
  // The result is symmetric and its own inverse, so multiplying by it leaves singular values
  // unchanged up to rounding.
  return h;
}

// The tolerance is a fraction of the expected value. With an expected 0 it shrinks to 0, so values
// that should vanish are compared against another scale instead.
void expect_rel_near(double actual, double expected, double rel) {
  EXPECT_NEAR(actual, expected, rel * std::fabs(expected)) << "expected " << expected;
}

// ---------------------------------------------------------------------------
// Matrix

TEST(Matrix, StartsAtZeroAndIsRowMajor) {
  Matrix m(3);
  for (double v : m.data()) EXPECT_EQ(v, 0.0);
  m(1, 2) = 5.0;
  EXPECT_EQ(m.data()[1 * 3 + 2], 5.0);
  EXPECT_EQ(Matrix().n(), 0u);
}

TEST(Matrix, IndexOutsideThrowsEvenWhenTheFlatIndexWouldFit) {
  Matrix m(2);
  const Matrix& c = m;
  EXPECT_THROW(m(2, 0), InvariantViolation);
  EXPECT_THROW(c(0, 2), InvariantViolation);  // flat index 2 < 4
  // (2^63) * 2 + 0 wraps to 0 in 64-bit arithmetic.
  const std::size_t wrap = (std::numeric_limits<std::size_t>::max() / 2) + 1;
  // An index check made on the product i * n + j would accept this one, so row and column have to
  // be compared with their own bounds.
  EXPECT_THROW(m(wrap, 0), InvariantViolation);
  EXPECT_THROW(c(0, wrap), InvariantViolation);
  EXPECT_THROW(Matrix()(0, 0), InvariantViolation);
  EXPECT_THROW(Matrix(std::size_t{1} << 32), InvariantViolation);  // n*n wraps to 0
}

TEST(Matrix, RectangularShapeAndRowPointers) {
  Matrix m(2, 3);
  EXPECT_EQ(m.rows(), 2u);
  EXPECT_EQ(m.cols(), 3u);
  EXPECT_EQ(m.data().size(), 6u);
  // A single dimension has no meaning for a 2 x 3 matrix, so asking for it is refused rather than
  // answered with one of the two.
  EXPECT_THROW(m.n(), InvariantViolation);
  m(1, 0) = 4.0;
  // Row 1 begins after the three entries of row 0.
  EXPECT_EQ(m.row(1), m.data().data() + 3);
  EXPECT_EQ(m.row(1)[0], 4.0);
  EXPECT_THROW(m(0, 3), InvariantViolation);
  EXPECT_THROW(m(2, 0), InvariantViolation);
  EXPECT_THROW(m.row(2), InvariantViolation);
}

// ---------------------------------------------------------------------------
// cholesky

TEST(Cholesky, SmallExactFactors) {
  // A 1 x 1 matrix reduces to a square root: sqrt(4) = 2.
  Result<Matrix> one = cholesky(from_rows({{4.0}}));
  ASSERT_TRUE(one.ok());
  EXPECT_EQ(one.value()(0, 0), 2.0);

  // [[4,2,2],[2,5,3],[2,3,6]] = L L' with L = [[2,0,0],[1,2,0],[1,1,2]] exactly.
  Result<Matrix> r = cholesky(from_rows({{4, 2, 2}, {2, 5, 3}, {2, 3, 6}}));
  ASSERT_TRUE(r.ok());
  const std::vector<double> expected = {2, 0, 0, 1, 2, 0, 1, 1, 2};
  EXPECT_EQ(r.value().data(), expected);

  // An empty matrix is not an error: there is no pivot that could fail, and the factor is empty
  // too.
  Result<Matrix> empty = cholesky(Matrix(0));
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(empty.value().n(), 0u);
}

TEST(Cholesky, ReadsOnlyTheLowerTriangle) {
  // The entries above the diagonal are deliberately unusable and not symmetric. Reading any of
  // them would spoil the factor, which must equal the one for the full symmetric matrix.
  Result<Matrix> r = cholesky(from_rows({{4, kNaN, -1e300}, {2, 5, kInf}, {2, 3, 6}}));
  ASSERT_TRUE(r.ok());
  const std::vector<double> expected = {2, 0, 0, 1, 2, 0, 1, 1, 2};
  EXPECT_EQ(r.value().data(), expected);
}

TEST(Cholesky, FailsUnlessEveryPivotIsFiniteAndPositive) {
  const std::vector<std::vector<std::vector<double>>> cases = {
      {{0.0}},
      {{-0.0}},
      {{-1.0}},
      {{kNaN}},
      {{kInf}},
      {{1, 0}, {kNaN, 1}},    // NaN below the diagonal
      {{1, 0}, {kInf, 1}},    // infinite off-diagonal drives the pivot to -inf
      {{1, 2}, {2, 1}},       // indefinite: second pivot 1 - 4
      {{1, 1}, {1, 1}},       // semidefinite: second pivot exactly 0
      {{1e-300, 0}, {0, 0}},  // a zero pivot after a tiny positive one
  };
  for (std::size_t c = 0; c < cases.size(); ++c) {
    // Every failure gives the same Singular error, whether the pivot is zero, negative or not
    // finite. A check of the form pivot <= 0 would miss both NaN and +inf.
    Result<Matrix> r = cholesky(from_rows(cases[c]));
    ASSERT_FALSE(r.ok()) << "case " << c;
    EXPECT_EQ(r.error().kind(), CoreError::Kind::Singular) << "case " << c;
    EXPECT_EQ(r.error().message(), "sample covariance matrix is singular");
  }
}

TEST(Cholesky, ReconstructsRandomSpdMatrices) {
  std::mt19937_64 rng(20240611);
  for (std::size_t n = 1; n <= 12; ++n) {
    const Matrix a = random_spd(n, rng);
    Result<Matrix> r = cholesky(a);
    ASSERT_TRUE(r.ok()) << "n = " << n;
    const Matrix& l = r.value();
    double amax = 0.0, err = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
      // Positive diagonal entries make the factor unique; without this rule a column of L could
      // change sign and still reproduce A.
      EXPECT_GT(l(i, i), 0.0);
      for (std::size_t j = 0; j < n; ++j) {
        if (j > i) {
          EXPECT_EQ(l(i, j), 0.0);
        }
        double s = 0.0;
        // The sum may run over the full row because the entries of L above the diagonal are
        // required to be exactly 0.
        for (std::size_t k = 0; k < n; ++k) s += l(i, k) * l(j, k);
        amax = std::max(amax, std::fabs(a(i, j)));
        err = std::max(err, std::fabs(s - a(i, j)));
      }
    }
    // The largest error is judged against the largest entry of A, as rounding in the factor scales
    // with the matrix and not with the single entry.
    EXPECT_LE(err, 1e-12 * amax) << "n = " << n;
  }
}

// ---------------------------------------------------------------------------
// cholesky_solve and cholesky_inverse_diagonal

TEST(CholeskySolve, SolvesTheLeadingBlock) {
  // The factor of a leading block is the leading block of the factor, so one factorisation serves
  // several sizes. The 2 x 2 solve is given a third right-hand value, 999, which must have no
  // influence.
  const Matrix l = cholesky(from_rows({{4, 2, 2}, {2, 5, 3}, {2, 3, 6}})).value();
  // Leading 2x2 block [[4,2],[2,5]] x = (4,7): x = (3/8, 5/4), exact in binary.
  EXPECT_EQ(cholesky_solve(l, 2, {4.0, 7.0, 999.0}), (std::vector<double>{0.375, 1.25}));
  // Full system with A x = (8, 10, 11) at x = (1, 1, 1).
  EXPECT_EQ(cholesky_solve(l, 3, {8.0, 10.0, 11.0}), (std::vector<double>{1.0, 1.0, 1.0}));
  // Size 0 is allowed and returns an empty solution.
  EXPECT_TRUE(cholesky_solve(l, 0, {}).empty());
}

TEST(CholeskySolve, PreconditionsAreInvariants) {
  const Matrix l = cholesky(from_rows({{4, 2}, {2, 5}})).value();
  // The first call asks for a block larger than the factor, the second gives fewer right-hand
  // values than the block needs. Both are caller errors and throw instead of returning a Result.
  EXPECT_THROW(cholesky_solve(l, 3, {1.0, 2.0, 3.0}), InvariantViolation);
  EXPECT_THROW(cholesky_solve(l, 2, {1.0}), InvariantViolation);
}

TEST(CholeskySolve, RandomSystemsSolveToResidualLevel) {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (std::size_t n = 1; n <= 12; ++n) {
    const Matrix a = random_spd(n, rng);
    const Matrix l = cholesky(a).value();
    std::vector<double> x(n);
    for (double& v : x) v = u(rng);
    // The right-hand side is computed from a known x, so the solution can be compared directly
    // instead of through a residual.
    std::vector<double> b(n, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t j = 0; j < n; ++j) b[i] += a(i, j) * x[j];
    }
    const std::vector<double> got = cholesky_solve(l, n, b);
    ASSERT_EQ(got.size(), n);
    // An absolute bound is enough here: the entries of x lie in (-1, 1) and the matrix is well
    // conditioned.
    for (std::size_t i = 0; i < n; ++i) EXPECT_NEAR(got[i], x[i], 1e-12) << "n = " << n;
  }
}

TEST(CholeskyInverseDiagonal, MatchesAnIndependentInverse) {
  std::mt19937_64 rng(99);
  for (std::size_t n = 1; n <= 12; ++n) {
    const Matrix a = random_spd(n, rng);
    // This route goes through the triangular factor and the next through row elimination, so a
    // shared mistake is unlikely to hide in both.
    const std::vector<double> d = cholesky_inverse_diagonal(cholesky(a).value());
    const std::vector<std::vector<double>> inv = gauss_jordan_inverse(a);
    ASSERT_EQ(d.size(), n);
    for (std::size_t i = 0; i < n; ++i) expect_rel_near(d[i], inv[i][i], 1e-12);
  }
  // diag(4, 0.25): inverse diagonal (0.25, 4) exactly.
  const Matrix l = cholesky(from_rows({{4, 0}, {0, 0.25}})).value();
  // L is diag(2, 0.5), and the squared reciprocals of its diagonal are 1/4 and 4.
  EXPECT_EQ(cholesky_inverse_diagonal(l), (std::vector<double>{0.25, 4.0}));
}

// ---------------------------------------------------------------------------
// least_squares

TEST(LeastSquares, TooFewRows) {
  const std::vector<double> x = {1, 2, 3, 4};
  // The residual variance divides by rows - columns, so at least one row more than columns is
  // required: 2 columns need 3 rows.
  Result<LeastSquaresFit> r = least_squares(x, 2, 2, {1.0, 2.0});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), CoreError::too_short(2, 3));
  EXPECT_EQ(r.error().message(), "series of length 2 is too short (need at least 3)");
  // The length test comes before anything looks at the data.
  Result<LeastSquaresFit> r2 = least_squares({kNaN, kNaN, kNaN}, 1, 3, {kNaN});
  ASSERT_FALSE(r2.ok());
  EXPECT_EQ(r2.error(), CoreError::too_short(1, 4));
  // The rule holds with no columns at all: 0 + 1 rows are still needed.
  EXPECT_EQ(least_squares({}, 0, 0, {}).error(), CoreError::too_short(0, 1));
}

TEST(LeastSquares, SizeMismatchIsAnInvariantViolation) {
  // Three rows of two columns need 6 design values and 3 responses. The first call is one design
  // value short, the second one response short.
  EXPECT_THROW(least_squares({1, 2, 3, 4, 5}, 3, 2, {1.0, 2.0, 3.0}), InvariantViolation);
  EXPECT_THROW(least_squares({1, 2, 3, 4, 5, 6}, 3, 2, {1.0, 2.0}), InvariantViolation);
}

TEST(LeastSquares, IdenticalColumnsAreSingular) {
  // Column (1, 2, 2) twice: X'X = [[9, 9], [9, 9]], second pivot 9 - 3*3 = 0.
  Result<LeastSquaresFit> r = least_squares({1, 1, 2, 2, 2, 2}, 3, 2, {1.0, 2.0, 3.0});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "sample covariance matrix is singular");
}

TEST(LeastSquares, ExactFitRecoversTheCoefficients) {
  const std::vector<double> beta = {1.5, -2.0, 0.25};
  const std::vector<double> x = {1, 0, 3, 1, 1, -1, 1, 2, 4, 1, 3, 0, 1, 4, 7, 1, 5, -2};
  std::vector<double> y(6, 0.0);
  for (std::size_t i = 0; i < 6; ++i) {
    // y lies exactly in the column space, so the true residuals are 0 and whatever is left is
    // rounding.
    for (std::size_t a = 0; a < 3; ++a) y[i] += x[i * 3 + a] * beta[a];  // exact in binary
  }
  Result<LeastSquaresFit> r = least_squares(x, 6, 3, y);
  ASSERT_TRUE(r.ok());
  for (std::size_t a = 0; a < 3; ++a) expect_rel_near(r.value().coefficients[a], beta[a], 1e-12);
  // Residuals are rounding errors of size eps * |y| ~ 1e-15.
  EXPECT_GE(r.value().sigma2, 0.0);
  // Squared residuals of that size are near 1e-30, so the bound leaves several orders of magnitude
  // to spare.
  EXPECT_LT(r.value().sigma2, 1e-26);
}

TEST(LeastSquares, OneResidualDegreeOfFreedom) {
  // Line through (0,1), (1,2), (2,4): intercept 5/6, slope 3/2, RSS = 1/6,
  // n - p = 1, se(slope) = sqrt(RSS / Sxx) with Sxx = 2,
  // se(intercept) = sqrt(RSS (1/n + xbar^2 / Sxx)) = sqrt(5) / 6.
  Result<LeastSquaresFit> r = least_squares({1, 0, 1, 1, 1, 2}, 3, 2, {1.0, 2.0, 4.0});
  ASSERT_TRUE(r.ok());
  const LeastSquaresFit& f = r.value();
  ASSERT_EQ(f.coefficients.size(), 2u);
  ASSERT_EQ(f.std_errors.size(), 2u);
  expect_rel_near(f.coefficients[0], 5.0 / 6.0, 1e-12);
  expect_rel_near(f.coefficients[1], 1.5, 1e-12);
  expect_rel_near(f.sigma2, 1.0 / 6.0, 1e-12);
  // RSS * (1/3 + 1/2) = 1/6 * 5/6 = 5/36, whose root is sqrt(5) / 6. The slope has (1/6) / 2 =
  // 1/12 under its root.
  expect_rel_near(f.std_errors[0], std::sqrt(5.0) / 6.0, 1e-12);
  expect_rel_near(f.std_errors[1], std::sqrt(1.0 / 12.0), 1e-12);
}

TEST(LeastSquares, AgreesWithStatsLm) {
  // R: t <- 1:10; z <- c(3,1,4,1,5,9,2,6,5,3); summary(lm(y ~ t + z)).
  const std::vector<double> z = {3, 1, 4, 1, 5, 9, 2, 6, 5, 3};
  const std::vector<double> y = {2.3, 1.9, 4.1, 3.7, 5.6, 5.2, 7.9, 6.8, 9.4, 8.7};
  std::vector<double> x;
  // Rows are appended as intercept, trend and z, which fixes the order in which the coefficients
  // are compared.
  for (std::size_t i = 0; i < 10; ++i) {
    x.push_back(1.0);
    x.push_back(static_cast<double>(i + 1));
    x.push_back(z[i]);
  }
  Result<LeastSquaresFit> r = least_squares(x, 10, 3, y);
  ASSERT_TRUE(r.ok());
  const LeastSquaresFit& f = r.value();
  const double coef[] = {1.1297091722595047, 0.83398210290827779, -0.040156599552572704};
  const double se[] = {0.67175601228594284, 0.10261803352410273, 0.12579532168313085};
  for (std::size_t a = 0; a < 3; ++a) {
    expect_rel_near(f.coefficients[a], coef[a], 1e-12);
    expect_rel_near(f.std_errors[a], se[a], 1e-12);
  }
  expect_rel_near(f.sigma2, 0.77165835730265253, 1e-12);
}

TEST(LeastSquares, NoRegressorsGivesTheMeanSquare) {
  Result<LeastSquaresFit> r = least_squares({}, 3, 0, {1.0, 2.0, 2.0});
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r.value().coefficients.empty());
  EXPECT_TRUE(r.value().std_errors.empty());
  // With nothing to subtract, the residuals are the responses: (1 + 4 + 4) / (3 - 0) = 3.
  EXPECT_EQ(r.value().sigma2, 3.0);
}

// ---------------------------------------------------------------------------
// singular_values

// singular_values of the rows x cols matrix with the given values, row by row.
std::vector<double> svals(const std::vector<double>& a, std::size_t rows, std::size_t cols) {
  Matrix m(rows, cols);
  EXPECT_EQ(a.size(), m.data().size());
  // A plain copy suffices because the matrix stores its entries row by row, like the input.
  std::copy(a.begin(), a.end(), m.data().begin());
  return singular_values(m).value();
}

TEST(SingularValues, SmallKnownMatrices) {
  // diag(3, 4): the columns are already orthogonal.
  EXPECT_EQ(svals({3, 0, 0, 4}, 2, 2), (std::vector<double>{4.0, 3.0}));
  // A single column: its Euclidean norm.
  EXPECT_EQ(svals({3, 4}, 2, 1), (std::vector<double>{5.0}));
  // Singular values are not negative, so the sign of a 1 x 1 matrix is dropped.
  EXPECT_EQ(svals({-7}, 1, 1), (std::vector<double>{7.0}));
  EXPECT_TRUE(svals({}, 4, 0).empty());
}

TEST(SingularValues, SingleColumnIsTheNorm) {
  std::mt19937_64 rng(3);
  std::uniform_real_distribution<double> u(-10.0, 10.0);
  std::vector<double> c(17);
  double ss = 0.0;
  for (double& v : c) {
    v = u(rng);
    // The squares are added in row order. The comparison is exact, so another order of summation,
    // or scaling the column first, could change the last bit.
    ss += v * v;
  }
  EXPECT_EQ(svals(c, 17, 1), (std::vector<double>{std::sqrt(ss)}));
}

TEST(SingularValues, TwoByTwoClosedForms) {
  // [[1,1],[0,1]]: the golden ratio and its reciprocal.
  const double phi = (1.0 + std::sqrt(5.0)) / 2.0;
  // A'A = [[1,1],[1,2]] has trace 3 and determinant 1, so its eigenvalues are (3 +- sqrt(5)) / 2,
  // the squares of the two expected values.
  std::vector<double> s = svals({1, 1, 0, 1}, 2, 2);
  ASSERT_EQ(s.size(), 2u);
  expect_rel_near(s[0], phi, 1e-12);
  expect_rel_near(s[1], 1.0 / phi, 1e-12);

  // [[a,b],[c,d]]: s1^2 + s2^2 = a^2+b^2+c^2+d^2 = S, s1 s2 = |ad - bc|.
  // [[5,-3],[0,4]] has equal column norms and a negative inner product (zeta = -0):
  // S = 50, det = 20, so s = sqrt(40), sqrt(10).
  const std::vector<std::vector<double>> mats = {{1, 2, 3, 4}, {5, -3, 0, 4}, {2.5, -1e-3, 7, 0.3}};
  for (const auto& m : mats) {
    const double sum = m[0] * m[0] + m[1] * m[1] + m[2] * m[2] + m[3] * m[3];
    const double det = std::fabs(m[0] * m[3] - m[1] * m[2]);
    // s1^2 and s2^2 are the roots of t^2 - S t + det^2 = 0, and this takes the larger. For S = 50
    // and det = 20 it gives (50 + 30) / 2 = 40.
    const double s1 = std::sqrt((sum + std::sqrt(sum * sum - 4.0 * det * det)) / 2.0);
    s = svals(m, 2, 2);
    ASSERT_EQ(s.size(), 2u);
    expect_rel_near(s[0], s1, 1e-12);
    // The smaller value comes from the product s1 s2 = |det|. Taking the other root would subtract
    // two nearly equal numbers when s2 is small.
    expect_rel_near(s[1], det / s1, 1e-12);
  }
  s = svals({5, -3, 0, 4}, 2, 2);
  expect_rel_near(s[0], std::sqrt(40.0), 1e-12);
  expect_rel_near(s[1], std::sqrt(10.0), 1e-12);
}

TEST(SingularValues, ZeroColumnStaysZero) {
  // [[1,0,2],[3,0,4]]: the zero column is never rotated; the others are those of [[1,2],[3,4]].
  const std::vector<double> s = svals({1, 0, 2, 3, 0, 4}, 2, 3);
  const std::vector<double> t = svals({1, 2, 3, 4}, 2, 2);
  ASSERT_EQ(s.size(), 3u);
  // Equality to the bit shows that the zero column leaves the rotations of the other two
  // untouched.
  EXPECT_EQ(s[0], t[0]);
  EXPECT_EQ(s[1], t[1]);
  EXPECT_EQ(s[2], 0.0);
  // 0.0 and -0.0 compare equal, so the sign needs its own check: a zero column that has rows must
  // give +0.
  EXPECT_FALSE(std::signbit(s[2]));
}

TEST(SingularValues, RectangularShapes) {
  // 3 x 2 gives 2 values: columns (1,0,0) and (1,1,0) -> A'A = [[1,1],[1,2]].
  std::vector<double> s = svals({1, 1, 0, 1, 0, 0}, 3, 2);
  ASSERT_EQ(s.size(), 2u);
  const double phi = (1.0 + std::sqrt(5.0)) / 2.0;  // eigenvalues of A'A are phi^2, phi^-2
  expect_rel_near(s[0], phi, 1e-12);
  expect_rel_near(s[1], 1.0 / phi, 1e-12);

  // 2 x 3, more columns than rows: A A' = [[14,32],[32,77]], trace 91, det 54;
  // the third value is numerically zero.
  s = svals({1, 2, 3, 4, 5, 6}, 2, 3);
  ASSERT_EQ(s.size(), 3u);
  const double root = std::sqrt(91.0 * 91.0 - 4.0 * 54.0);
  expect_rel_near(s[0], std::sqrt((91.0 + root) / 2.0), 1e-12);
  // s1 s2 is the root of the determinant of A A', here sqrt(54), which yields the second value
  // without cancellation.
  expect_rel_near(s[1], std::sqrt(54.0) / std::sqrt((91.0 + root) / 2.0), 1e-12);
  // A matrix with two rows has rank 2 at most, so the third value is rounding and is measured
  // against the largest.
  EXPECT_LE(std::fabs(s[2]), 1e-12 * s[0]);
}

TEST(SingularValues, NoRowsGivesNegativeZeros) {
  // Each of the three columns still yields a value, though it has no entries to sum. The sign
  // check below pins down the negative zero, which the equality alone would accept as +0.
  const std::vector<double> s = svals({}, 0, 3);
  ASSERT_EQ(s.size(), 3u);
  for (double v : s) {
    EXPECT_EQ(v, 0.0);
    EXPECT_TRUE(std::signbit(v));
  }
}

TEST(SingularValues, InputSizeIsAnInvariant) {
  // rows*cols = 2^64 wraps to 0: the matrix itself refuses the shape.
  EXPECT_THROW(svals({}, std::size_t{1} << 32, std::size_t{1} << 32), InvariantViolation);
}

TEST(SingularValues, RankOneIsTheProductOfNorms) {
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> dist(-2.0, 2.0);
  // Tall, wide and square shapes are all covered, together with the single entry.
  const std::pair<std::size_t, std::size_t> shapes[] = {{1, 1}, {4, 3}, {3, 5}, {8, 8}, {12, 2}};
  for (const auto& [rows, cols] : shapes) {
    std::vector<double> u(rows), v(cols), a(rows * cols);
    double uu = 0.0, vv = 0.0;
    for (double& x : u) {
      x = dist(rng);
      uu += x * x;
    }
    for (double& x : v) {
      x = dist(rng);
      vv += x * x;
    }
    for (std::size_t i = 0; i < rows; ++i) {
      for (std::size_t j = 0; j < cols; ++j) a[i * cols + j] = u[i] * v[j];
    }
    const std::vector<double> s = svals(a, rows, cols);
    ASSERT_EQ(s.size(), cols);
    // u v' maps v / |v| to |v| u and anything orthogonal to v to 0, so its one nonzero singular
    // value is |u| |v|.
    const double norm = std::sqrt(uu) * std::sqrt(vv);
    expect_rel_near(s[0], norm, 1e-12);
    // The remaining values are 0 in exact arithmetic. They are bounded relative to the norm
    // because their own size gives no scale.
    for (std::size_t j = 1; j < cols; ++j) EXPECT_LE(std::fabs(s[j]), 1e-12 * norm);
  }
}

TEST(SingularValues, OrthogonalTimesDiagonalTimesOrthogonal) {
  // U D V' with U, V Householder reflections: the singular values are |d|.
  std::mt19937_64 rng(5);
  struct Case {
    std::size_t rows, cols;
    // Entries may be negative, as -1 in the 6 x 4 case, since only their magnitudes should come
    // back. They must be given in descending magnitude, because they are compared by position.
    std::vector<double> d;  // min(rows, cols) values, descending in magnitude
  };
  const Case cases[] = {{3, 3, {9.0, 2.0, 0.5}},
                        {6, 4, {100.0, 10.0, -1.0, 0.01}},
                        {3, 5, {4.0, 3.0, 1e-3}},
                        {10, 10, {10, 9, 8, 7, 6, 5, 4, 3, 2, 1}}};
  for (const Case& c : cases) {
    const std::vector<double> u = random_orthogonal(c.rows, rng);
    const std::vector<double> v = random_orthogonal(c.cols, rng);
    std::vector<double> d(c.rows * c.cols, 0.0);
    // d is a rows x cols matrix with the values on its main diagonal, so the stride is cols: in
    // the 3 x 5 case value 1 goes to index 1 * 5 + 1 = 6.
    for (std::size_t k = 0; k < c.d.size(); ++k) d[k * c.cols + k] = c.d[k];
    std::vector<double> vt(c.cols * c.cols);
    for (std::size_t i = 0; i < c.cols; ++i) {
      for (std::size_t j = 0; j < c.cols; ++j) vt[i * c.cols + j] = v[j * c.cols + i];
    }
    const std::vector<double> a =
        matmul(matmul(u, d, c.rows, c.rows, c.cols), vt, c.rows, c.cols, c.cols);
    const std::vector<double> s = svals(a, c.rows, c.cols);
    ASSERT_EQ(s.size(), c.cols);
    for (std::size_t k = 0; k < c.d.size(); ++k) {
      // The tolerance follows the largest value, not the one compared. Forming the product already
      // leaves rounding errors of that scale, which weigh more on small values such as 0.01.
      EXPECT_NEAR(s[k], std::fabs(c.d[k]), 1e-12 * std::fabs(c.d[0]))
          << c.rows << "x" << c.cols << " value " << k;
    }
    // When there are more columns than rows, here 5 against 3, the extra values must vanish to
    // rounding.
    for (std::size_t k = c.d.size(); k < c.cols; ++k) EXPECT_LE(s[k], 1e-12 * std::fabs(c.d[0]));
  }
}

TEST(SingularValues, NaNColumnSortsToAnEndAndLeavesTheRest) {
  // A NaN column takes part in no rotation; the total order puts its NaN at
  // one end and keeps the other values descending. diag(3, NaN, 1, 2) is a
  // column order that a plain > comparison leaves unsorted.
  const std::vector<std::pair<std::vector<double>, std::size_t>> cases = {
      {{3, kNaN, 0, 0, kNaN, 4}, 3},
      {{3, 0, 0, 0, 0, kNaN, 0, 0, 0, 0, 1, 0, 0, 0, 0, 2}, 4},
  };
  for (const auto& [a, cols] : cases) {
    // The number of rows follows from the flat size: 6 / 3 = 2 and 16 / 4 = 4.
    const std::vector<double> s = svals(a, a.size() / cols, cols);
    ASSERT_EQ(s.size(), cols);
    std::vector<double> finite;
    for (double v : s) {
      if (!std::isnan(v)) finite.push_back(v);
    }
    // Exactly one value may be lost; a rotation that mixed the NaN column with another would spoil
    // more.
    ASSERT_EQ(finite.size(), cols - 1);
    // Ascending order when read from the back is descending order from the front.
    EXPECT_TRUE(std::is_sorted(finite.rbegin(), finite.rend()));
    // Under a total order a NaN sorts above or below all numbers according to its sign bit. Either
    // end is accepted, so the test does not depend on that sign.
    EXPECT_TRUE(std::isnan(s.front()) || std::isnan(s.back()));
  }
}


TEST(SymmetricEigen, ReconstructsTheMatrixFromItsRotations) {
  // A = V diag(a) V' with V orthogonal, for a known symmetric matrix with
  // eigenvalues 1, 2 and 4: [[2, -1, 0], [-1, 2, 0], [0, 0, 4]] has 1 and 3 in
  // its leading block and 4 alone.
  Matrix a(3);
  const double values[9] = {2, -1, 0, -1, 2, 0, 0, 0, 4};
  std::copy(values, values + 9, a.data().begin());
  // symmetric_eigen works in place and leaves the eigenvalues on the diagonal of a, so the input
  // has to be kept for the comparison below.
  const Matrix original = a;
  Matrix v;
  // An empty optional means success; a value would be the error that stopped it.
  EXPECT_FALSE(symmetric_eigen(a, v).has_value());
  std::vector<double> eig = {a(0, 0), a(1, 1), a(2, 2)};
  // Sorted before comparing, so the test relies on no particular order along the diagonal. The
  // expected eigenvalues are 2 - 1 = 1, 2 + 1 = 3 and 4.
  std::sort(eig.begin(), eig.end());
  expect_rel_near(eig[0], 1.0, 1e-14);
  expect_rel_near(eig[1], 3.0, 1e-14);
  expect_rel_near(eig[2], 4.0, 1e-14);
  for (std::size_t i = 0; i < 3; ++i) {
    for (std::size_t j = 0; j < 3; ++j) {
      double s = 0.0, vv = 0.0;
      for (std::size_t k = 0; k < 3; ++k) {
        // Column k of v belongs to a(k, k). The sum rebuilds the input as V diag(a) V', while vv
        // checks that V V' is the identity.
        s += v(i, k) * a(k, k) * v(j, k);
        vv += v(i, k) * v(j, k);
      }
      EXPECT_NEAR(s, original(i, j), 1e-14) << i << "," << j;
      EXPECT_NEAR(vv, i == j ? 1.0 : 0.0, 1e-15) << i << "," << j;
    }
  }
}

TEST(SingularValues, JacobiSweepsAreInterruptible) {
  std::mt19937_64 rng(8);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  Matrix a(120, 120);
  for (double& x : a.data()) x = u(rng);
  Matrix s(120);
  for (std::size_t i = 0; i < 120; ++i) {
    // Adding the transpose makes the matrix exactly symmetric, because a + b and b + a round
    // alike.
    for (std::size_t j = 0; j < 120; ++j) s(i, j) = a(i, j) + a(j, i);
  }
  using testing_support::InterruptCase;
  const InterruptCase cases[] = {
      {"singular_values", [&](const CallContext& ctx) { return singular_values(a, ctx); }},
      {"symmetric_eigen",
       [&](const CallContext& ctx) -> Result<std::vector<double>> {
         // The shared check runs this operation three times, so each run needs a fresh copy of s
         // to overwrite.
         Matrix b = s;
         Matrix v;
         if (std::optional<CoreError> stop = symmetric_eigen(b, v, ctx)) return *stop;
         // The whole matrix is returned, not just its diagonal, so the runs must also agree in
         // what remains off the diagonal and in the eigenvectors.
         std::vector<double> out = b.data();
         out.insert(out.end(), v.data().begin(), v.data().end());
         return out;
       }},
  };
  for (const InterruptCase& c : cases) testing_support::expect_interruptible(c);
}

}  // namespace
}  // namespace quindle

namespace quindle {
namespace {

// The plain materialised design of a lag design, for the streaming tests.
void materialise(const LagDesign& d, std::vector<double>& x, std::vector<double>& y) {
  const std::size_t p = d.regressors.size();
  x.clear();
  y.clear();
  for (std::size_t t = d.first; t < d.end; ++t) {
    // A term without a source stands for the constant 1, the intercept. For the others d.first
    // must be at least the largest lag, or t - lag would wrap below 0.
    for (const LagTerm& c : d.regressors) x.push_back(c.source ? c.source[t - c.lag] : 1.0);
    y.push_back(d.response.source ? d.response.source[t - d.response.lag] : 1.0);
  }
  // ASSERT_EQ returns from the enclosing function and so needs a void one; the design therefore
  // comes back through the reference arguments.
  ASSERT_EQ(x.size(), p * y.size());
}

TEST(LagDesign, StreamedFitIsBitIdenticalToTheMaterialisedOne) {
  std::mt19937_64 rng(91);
  std::normal_distribution<double> g(0.0, 1.0);
  std::vector<double> z(203), u(203);
  for (double& v : z) v = g(rng) * 3.0 + 1.0;
  for (double& v : u) v = g(rng);
  struct Case {
    std::vector<LagTerm> regressors;
    // The rows are t = first up to but not including end, so the cases below have 202, 200, 193,
    // 11 and 7 rows.
    std::size_t first, end;
  };
  // Row counts on and off the block size, an intercept among lags, two
  // sources, an odd and an even number of columns.
  const Case cases[] = {
      {{lag_of(z, 1)}, 1, 203},
      {{intercept(), lag_of(z, 1), lag_of(u, 2), lag_of(u, 3)}, 3, 203},
      {{lag_of(z, 1), lag_of(z, 2), lag_of(z, 3), lag_of(u, 1), lag_of(u, 2)}, 7, 200},
      {{lag_of(z, 2), lag_of(u, 1), intercept()}, 2, 13},
      {{lag_of(z, 1), lag_of(z, 2)}, 2, 9},
  };
  for (const Case& c : cases) {
    LagDesign d;
    d.regressors = c.regressors;
    // Lag 0 makes the response the series itself at time t.
    d.response = lag_of(z, 0);
    d.first = c.first;
    d.end = c.end;
    std::vector<double> x, y;
    materialise(d, x, y);
    const Result<LeastSquaresFit> plain = least_squares(x, y.size(), c.regressors.size(), y);
    const Result<LeastSquaresFit> streamed = least_squares(d);
    ASSERT_TRUE(plain.ok() && streamed.ok());
    // No tolerance is allowed: streaming has to add the same products in the same order as the
    // plain fit. A change in summation order would show up here.
    EXPECT_EQ(streamed.value().coefficients, plain.value().coefficients);
    EXPECT_EQ(streamed.value().std_errors, plain.value().std_errors);
    EXPECT_EQ(streamed.value().sigma2, plain.value().sigma2);
    // The cross products by their definition, summed in increasing t.
    const Result<CrossProducts> cp = cross_products(d);
    ASSERT_TRUE(cp.ok());
    const std::size_t p = c.regressors.size();
    double yy = 0.0;
    for (double v : y) yy += v * v;
    EXPECT_EQ(cp.value().yy, yy);
    for (std::size_t a = 0; a < p; ++a) {
      double h = 0.0;
      for (std::size_t r = 0; r < y.size(); ++r) h += x[r * p + a] * y[r];
      EXPECT_EQ(cp.value().xy[a], h);
      for (std::size_t b = 0; b < p; ++b) {
        double s = 0.0;
        for (std::size_t r = 0; r < y.size(); ++r) s += x[r * p + b] * x[r * p + a];
        // Just the lower triangle with its diagonal is filled, and entries with b > a must stay
        // exactly 0. Code that reads xx has to take the pair in that order.
        EXPECT_EQ(cp.value().xx[a * p + b], b <= a ? s : 0.0) << a << "," << b;
      }
    }
  }
}

TEST(LagDesign, SubBlockSolveEqualsTheSmallerFit) {
  std::mt19937_64 rng(5);
  std::normal_distribution<double> g(0.0, 1.0);
  std::vector<double> z(150), u(150);
  for (double& v : z) v = g(rng);
  for (double& v : u) v = g(rng);
  LagDesign full;
  full.regressors = {lag_of(z, 1), lag_of(z, 2), lag_of(u, 1), lag_of(u, 2)};
  full.response = lag_of(z, 0);
  full.first = 2;
  full.end = 150;
  // The window is copied too. Both designs must cover the same rows, or their sums would differ
  // even in the columns they share.
  LagDesign part = full;
  part.regressors = {lag_of(z, 1), lag_of(u, 1), lag_of(u, 2)};
  const Result<CrossProducts> cp = cross_products(full);
  ASSERT_TRUE(cp.ok());
  // The list picks columns 0, 2 and 3 of the full design, which are the regressors of part in the
  // same order. The smaller fit thus needs no second pass over the data.
  const Result<NormalSolution> block = solve_normal_equations(cp.value(), {0, 2, 3});
  const Result<LeastSquaresFit> fit = least_squares(part);
  ASSERT_TRUE(block.ok() && fit.ok());
  EXPECT_EQ(block.value().coefficients, fit.value().coefficients);
  // Indices have to ascend: with just one triangle stored, (2, 0) would reach for an entry that is
  // not filled. The next call names column 4 where the last one is 3.
  EXPECT_THROW(solve_normal_equations(cp.value(), {2, 0}), InvariantViolation);
  EXPECT_THROW(solve_normal_equations(cp.value(), {4}), InvariantViolation);
}

TEST(LagDesign, FailuresAndInvariants) {
  std::vector<double> z = {1, 2, 3, 4, 5, 6};
  LagDesign d;
  d.regressors = {lag_of(z, 1), lag_of(z, 1)};  // identical columns
  d.response = lag_of(z, 0);
  d.first = 1;
  d.end = 6;
  // Five rows are enough for two columns, so the length check passes and the equal columns are
  // what fails.
  EXPECT_EQ(least_squares(d).error(), CoreError::singular());
  d.first = 4;  // 2 rows, 2 columns
  // Rows t = 4 and t = 5 remain. The columns are still identical, but the length is reported
  // first.
  EXPECT_EQ(least_squares(d).error(), CoreError::too_short(2, 3));
  d.first = 0;  // lag 1 at t = 0 reaches before the series
  EXPECT_THROW(cross_products(d), InvariantViolation);
}

TEST(LaggedProducts, EachLagIsItsOwnLeftToRightSum) {
  std::mt19937_64 rng(17);
  std::normal_distribution<double> g(0.0, 1.0);
  for (const std::size_t n : {1u, 2u, 5u, 9u, 100u, 4103u}) {
    std::vector<double> e(n);
    for (double& v : e) v = g(rng);
    for (const std::size_t first : {0u, 1u, 3u}) {
      // Keeps count at 1 or more; n - first would wrap if first exceeded n.
      if (first >= n) continue;
      const std::size_t count = n - first;  // every lag up to n - 1
      // Filled with -1 so that a lag that is not written stands out from a sum that is merely
      // small.
      std::vector<double> out(count, -1.0);
      ASSERT_FALSE(lagged_products(e.data(), n, first, count, out.data()).has_value());
      for (std::size_t i = 0; i < count; ++i) {
        const std::size_t j = first + i;
        double s = 0.0;
        // The bound is written as t + j < n because n - j is unsigned and would wrap for a lag
        // beyond the series. For j = n - 1 a single product remains.
        for (std::size_t t = 0; t + j < n; ++t) s += e[t] * e[t + j];
        EXPECT_EQ(out[i], s) << "n " << n << " lag " << j;
      }
    }
  }
}

}  // namespace
}  // namespace quindle

namespace quindle {
namespace {

// A check that says stop from its (stop_after + 1)-th call on and counts calls.
struct PollCounter {
  long calls = 0;
  // The default is never reached in practice, so a counter left as it is only counts.
  long stop_after = LONG_MAX;
};
bool counting_check(void* data) {
  PollCounter* c = static_cast<PollCounter*>(data);
  // The call is counted before the comparison. With stop_after = 0 the first call gives 1 > 0 and
  // stops; with 2 the third call does.
  return ++c->calls > c->stop_after;
}

std::vector<double> white_noise(std::size_t n, std::uint64_t seed, bool integrate = false) {
  std::mt19937_64 rng(seed);
  std::normal_distribution<double> g(0.0, 1.0);
  std::vector<double> x(n);
  double level = 0.0;
  for (double& v : x) {
    const double e = g(rng);
    // With integrate set the noise accumulates into a random walk; otherwise level is overwritten
    // and the values stay independent.
    level = integrate ? level + e : e;
    v = level;
  }
  return x;
}

// Each regression operation with its result flattened into numbers, so that
// runs under different contexts can be compared bitwise.
using Flat = Result<std::vector<double>>;
struct Operation {
  std::string name;
  std::function<Flat(const CallContext&)> run;
};

std::vector<Operation> regression_operations() {
  // The series are static, so they are built once and outlive this function. The returned lambdas
  // use them directly, as variables of static duration are not captured.
  static const std::vector<double> noise = white_noise(20000, 1);
  static const std::vector<double> walk = white_noise(200000, 2, true);
  static const std::vector<double> short_noise = white_noise(3000, 3);
  static const std::vector<double> jirak_series = white_noise(400, 4);
  // Takes its vectors by value because the first is extended and returned. The lambdas hold copies
  // of this helper, so it may go out of scope.
  auto flat_values = [](std::vector<double> v, std::vector<double> w, double order) {
    v.insert(v.end(), w.begin(), w.end());
    v.push_back(order);
    return v;
  };
  return {
      {"ic_order ols",
       [=](const CallContext& ctx) -> Flat {
         Result<IcSelection> r = ic_order(noise, Criterion::Aic, ArMethod::Ols, 30, ctx);
         if (!r.ok()) return r.error();
         return flat_values(r.value().values, r.value().sigma2, double(r.value().order));
       }},
      {"fh_order long_ar_ols",
       [=](const CallContext& ctx) -> Flat {
         Result<FhSelection> r = fh_order(noise, FhStatistic::LongArOls,
                                          ThresholdRule{ThresholdRule::Kind::BicLike, 1.0}, 30, ctx);
         if (!r.ok()) return r.error();
         return flat_values(r.value().values, r.value().studentized, double(r.value().order));
       }},
      {"jirak_order",
       [=](const CallContext& ctx) -> Flat {
         Result<JirakSelection> r = jirak_order(jirak_series, 0.05, 60, ctx);
         if (!r.ok()) return r.error();
         // The selected orders are whole numbers and convert to double without loss, so they can
         // share a vector with the threshold.
         std::vector<double> v(r.value().per_dimension.begin(), r.value().per_dimension.end());
         v.push_back(r.value().tau);
         return v;
       }},
      {"extended_acf",
       [=](const CallContext& ctx) -> Flat {
         Result<EacfResult> r = extended_acf(short_noise, 7, 13, 2.0, ctx);
         if (!r.ok()) return r.error();
         std::vector<double> v = r.value().table.data();
         // Packs the pair into one number: p = 2, q = 1 gives 201. With q limited to 13 no two
         // pairs collide, and -1 marks that none was found.
         v.push_back(r.value().found ? double(r.value().p * 100 + r.value().q) : -1.0);
         return v;
       }},
      {"hannan_rissanen",
       [=](const CallContext& ctx) -> Flat {
         HannanRissanenParams params;
         params.max_p = 5;
         params.max_q = 5;
         params.erratum = true;
         Result<HannanRissanenFit> r = hannan_rissanen(noise, params, ctx);
         if (!r.ok()) return r.error();
         return flat_values(r.value().phi, r.value().theta, r.value().sigma2);
       }},
      {"integration_order adf",
       [=](const CallContext& ctx) -> Flat {
         // Uses the integrated series, so differencing has something to find, and allows up to 2
         // differences.
         Result<IntegrationResult> r = integration_order(walk, 2, std::nullopt, UnitRootTest::Adf, ctx);
         if (!r.ok()) return r.error();
         return flat_values(r.value().stats, r.value().crits, double(r.value().d));
       }},
      {"integration_order kpss",
       [=](const CallContext& ctx) -> Flat {
         Result<IntegrationResult> r =
             integration_order(walk, 2, std::nullopt, UnitRootTest::Kpss, ctx);
         if (!r.ok()) return r.error();
         return flat_values(r.value().stats, r.value().crits, double(r.value().d));
       }},
  };
}

TEST(Cancellation, EveryRegressionOperationPollsAndStopsAtAnyPoll) {
  for (const Operation& op : regression_operations()) {
    const Flat plain = op.run(CallContext());
    ASSERT_TRUE(plain.ok()) << op.name << ": " << plain.error().message();

    // A check that never stops: the same bits, and the operation did poll.
    PollCounter never;
    const CallContext polled(counting_check, &never, kSizeMax);
    const Flat same = op.run(polled);
    ASSERT_TRUE(same.ok()) << op.name;
    EXPECT_EQ(same.value(), plain.value()) << op.name;
    // Has to be an ASSERT: with no polls the loop below would use never.calls - 1 = -1 as a
    // stopping point.
    ASSERT_GT(never.calls, 0) << op.name << " never polled";

    // Told to stop at the first, a middle or the last poll: Interrupted, and
    // no poll after the one that said stop.
    for (const long k : {0L, never.calls / 2, never.calls - 1}) {
      // A new counter for each run, since calls keeps adding up and would otherwise carry over.
      PollCounter stop;
      stop.stop_after = k;
      const CallContext ctx(counting_check, &stop, kSizeMax);
      const Flat r = op.run(ctx);
      ASSERT_FALSE(r.ok()) << op.name << " ran through a stop at poll " << k;
      EXPECT_EQ(r.error().kind(), CoreError::Kind::Interrupted) << op.name;
      // One call more than k proves two things: the run got as far as the chosen poll, and it
      // asked no further once told to stop.
      EXPECT_EQ(stop.calls, k + 1) << op.name;
    }
  }
}

TEST(MemoryBudget, BuffersSizedFromOrdersAreCheckedBeforeAllocating) {
  const std::vector<double> million = white_noise(1000000, 5);
  const std::vector<double> thousands = white_noise(3000, 6);
  struct Case {
    std::string name;
    std::function<std::optional<CoreError>(const CallContext&)> run;
    std::string argument;  // "<name> = <value> needs "
  };
  // The operations return different Result types; this reduces them to the error alone, so one
  // table can hold them all.
  auto error_of = [](auto result) -> std::optional<CoreError> {
    if (result.ok()) return std::nullopt;
    return result.error();
  };
  const Case cases[] = {
      {"ic_order ols",
       [&](const CallContext& ctx) {
         // An order of 499999 leaves 500001 rows of a million, so the series is long enough and
         // memory is what fails. Storage quadratic in that order would be enormous, hence the need
         // to refuse before allocating.
         return error_of(ic_order(million, Criterion::Aic, ArMethod::Ols, 499999, ctx));
       },
       "max_order = 499999 needs "},
      {"fh_order long_ar_ols",
       [&](const CallContext& ctx) {
         return error_of(fh_order(million, FhStatistic::LongArOls,
                                  ThresholdRule{ThresholdRule::Kind::BicLike, 1.0}, 499999, ctx));
       },
       "memory = 499999 needs "},
      {"fh_order jirak_band",
       [&](const CallContext& ctx) {
         return error_of(fh_order(thousands, FhStatistic::JirakBand,
                                  ThresholdRule{ThresholdRule::Kind::BicLike, 1.0}, 1000, ctx));
       },
       "memory = 1000 needs "},
      {"jirak_order",
       [&](const CallContext& ctx) { return error_of(jirak_order(thousands, 0.05, 1000, ctx)); },
       "memory = 1000 needs "},
      {"extended_acf",
       [&](const CallContext& ctx) { return error_of(extended_acf(thousands, 700, 600, 2.0, ctx)); },
       "max_ar = 700 needs "},
      {"extended_acf, larger MA side",
       [&](const CallContext& ctx) { return error_of(extended_acf(thousands, 10, 900, 2.0, ctx)); },
       "max_ma = 900 needs "},
      {"hannan_rissanen",
       [&](const CallContext& ctx) {
         // The message should name the larger of the two orders: here 120 exceeds 100, so max_q is
         // blamed. The two extended_acf cases do the same for 700 against 600 and 900 against 10.
         HannanRissanenParams params;
         params.max_p = 100;
         params.max_q = 120;
         return error_of(hannan_rissanen(thousands, params, ctx));
       },
       "max_q = 120 needs "},
  };
  for (const Case& c : cases) {
    // The budget is 65536 bytes. There is no check function, so a failure cannot come from
    // cancellation.
    const CallContext tight(nullptr, nullptr, std::uint64_t{1} << 16);
    const std::optional<CoreError> e = c.run(tight);
    ASSERT_TRUE(e.has_value()) << c.name;
    EXPECT_EQ(e->kind(), CoreError::Kind::InvalidArgument) << c.name;
    // Searches for fragments instead of comparing the whole text, which leaves the byte counts in
    // the message free to change with the buffers.
    EXPECT_NE(e->message().find(c.argument), std::string::npos) << c.name << ": " << e->message();
    EXPECT_NE(e->message().find("this call may use"), std::string::npos) << c.name;
  }
}

}  // namespace
}  // namespace quindle
