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
constexpr ArgKind kText = ArgKind::Text;
constexpr ArgKind kLogical = ArgKind::Logical;

#define QUINDLE_ENTRY(fn) as_dl(&fn), arity(&fn)

}  // namespace

const char* arg_kind_name(ArgKind kind) {
  switch (kind) {
    case ArgKind::Series: return "series";
    case ArgKind::Integer: return "integer";
    case ArgKind::Number: return "number";
    case ArgKind::Text: return "text";
    case ArgKind::Logical: return "logical";
    case ArgKind::OptionalInteger:
    case ArgKind::OptionalNumber: return "optional";
  }
  return "unknown";
}

const char* return_kind_name(ReturnKind kind) {
  switch (kind) {
    case ReturnKind::Fallible: return "value or error";
    case ReturnKind::Metadata: return "metadata list";
    case ReturnKind::Text: return "character";
  }
  return "unknown";
}

std::string RoutineDescriptor::doc() const {
  if (hidden) return title;
  return std::string(" ") + title + ".\n @noRd";
}

const std::vector<RoutineDescriptor>& routine_descriptors() {
  static const std::vector<RoutineDescriptor> table = {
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
