#include "routines.h"

#include "entries.h"

namespace quindle {
namespace r {

namespace {

template <class... Args>
constexpr int arity(SEXP (*)(Args...)) {
  return static_cast<int>(sizeof...(Args));
}

template <class F>
DL_FUNC as_dl(F* f) {
  return reinterpret_cast<DL_FUNC>(f);
}

constexpr ArgKind kSeries = ArgKind::Series;
constexpr ArgKind kInteger = ArgKind::Integer;
constexpr ArgKind kNumber = ArgKind::Number;
constexpr ArgKind kText = ArgKind::Text;
constexpr ArgKind kLogical = ArgKind::Logical;
constexpr ArgKind kOptionalInteger = ArgKind::OptionalInteger;
constexpr ArgKind kOptionalNumber = ArgKind::OptionalNumber;

#define QUINDLE_ENTRY(fn) as_dl(&fn), arity(&fn)

}  // namespace

const char* arg_kind_name(ArgKind kind) {
  switch (kind) {
    case ArgKind::Series:
      return "series";
    case ArgKind::Integer:
      return "integer";
    case ArgKind::Number:
      return "number";
    case ArgKind::Text:
      return "text";
    case ArgKind::Logical:
      return "logical";
    case ArgKind::OptionalInteger:
    case ArgKind::OptionalNumber:
      return "optional";
  }
  return "unknown";
}

const char* return_kind_name(ReturnKind kind) {
  switch (kind) {
    case ReturnKind::Fallible:
      return "value or error";
    case ReturnKind::Metadata:
      return "metadata list";
    case ReturnKind::Text:
      return "character";
  }
  return "unknown";
}

std::string RoutineDescriptor::doc() const {
  if (hidden) return title;
  return std::string(" ") + title + ".\n @noRd";
}

const std::vector<RoutineDescriptor>& routine_descriptors() {
  static const std::vector<RoutineDescriptor> table = {
      {"rs_ic_order",
       "Information-criterion order selection",
       {{"x", kSeries},
        {"criterion_name", kText},
        {"method_name", kText},
        {"max_order", kOptionalInteger}},
       ReturnKind::Fallible,
       false,
       QUINDLE_ENTRY(wrap__rs_ic_order)},
      {"rs_fh_order",
       "Fine–Hwang threshold order selection",
       {{"x", kSeries},
        {"statistic_name", kText},
        {"threshold_name", kText},
        {"c", kNumber},
        {"alpha", kNumber},
        {"memory", kOptionalInteger}},
       ReturnKind::Fallible,
       false,
       QUINDLE_ENTRY(wrap__rs_fh_order)},
      {"rs_jirak_order",
       "Jirak's refitted order estimator q^(5)",
       {{"x", kSeries}, {"alpha", kNumber}, {"memory", kOptionalInteger}},
       ReturnKind::Fallible,
       false,
       QUINDLE_ENTRY(wrap__rs_jirak_order)},
      {"rs_svc_order",
       "Bauer's SVC estimator of the McMillan degree",
       {{"x", kSeries},
        {"penalty_name", kText},
        {"window_factor", kNumber},
        {"window", kOptionalInteger}},
       ReturnKind::Fallible,
       false,
       QUINDLE_ENTRY(wrap__rs_svc_order)},
      {"rs_hankel_svt_order",
       "Hankel singular-value-threshold estimator",
       {{"x", kSeries}, {"c", kNumber}, {"k", kOptionalInteger}},
       ReturnKind::Fallible,
       false,
       QUINDLE_ENTRY(wrap__rs_hankel_svt_order)},
      {"rs_hankel_rank_order",
       "Sequential rank test on the autocovariance Hankel",
       {{"x", kSeries}, {"alpha", kOptionalNumber}, {"k", kOptionalInteger}},
       ReturnKind::Fallible,
       false,
       QUINDLE_ENTRY(wrap__rs_hankel_rank_order)},
      {"rs_eacf",
       "Extended sample autocorrelation function",
       {{"x", kSeries}, {"max_ar", kInteger}, {"max_ma", kInteger}, {"band", kNumber}},
       ReturnKind::Fallible,
       false,
       QUINDLE_ENTRY(wrap__rs_eacf)},
      {"rs_hannan_rissanen",
       "Hannan–Rissanen order selection and initial estimates",
       {{"x", kSeries}, {"max_p", kInteger}, {"max_q", kInteger}, {"erratum", kLogical}},
       ReturnKind::Fallible,
       false,
       QUINDLE_ENTRY(wrap__rs_hannan_rissanen)},
      {"rs_integration_order",
       "Order of integration by sequential unit-root tests",
       {{"x", kSeries}, {"max_d", kInteger}, {"alpha", kOptionalNumber}, {"test_name", kText}},
       ReturnKind::Fallible,
       false,
       QUINDLE_ENTRY(wrap__rs_integration_order)},
      {"rs_qn",
       "Q_n robust scale estimator (robustbase conventions)",
       {{"x", kSeries}},
       ReturnKind::Fallible,
       false,
       QUINDLE_ENTRY(wrap__rs_qn)},
      {"rs_robust_acf",
       "Q_n-based robust autocorrelations",
       {{"x", kSeries}, {"max_lag", kInteger}},
       ReturnKind::Fallible,
       false,
       QUINDLE_ENTRY(wrap__rs_robust_acf)},
      {"rs_levinson",
       "Partial autocorrelations and innovation variances by Levinson",
       {{"x", kSeries}, {"k_max", kInteger}},
       ReturnKind::Fallible,
       false,
       QUINDLE_ENTRY(wrap__rs_levinson)},
      {"get_quindle_metadata",
       "Metadata access function.",
       {},
       ReturnKind::Metadata,
       true,
       QUINDLE_ENTRY(wrap__get_quindle_metadata)},
      {"make_quindle_wrappers",
       "Wrapper generator.",
       {{"use_symbols", kLogical}, {"package_name", kText}},
       ReturnKind::Text,
       true,
       QUINDLE_ENTRY(wrap__make_quindle_wrappers)},
  };
  return table;
}

}  // namespace r
}  // namespace quindle
