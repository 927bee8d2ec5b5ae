/*
 * Turns failures into user-facing text, holds working buffers to a call's memory budget, and
 * checks and centres series. A refused reservation becomes an invalid-argument error whose text is
 * composed here and prefixed later by message(). Centring tests for a constant series before it
 * uses the mean, and both centring functions follow the same steps so that their results agree.
 */
#include "core.h"

#include <cmath>
#include <cstdio>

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
    case Kind::Interrupted:
      return "computation interrupted";
  }
  return "unknown core error";
}

namespace {

// 1536 -> "1.5 KiB": the size in the largest binary unit that keeps it >= 1.
std::string human_bytes(std::uint64_t bytes) {
  static const char* const units[] = {"bytes", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  double v = static_cast<double>(bytes);
  std::size_t u = 0;
  // The second condition stops at the last unit, so the index cannot run past the table.
  while (v >= 1024.0 && u + 1 < sizeof(units) / sizeof(units[0])) {
    v /= 1024.0;
    ++u;
  }
  if (u == 0) return std::to_string(bytes) + " bytes";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f %s", v, units[u]);
  return buf;
}

}  // namespace

CoreError CoreError::too_much_memory(const std::string& argument, std::uint64_t value,
                                     std::uint64_t bytes, std::uint64_t limit) {
  // A saturated size is no longer the true count, so only a lower bound is printed; 16 EiB is 2^64
  // bytes.
  const std::string need = bytes == kSizeMax
                               ? std::string("more than 16 EiB")
                               : human_bytes(bytes) + " (" + std::to_string(bytes) + " bytes)";
  return invalid_argument(argument + " = " + std::to_string(value) + " needs " + need +
                          " of working memory, more than the " + human_bytes(limit) +
                          " this call may use");
}

std::optional<CoreError> CallContext::reserve(std::uint64_t bytes, const char* argument,
                                              std::uint64_t value) const {
  // Each request is compared with the whole limit and nothing is deducted, so successive
  // reservations do not add up. A request equal to the limit passes.
  if (bytes > memory_limit_)
    return CoreError::too_much_memory(argument, value, bytes, memory_limit_);
  return std::nullopt;
}

bool all_finite(SeriesView x) {
  for (double v : x) {
    if (!std::isfinite(v)) return false;
  }
  return true;
}

std::optional<CoreError> check_series(SeriesView x, std::uint64_t need) {
  // Length is tested first, so a short series that also holds NaN reports TooShort.
  if (x.size() < need) return CoreError::too_short(x.size(), need);
  if (!all_finite(x)) return CoreError::non_finite();
  return std::nullopt;
}

double mean(SeriesView x) {
  double s = 0.0;
  for (double v : x) s += v;
  return s / static_cast<double>(x.size());
}

bool is_constant(SeriesView x) {
  if (x.empty()) return false;
  for (double v : x) {
    // Written as a negated equality so that NaN, unequal even to itself, makes the result false.
    if (!(v == x[0])) return false;
  }
  return true;
}

std::vector<double> centre(SeriesView x) {
  std::vector<double> r(x.size(), 0.0);
  if (is_constant(x)) return r;
  const double m = mean(x);
  for (std::size_t t = 0; t < x.size(); ++t) r[t] = x[t] - m;
  return r;
}

void centre_in_place(std::vector<double>& v) {
  if (is_constant(v)) {
    for (double& e : v) e = 0.0;
    return;
  }
  // The mean must be complete before the loop overwrites the values it is computed from.
  const double m = mean(v);
  for (double& e : v) e = e - m;
}

}  // namespace quindle
