// Small dense linear algebra for the order selectors: a matrix type, Cholesky
// factorisation with solves and the inverse diagonal, ordinary least squares by
// the normal equations, and the Jacobi methods: singular values by Hestenes'
// one-sided rotations (Hestenes, 1958) and the symmetric eigen-decomposition by
// two-sided ones. Dimensions are in the tens: no pivoting, no
// blocking, no BLAS.
#ifndef QUINDLE_CORE_LINALG_H
#define QUINDLE_CORE_LINALG_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "core.h"

namespace quindle {

// Dense matrix, rows x cols, row-major: element (i, j) is data()[i*cols + j].
// The one matrix type of the core; Matrix(n) is square. A new matrix is all
// zeros. Element access through operator() checks (i, j) against the shape
// (an index outside is an InvariantViolation, never a wrap); inner loops use
// row(i), a pointer to the cols contiguous values of row i, checked once.
class Matrix {
 public:
  Matrix() = default;
  explicit Matrix(std::size_t n) : Matrix(n, n) {}
  Matrix(std::size_t rows, std::size_t cols);

  // The dimension of a square matrix (InvariantViolation when not square).
  std::size_t n() const;
  std::size_t rows() const { return rows_; }
  std::size_t cols() const { return cols_; }
  double& operator()(std::size_t i, std::size_t j) { return data_[index(i, j)]; }
  double operator()(std::size_t i, std::size_t j) const { return data_[index(i, j)]; }
  double* row(std::size_t i);
  const double* row(std::size_t i) const;
  const std::vector<double>& data() const { return data_; }
  std::vector<double>& data() { return data_; }

 private:
  std::size_t index(std::size_t i, std::size_t j) const {
    // Checking i and j on their own first means i*cols + j cannot wrap.
    QUINDLE_CHECK(i < rows_ && j < cols_, "Matrix: index out of range");
    return i * cols_ + j;
  }
  std::size_t rows_ = 0;
  std::size_t cols_ = 0;
  std::vector<double> data_;
};

struct LeastSquaresFit {
  std::vector<double> coefficients;  // beta-hat, p values
  double sigma2 = 0.0;               // RSS / (n - p)
  std::vector<double> std_errors;    // sqrt(diag((X'X)^-1) * sigma2)
};

// Cholesky-Banachiewicz, row by row; reads only the lower triangle of a.
// Fails with Singular unless every pivot is finite and strictly positive.
// Polls ctx once per row (Interrupted when it says to stop).
Result<Matrix> cholesky(const Matrix& a, const CallContext& ctx = CallContext());

// Solves A_m x = b[0..m-1] with A_m = L_m L_m' the leading m x m block.
// Preconditions (InvariantViolation when broken): m <= l.n(), b.size() >= m.
std::vector<double> cholesky_solve(const Matrix& l, std::size_t m, const std::vector<double>& b);

// Diagonal of A^-1 from the factor L of A, one column solve per entry. Polls
// ctx once per column; when it says to stop, the remaining entries are left 0
// and ctx stays interrupted, which the caller checks with ctx.interrupted(0).
std::vector<double> cholesky_inverse_diagonal(const Matrix& l,
                                              const CallContext& ctx = CallContext());

// OLS without an implicit intercept. x is n x p row-major, y holds n values.
// TooShort(n, p + 1) when p >= n; Singular when X'X is not positive definite.
Result<LeastSquaresFit> least_squares(const std::vector<double>& x, std::size_t n, std::size_t p,
                                      const std::vector<double>& y);

// ---------------------------------------------------------------------------
// Regressions on lagged values, streamed from the series.
//
// The regressions of the order selectors (autoregressions, the augmented
// Dickey-Fuller regression, the Hannan-Rissanen regressions, the fits of the
// extended autocorrelations) have designs whose row t is a handful of lagged
// values of one or two series. A LagDesign describes such a design; its
// cross products are accumulated in one pass over t, straight from the
// series, without building the rows x p design. Every entry of X'X and X'y
// receives its products in increasing t starting from +0, exactly as
// least_squares() on the materialised design, so both ways give the same bits.

// One column of a lag design (a regressor or the response): row t holds
// source[t - lag], or 1 for the intercept (source == nullptr).
struct LagTerm {
  const double* source = nullptr;
  std::size_t lag = 0;
};

inline LagTerm lag_of(const std::vector<double>& series, std::size_t lag) {
  return LagTerm{series.data(), lag};
}
inline LagTerm intercept() { return LagTerm{}; }

// Rows t = first..end-1. Every regressor and the response must have
// lag <= first and end - lag <= the length of its source (the caller's
// invariant; nothing is checked per row).
struct LagDesign {
  std::vector<LagTerm> regressors;
  LagTerm response;
  std::size_t first = 0;
  std::size_t end = 0;
  std::size_t rows() const { return end > first ? end - first : 0; }
};

// X'X, X'y and y'y of a lag design. xx is p x p row-major with the lower
// triangle (j <= i) filled and the upper one zero.
struct CrossProducts {
  std::size_t p = 0;
  std::vector<double> xx;
  std::vector<double> xy;
  double yy = 0.0;
};

// The autoregression of y_t on y_{t-1}, ..., y_{t-p} over rows t = first..end-1.
inline LagDesign autoregression(const std::vector<double>& y, std::size_t p, std::size_t first,
                                std::size_t end) {
  LagDesign design;
  design.regressors.reserve(p);
  for (std::size_t i = 1; i <= p; ++i) design.regressors.push_back(lag_of(y, i));
  design.response = lag_of(y, 0);
  design.first = first;
  design.end = end;
  return design;
}

// One pass over the rows of the design; polls ctx once per block of rows.
// Interrupted when the context says so.
Result<CrossProducts> cross_products(const LagDesign& design,
                                     const CallContext& ctx = CallContext());

// The Cholesky factor of the normal-equation matrix of the regressors whose
// indices (increasing) are `columns`, read from the lower triangle of
// cp.xx, and the coefficients solving X'X b = X'y for those regressors.
// Singular when that matrix is not positive definite.
struct NormalSolution {
  Matrix factor;
  std::vector<double> coefficients;
};
Result<NormalSolution> solve_normal_equations(const CrossProducts& cp,
                                              const std::vector<std::size_t>& columns,
                                              const CallContext& ctx = CallContext());

// The residual sum of squares sum_t (y_t - sum_a x_ta b_a)^2 of the design
// with the given coefficients (one per regressor), fitted values summed in
// column order; polls ctx. Interrupted when the context says so.
Result<double> residual_sum_of_squares(const LagDesign& design,
                                       const std::vector<double>& coefficients,
                                       const CallContext& ctx = CallContext());

// least_squares() of a lag design: the same checks, the same fit, the same bits.
Result<LeastSquaresFit> least_squares(const LagDesign& design,
                                      const CallContext& ctx = CallContext());

// The lagged products s_j = sum_{t=0}^{n-1-j} e_t e_{t+j} for the lags
// j = first_lag .. first_lag + count - 1 (each below n) into out[0..count-1].
// Every sum runs left to right from +0, as the plain loop would; four lags
// share one sweep over the series. Polls ctx; Interrupted when it says so.
std::optional<CoreError> lagged_products(const double* e, std::size_t n, std::size_t first_lag,
                                         std::size_t count, double* out,
                                         const CallContext& ctx = CallContext());

// Key whose signed integer order is the IEEE 754 totalOrder of doubles:
// -NaN < -inf < ... < -0 < +0 < ... < +inf < +NaN.
std::int64_t total_order_key(double v);

// The cols singular values of a, descending, by Hestenes' one-sided Jacobi
// method: at most 60 sweeps of plane rotations over all column pairs.
// Interrupted when the context says stop.
Result<std::vector<double>> singular_values(const Matrix& a,
                                            const CallContext& ctx = CallContext());

// Eigen-decomposition of the symmetric matrix a by the cyclic Jacobi method
// (Jacobi, 1846; Rutishauser, 1966): a is overwritten and ends (nearly)
// diagonal, with the eigenvalues on its diagonal, and v becomes the product of
// the rotations, so that a_original = v diag(a) v'. Sweeps stop when the sum
// of the absolute upper off-diagonal entries falls below 1e-13, or after 100.
// Both singular_values and this function use the same rotation (the smaller
// angle, from zeta = (a_qq - a_pp) / (2 a_pq)). Interrupted when the context
// says stop (a and v then hold a partial reduction).
std::optional<CoreError> symmetric_eigen(Matrix& a, Matrix& v,
                                         const CallContext& ctx = CallContext());

}  // namespace quindle

#endif  // QUINDLE_CORE_LINALG_H
