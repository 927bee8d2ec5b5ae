#include "distributions.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quindle {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Lanczos coefficients for g = 7, n = 9.
constexpr double kLanczos[9] = {
    0.9999999999998099,   676.5203681218851,     -1259.1392167224028,
    771.3234287776531,    -176.6150291621406,    12.507343278686905,
    -0.13857109526572012, 9.984369578019572e-06, 1.5056327351493116e-07};

// ln sqrt(2 pi).
constexpr double kLnSqrt2Pi = 0.9189385332046727;

// Floor that keeps the continued fraction away from division by zero.
constexpr double kTiny = 1e-300;
// 1 / kTiny as it rounds in double precision.
constexpr double kInvTiny = 9.999999999999999e+299;

// Upper limit on the number of steps of either incomplete gamma expansion.
constexpr int kMaxGammaSteps = 500;

// Imhof integration: panels below this size count as negligible; more than
// kSmallPanelRun consecutive negligible panels end the integration, as does
// the cap on the number of panels.
constexpr double kSmallPanel = 1e-13;
constexpr int kSmallPanelRun = 50;
constexpr long kMaxPanels = 200000;

// 0.05 ln 50: the default level is 0.05 at n = 50.
constexpr double kDefaultLevelScale = 0.19560115027140731;

// Probability that a sum of non-negative terms exceeds x when it is
// identically zero.
double degenerate_sf(double x) { return x > 0.0 ? 0.0 : 1.0; }

// exp(a ln x - x - ln Gamma(a)): the common factor of both expansions of the
// incomplete gamma function.
double gamma_prefactor(double a, double x) { return std::exp(a * std::log(x) - x - ln_gamma(a)); }

// Imhof's integrand sin(theta(u)) / (u rho(u)) for positive weights w with
// sum s; its limit at u = 0 is (s - x) / 2.
double imhof_integrand(double u, double x, double s, const std::vector<double>& w) {
  if (u == 0.0) return (s - x) / 2.0;
  double theta = -x * u / 2.0;
  double ln_rho = 0.0;
  for (double wj : w) {
    theta += 0.5 * std::atan(wj * u);
    ln_rho += 0.25 * std::log(1.0 + wj * wj * (u * u));
  }
  return std::sin(theta) / (std::exp(ln_rho) * u);
}

}  // namespace

double ln_gamma(double x) {
  if (x < 0.5) {
    // Reflection: Gamma(x) Gamma(1 - x) = pi / sin(pi x).
    return std::log(kPi / std::sin(kPi * x)) - ln_gamma(1.0 - x);
  }
  const double y = x - 1.0;
  const double t = y + 7.5;
  double a = kLanczos[0];
  for (int i = 1; i <= 8; ++i) a += kLanczos[i] / (y + static_cast<double>(i));
  return kLnSqrt2Pi + (y + 0.5) * std::log(t) - t + std::log(a);
}

double gamma_q(double a, double x) {
  if (a <= 0.0 || x < 0.0) return kNaN;
  if (x == 0.0) return 1.0;
  if (x < a + 1.0) {
    // Power series of the lower function: P(a, x) = prefactor * sum_k x^k /
    // (a (a + 1) ... (a + k)).
    double term = 1.0 / a;
    double sum = term;
    double d = a;
    for (int step = 0; step < kMaxGammaSteps; ++step) {
      d += 1.0;
      term = term * x / d;
      sum += term;
      if (std::fabs(sum) * 1e-16 > std::fabs(term)) break;
    }
    return 1.0 - sum * gamma_prefactor(a, x);
  }
  // Continued fraction for Q, evaluated by the modified Lentz method.
  double b = x + 1.0 - a;
  double c = kInvTiny;
  double d = 1.0 / b;
  double h = d;
  for (int i = 1; i < kMaxGammaSteps; ++i) {
    const double di = static_cast<double>(i);
    const double an = -di * (di - a);
    b += 2.0;
    d = an * d + b;
    if (std::fabs(d) < kTiny) d = kTiny;
    d = 1.0 / d;
    c = b + an / c;
    if (std::fabs(c) < kTiny) c = kTiny;
    const double delta = d * c;
    h *= delta;
    if (std::fabs(delta - 1.0) < 1e-16) break;
  }
  return gamma_prefactor(a, x) * h;
}

double chi2_sf(double x, double k) { return gamma_q(0.5 * k, 0.5 * x); }

double scaled_chi2_sf(double x, const std::vector<double>& weights) {
  double s1 = 0.0;
  double s2 = 0.0;
  for (double w : weights) {
    s1 += w;
    s2 += w * w;
  }
  if (weights.empty() || s1 <= 0.0 || s2 <= 0.0) return degenerate_sf(x);
  return gamma_q(0.5 * (s1 * s1) / s2, 0.5 * x * s1 / s2);
}

double imhof_sf(double x, const std::vector<double>& weights, const CallContext& ctx) {
  std::vector<double> w;
  for (double wj : weights) {
    if (wj > 0.0) w.push_back(wj);
  }
  if (w.empty()) return degenerate_sf(x);
  double s = 0.0;
  for (double wj : w) s += wj;
  const double h = std::min(kPi / ((x + s) * 0.5 + 1.0) / 20.0, 0.05);
  // For x < -s - 2 the step is negative and the panels would run towards
  // -infinity, giving 1/2 - (1/pi) * integral, the complement of the answer.
  // There a sum of positive multiples of chi-square(1) variables exceeds x
  // with probability 1.
  if (h < 0.0) return 1.0;

  // Each panel's end point u + 2h is the next panel's start, where the
  // integrand is not evaluated again.
  const std::uint64_t panel_work = sat_mul(w.size(), 64);
  double sum = 0.0;
  double u = 0.0;
  double f_start = imhof_integrand(u, x, s, w);
  int small_run = 0;
  for (long panel = 0; panel < kMaxPanels; ++panel) {
    if (ctx.interrupted(panel_work)) return kNaN;
    const double f_mid = imhof_integrand(u + h, x, s, w);
    const double f_end = imhof_integrand(u + 2.0 * h, x, s, w);
    const double p = (f_start + 4.0 * f_mid + f_end) * h / 3.0;
    sum += p;
    if (std::fabs(p) < kSmallPanel) {
      ++small_run;
    } else {
      small_run = 0;
    }
    if (small_run > kSmallPanelRun) break;
    u += 2.0 * h;
    f_start = f_end;
  }
  double r = 0.5 + sum / kPi;
  if (r < 0.0) r = 0.0;
  if (r > 1.0) r = 1.0;
  return r;
}

double critical_value(const CriticalValueTable& table, double level) {
  const double lo = table.front().level;
  const double hi = table.back().level;
  double l = level;
  if (l < lo) l = lo;
  if (l > hi) l = hi;
  for (std::size_t i = 0; i + 1 < table.size(); ++i) {
    if (l <= table[i + 1].level) {
      const double li = table[i].level;
      const double lj = table[i + 1].level;
      const double vi = table[i].value;
      const double vj = table[i + 1].value;
      return vi + (vj - vi) * (std::log(l) - std::log(li)) / (std::log(lj) - std::log(li));
    }
  }
  // Only a NaN level gets here: no comparison holds.
  return table.back().value;
}

double kpss_critical_value(double level) { return critical_value(KPSS_LEVEL_TABLE, level); }

double adf_critical_value(double level) { return critical_value(ADF_CONST_TABLE, level); }

double default_level(std::size_t n) {
  return kDefaultLevelScale / std::max(std::log(static_cast<double>(n)), 1.0);
}

}  // namespace quindle
