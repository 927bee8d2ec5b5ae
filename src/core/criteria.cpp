#include "criteria.h"

#include <cmath>
#include <cstdint>

#include "levinson.h"
#include "linalg.h"

namespace quindle {

namespace {

// Innovation variances of AR(0..p) by least squares on the common sample
// t = p+1..n, so that every order is fitted to the same M = n - p responses
// and the criteria compare like with like. The Gram matrix of the p lagged
// regressors is factorised once; the leading k x k block of its Cholesky
// factor is the factor of the order-k Gram matrix, which gives all p nested
// fits from one factorisation.
Result<std::vector<double>> ols_variances(SeriesView x, std::size_t p,
                                          const CallContext& ctx) {
  const std::uint64_t need = sat_add(sat_mul(2, p), 2);
  if (std::optional<CoreError> bad = check_series(x, need)) return *bad;
  if (p == 0) return CoreError::invalid_argument("max_order must be >= 1");
  // The Gram matrix, its copy and its factor: three p x p buffers.
  if (std::optional<CoreError> over =
          ctx.reserve(doubles_bytes(sat_mul(3, sat_mul(p, p))), "max_order", p)) {
    return *over;
  }

  // The full-series mean is removed, not the mean of the common sample.
  const std::vector<double> y = centre(x);
  const std::size_t len = x.size();

  // Sums over the common sample in increasing t, streamed from the series:
  // s = sum y_t^2, h[i-1] = sum y_t y_{t-i}, and the lower triangle of the
  // Gram matrix sum y_{t-i} y_{t-j}, j <= i.
  const LagDesign design = autoregression(y, p, p, len);
  Result<CrossProducts> sums = cross_products(design, ctx);
  if (!sums.ok()) return sums.error();
  const double s = sums.value().yy;
  const std::vector<double>& h = sums.value().xy;
  if (s <= 0.0) return CoreError::singular();
  Matrix g(p);
  for (std::size_t i = 0; i < p; ++i) {
    const double* src = sums.value().xx.data() + i * p;
    double* gi = g.row(i);
    for (std::size_t j = 0; j <= i; ++j) gi[j] = src[j];
  }

  Result<Matrix> factor = cholesky(g, ctx);
  if (!factor.ok()) return factor.error();
  const Matrix& l = factor.value();

  const double m = static_cast<double>(len - p);
  const double floor = kEpsilon * s;
  std::vector<double> sigma2;
  sigma2.reserve(p + 1);
  sigma2.push_back(s / m);
  for (std::size_t k = 1; k <= p; ++k) {
    if (ctx.interrupted(sat_mul(k, k))) return CoreError::interrupted();
    const std::vector<double> b = cholesky_solve(l, k, h);
    double explained = 0.0;
    for (std::size_t i = 0; i < k; ++i) explained += b[i] * h[i];
    const double rss = s - explained;
    // A NaN residual sum fails the comparison and takes the floor as well.
    sigma2.push_back((rss > floor ? rss : floor) / m);
  }
  return sigma2;
}

Result<std::vector<double>> fit_variances(SeriesView x, ArMethod method,
                                          std::size_t p, const CallContext& ctx) {
  switch (method) {
    case ArMethod::Yw: {
      Result<ArFit> fit = yule_walker(x, p, ctx);
      if (!fit.ok()) return fit.error();
      return std::move(fit).value().sigma2;
    }
    case ArMethod::Burg: {
      Result<ArFit> fit = burg(x, p, ctx);
      if (!fit.ok()) return fit.error();
      return std::move(fit).value().sigma2;
    }
    case ArMethod::Ols:
      return ols_variances(x, p, ctx);
  }
  QUINDLE_CHECK(false, "ic_order: unknown method");
  return std::vector<double>();
}

double floor_one(double v) { return v > 1.0 ? v : 1.0; }

// One value per order from the innovation variances, N the series length.
std::vector<double> criterion_values(Criterion criterion, const std::vector<double>& sigma2,
                                     double big_n) {
  const std::size_t len = sigma2.size();
  const double ln_n = std::log(big_n);
  std::vector<double> values(len, 0.0);
  if (criterion == Criterion::Cat) {
    // Parzen (1974), with the variances normalised by sigma2_0:
    // CAT(k) = (1/N) sum_{j<=k} w_j - w_k, w_j = (N - j) sigma2_0 / (N sigma2_j).
    values[0] = -(1.0 + 1.0 / big_n);
    double sum = 0.0;
    for (std::size_t k = 1; k < len; ++k) {
      const double kd = static_cast<double>(k);
      const double w = (big_n - kd) * sigma2[0] / (big_n * sigma2[k]);
      sum += w;
      values[k] = sum / big_n - w;
    }
    return values;
  }
  for (std::size_t k = 0; k < len; ++k) {
    const double kd = static_cast<double>(k);
    const double s = sigma2[k];
    const double ll = big_n * std::log(s);
    double c = 0.0;
    switch (criterion) {
      case Criterion::Aic:
        c = ll + 2.0 * kd;
        break;
      case Criterion::Aicc: {
        const double g = kd + 1.0;
        c = ll + 2.0 * g + 2.0 * g * (g + 1.0) / floor_one(big_n - g - 1.0);
        break;
      }
      case Criterion::Bic:
        c = ll + kd * ln_n;
        break;
      case Criterion::Hq: {
        const double lln = std::log(ln_n);
        c = ll + 2.0 * kd * (lln > 0.0 ? lln : 0.0);
        break;
      }
      case Criterion::Fpe:
        c = s * (big_n + kd) / floor_one(big_n - kd);
        break;
      case Criterion::Mdl:
        c = (ll + kd * ln_n) / 2.0;
        break;
      case Criterion::Cat:
        break;
    }
    values[k] = c;
  }
  return values;
}

}  // namespace

std::optional<Criterion> parse_criterion(const std::string& name) {
  if (name == "aic") return Criterion::Aic;
  if (name == "aicc") return Criterion::Aicc;
  if (name == "bic") return Criterion::Bic;
  if (name == "hq") return Criterion::Hq;
  if (name == "fpe") return Criterion::Fpe;
  if (name == "cat") return Criterion::Cat;
  if (name == "mdl") return Criterion::Mdl;
  return std::nullopt;
}

std::optional<ArMethod> parse_ar_method(const std::string& name) {
  if (name == "yw") return ArMethod::Yw;
  if (name == "ols") return ArMethod::Ols;
  if (name == "burg") return ArMethod::Burg;
  return std::nullopt;
}

std::size_t first_minimum(const std::vector<double>& values) {
  std::size_t best = 0;
  for (std::size_t k = 0; k < values.size(); ++k) {
    if (values[best] > values[k]) best = k;
  }
  return best;
}

std::size_t default_max_order(std::size_t n) {
  const double f = std::floor(10.0 * std::log10(static_cast<double>(n)));
  // Saturating conversion: negative, -inf and NaN give 0. f is at most ~193.
  const std::size_t cap = f > 0.0 ? static_cast<std::size_t>(f) : 0;
  const std::size_t n1 = n == 0 ? 0 : n - 1;
  const std::size_t p = n1 < cap ? n1 : cap;
  return p > 1 ? p : 1;
}

Result<IcSelection> ic_order(SeriesView x, Criterion criterion, ArMethod method,
                             std::optional<std::size_t> max_order, const CallContext& ctx) {
  const std::size_t p = max_order ? *max_order : default_max_order(x.size());
  Result<std::vector<double>> sigma2 = fit_variances(x, method, p, ctx);
  if (!sigma2.ok()) return sigma2.error();

  IcSelection sel;
  sel.sigma2 = std::move(sigma2).value();
  sel.values = criterion_values(criterion, sel.sigma2, static_cast<double>(x.size()));
  sel.order = first_minimum(sel.values);
  return sel;
}

}  // namespace quindle
