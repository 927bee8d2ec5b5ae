#include "core.h"

#include <cmath>

namespace quindle {

std::string CoreError::message() const {
  switch (kind_) {
    case Kind::TooShort:
      return "series of length " + std::to_string(n_) + " is too short (need at least " +
             std::to_string(need_) + ")";
    case Kind::NonFinite:
      return "input contains NaN or infinite values";
    case Kind::Singular:
      return "sample covariance matrix is singular";
    case Kind::InvalidArgument:
      return "invalid argument: " + text_;
  }
  return "unknown core error";
}

bool all_finite(const std::vector<double>& x) {
  for (double v : x) {
    if (!std::isfinite(v)) return false;
  }
  return true;
}

double mean(const std::vector<double>& x) {
  double s = 0.0;
  for (double v : x) s += v;
  return s / static_cast<double>(x.size());
}

bool is_constant(const std::vector<double>& x) {
  if (x.empty()) return false;
  for (double v : x) {
    if (!(v == x[0])) return false;
  }
  return true;
}

std::vector<double> centre(const std::vector<double>& x) {
  std::vector<double> r(x.size(), 0.0);
  if (is_constant(x)) return r;
  const double m = mean(x);
  for (std::size_t t = 0; t < x.size(); ++t) r[t] = x[t] - m;
  return r;
}

}  // namespace quindle
