// The Jacobi methods: singular values by one-sided rotations (Hestenes, 1958)
// and the symmetric eigen-decomposition by two-sided ones, with the rotation
// they share; and the total-order key that sorts their results.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "linalg.h"

namespace quindle {

std::int64_t total_order_key(double v) {
  std::int64_t k;
  std::memcpy(&k, &v, sizeof k);
  return k < 0 ? k ^ INT64_MAX : k;
}

namespace {

// A Jacobi plane rotation (cos, sin).
struct Rotation {
  double c;
  double s;
};

// The rotation that annihilates the off-diagonal entry `off` of the symmetric
// 2 x 2 block [[app, off], [off, aqq]], given diff = aqq - app: t = tan(angle)
// is the smaller root of t^2 + 2 zeta t - 1 = 0, zeta = diff / (2 off), so the
// angle is at most pi/4 (Rutishauser, 1966). The sign bit decides sign(zeta):
// zeta = -0 (diff = 0, off < 0) rotates the other way.
Rotation jacobi_rotation(double diff, double off) {
  const double zeta = diff / (2.0 * off);
  const double sign = std::signbit(zeta) ? -1.0 : 1.0;
  const double t = sign / (std::fabs(zeta) + std::sqrt(zeta * zeta + 1.0));
  const double c = 1.0 / std::sqrt(t * t + 1.0);
  return Rotation{c, c * t};
}

// (x_i, y_i) <- (c x_i - s y_i, s x_i + c y_i) for i < count, the elements
// `stride` apart.
inline void rotate(double* x, double* y, std::size_t count, std::size_t stride, Rotation r) {
  for (std::size_t i = 0; i < count; ++i) {
    const double u = x[i * stride];
    const double v = y[i * stride];
    x[i * stride] = r.c * u - r.s * v;
    y[i * stride] = r.s * u + r.c * v;
  }
}

}  // namespace

Result<std::vector<double>> singular_values(const Matrix& a, const CallContext& ctx) {
  const std::size_t rows = a.rows();
  const std::size_t cols = a.cols();

  // Hestenes (1958): orthogonalise the columns by plane rotations; the column
  // norms are then the singular values. Column j lives at w[j*rows ...].
  std::vector<double> w(a.data().size(), 0.0);
  const double* src = a.data().data();
  for (std::size_t j = 0; j < cols; ++j) {
    for (std::size_t r = 0; r < rows; ++r) w[j * rows + r] = src[r * cols + j];
  }

  const int kMaxSweeps = 60;
  for (int sweep = 0; sweep < kMaxSweeps; ++sweep) {
    bool rotated = false;
    for (std::size_t f = 0; f + 1 < cols; ++f) {
      if (ctx.interrupted(sat_mul(sat_mul(cols - f, rows), 6))) return CoreError::interrupted();
      for (std::size_t e = f + 1; e < cols; ++e) {
        double* cf = w.data() + f * rows;
        double* ce = w.data() + e * rows;
        double alpha = 0.0, beta = 0.0, gamma = 0.0;
        for (std::size_t r = 0; r < rows; ++r) {
          alpha += cf[r] * cf[r];
          beta += ce[r] * ce[r];
          gamma += cf[r] * ce[r];
        }
        if (!(std::fabs(gamma) > 1e-14 * std::sqrt(beta * alpha) && alpha != 0.0 && beta != 0.0)) {
          continue;
        }
        rotate(cf, ce, rows, 1, jacobi_rotation(beta - alpha, gamma));
        rotated = true;
      }
    }
    if (!rotated) break;
  }

  // The norm sums start at -0, the identity of IEEE addition: any row gives
  // the plain sum of squares, and an empty column gives -0.
  std::vector<double> sigma(cols, 0.0);
  for (std::size_t j = 0; j < cols; ++j) {
    double ss = -0.0;
    for (std::size_t r = 0; r < rows; ++r) ss += w[j * rows + r] * w[j * rows + r];
    sigma[j] = std::sqrt(ss);
  }
  std::sort(sigma.begin(), sigma.end(),
            [](double u, double v) { return total_order_key(u) > total_order_key(v); });
  return sigma;
}

std::optional<CoreError> symmetric_eigen(Matrix& a, Matrix& v, const CallContext& ctx) {
  const std::size_t m = a.n();
  v = Matrix(m);
  for (std::size_t i = 0; i < m; ++i) v(i, i) = 1.0;
  double* pa = a.data().data();
  double* pv = v.data().data();
  for (int sweep = 0; sweep < 100; ++sweep) {
    double off = 0.0;
    for (std::size_t i = 0; i < m; ++i) {
      for (std::size_t j = i + 1; j < m; ++j) off += std::fabs(pa[i * m + j]);
    }
    if (off < 1e-13) break;
    for (std::size_t p = 0; p + 1 < m; ++p) {
      if (ctx.interrupted(sat_mul(sat_mul(m - p, m), 12))) return CoreError::interrupted();
      for (std::size_t q = p + 1; q < m; ++q) {
        const double apq = pa[p * m + q];
        if (std::fabs(apq) < 1e-300) continue;
        const Rotation r = jacobi_rotation(pa[q * m + q] - pa[p * m + p], apq);
        rotate(pa + p * m, pa + q * m, m, 1, r);  // rows p and q
        rotate(pa + p, pa + q, m, m, r);          // columns p and q
        rotate(pv + p, pv + q, m, m, r);
      }
    }
  }
  return std::nullopt;
}

}  // namespace quindle
