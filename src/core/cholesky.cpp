// The Matrix type, and Cholesky factorisation with its solves and the
// diagonal of the inverse.
#include <cmath>
#include <vector>

#include "linalg.h"

namespace quindle {

Matrix::Matrix(std::size_t rows, std::size_t cols) : rows_(rows), cols_(cols) {
  // rows*cols must be representable; a saturated product means the request wrapped.
  QUINDLE_CHECK(sat_mul(rows, cols) < kSizeMax, "Matrix: dimension too large");
  // Row-major storage, row i starting at i * cols. It begins as zeros, so cells a caller leaves
  // unwritten read as 0.
  data_.assign(rows * cols, 0.0);
}

std::size_t Matrix::n() const {
  QUINDLE_CHECK(rows_ == cols_, "Matrix: not square");
  return rows_;
}

double* Matrix::row(std::size_t i) {
  QUINDLE_CHECK(i < rows_, "Matrix: row out of range");
  return data_.data() + i * cols_;
}

const double* Matrix::row(std::size_t i) const {
  QUINDLE_CHECK(i < rows_, "Matrix: row out of range");
  return data_.data() + i * cols_;
}

// Builds the factor row by row, reading only the lower triangle of a, so callers may leave the
// upper one unfilled. For rows (4, .) and (2, 5) it gives l = (2, .) and (1, 2): 2 / 2 = 1, then
// sqrt(5 - 1 * 1) = 2.
Result<Matrix> cholesky(const Matrix& a, const CallContext& ctx) {
  const std::size_t n = a.n();
  Matrix l(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (ctx.interrupted(sat_mul(i, i))) return CoreError::interrupted();
    const double* ai = a.row(i);
    double* li = l.row(i);
    for (std::size_t j = 0; j <= i; ++j) {
      const double* lj = l.row(j);
      double x = ai[j];
      for (std::size_t k = 0; k < j; ++k) x -= li[k] * lj[k];
      if (j == i) {
        // No tolerance: the sign and finiteness of the pivot decide.
        if (!(std::isfinite(x) && x > 0.0)) return CoreError::singular();
        li[i] = std::sqrt(x);
      } else {
        // The divisor is the pivot of an earlier row, which already passed the positivity test.
        li[j] = x / lj[j];
      }
    }
  }
  return l;
}

// Uses only the leading m x m block of l and the first m entries of b, so one factor serves every
// nested order. Rows are still spaced by the full column count.
std::vector<double> cholesky_solve(const Matrix& l, std::size_t m, const std::vector<double>& b) {
  QUINDLE_CHECK(m <= l.n(), "cholesky_solve: block larger than the factor");
  QUINDLE_CHECK(b.size() >= m, "cholesky_solve: right-hand side too short");
  const double* f = l.data().data();
  const std::size_t stride = l.cols();
  // Forward substitution L_m y = b.
  std::vector<double> y(m, 0.0);
  for (std::size_t i = 0; i < m; ++i) {
    const double* li = f + i * stride;
    double s = b[i];
    for (std::size_t j = 0; j < i; ++j) s -= li[j] * y[j];
    y[i] = s / li[i];
  }
  // Back substitution L_m' x = y.
  std::vector<double> x(m, 0.0);
  for (std::size_t i = m; i-- > 0;) {
    double s = y[i];
    // Walks down column i of the factor, which is row i of its transpose.
    for (std::size_t k = i + 1; k < m; ++k) s -= f[k * stride + i] * x[k];
    x[i] = s / f[i * stride + i];
  }
  return x;
}

// Entry i of the solution for unit vector i is the i-th diagonal element of the inverse. An
// interruption leaves the remaining entries 0; the vector does not show this, but ctx stays
// stopped, so the caller can ask it.
std::vector<double> cholesky_inverse_diagonal(const Matrix& l, const CallContext& ctx) {
  const std::size_t n = l.n();
  std::vector<double> d(n, 0.0);
  std::vector<double> e(n, 0.0);
  for (std::size_t i = 0; i < n; ++i) {
    if (ctx.interrupted(sat_mul(n, n))) break;
    e[i] = 1.0;
    d[i] = cholesky_solve(l, n, e)[i];
    e[i] = 0.0;
  }
  return d;
}

}  // namespace quindle
