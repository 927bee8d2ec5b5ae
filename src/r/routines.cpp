/*
 * Keeps the fixed list of routines and the text helpers used to describe them. The metadata and
 * wrapper generators walk this table, so its order is also the order of their output. A new
 * routine needs both an extern declaration and a table entry here.
 */
#include "routines.h"

namespace quindle {
namespace r {

// Declared in the entry files of their subsystems.
extern const RoutineDescriptor rs_ic_order;
extern const RoutineDescriptor rs_fh_order;
extern const RoutineDescriptor rs_jirak_order;
extern const RoutineDescriptor rs_svc_order;
extern const RoutineDescriptor rs_hankel_svt_order;
extern const RoutineDescriptor rs_hankel_rank_order;
extern const RoutineDescriptor rs_eacf;
extern const RoutineDescriptor rs_hannan_rissanen;
extern const RoutineDescriptor rs_integration_order;
extern const RoutineDescriptor rs_qn;
extern const RoutineDescriptor rs_robust_acf;
extern const RoutineDescriptor rs_levinson;
extern const RoutineDescriptor get_quindle_metadata;
extern const RoutineDescriptor make_quindle_wrappers;

// The table holds addresses of namespace-scope objects, so it owns nothing and its pointers stay
// valid while the library is loaded.
const std::vector<const RoutineDescriptor*>& routine_table() {
  // Built on first use, after every descriptor has been initialised at load.
  static const std::vector<const RoutineDescriptor*> table = {
      &rs_ic_order,
      &rs_fh_order,
      &rs_jirak_order,
      &rs_svc_order,
      &rs_hankel_svt_order,
      &rs_hankel_rank_order,
      &rs_eacf,
      &rs_hannan_rissanen,
      &rs_integration_order,
      &rs_qn,
      &rs_robust_acf,
      &rs_levinson,
      &get_quindle_metadata,
      &make_quindle_wrappers,
  };
  return table;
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
  // Reached only by a value outside the enumerators; a new enumerator needs its own case above.
  return "unknown";
}

// The leading spaces matter: the wrapper generator puts its comment prefix directly before each
// line.
std::string RoutineDescriptor::doc() const {
  if (hidden) return title;
  return std::string(" ") + title + ".\n @noRd";
}

}  // namespace r
}  // namespace quindle
