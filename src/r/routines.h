// The routine descriptors: the single source of truth from which the load
// entry builds the registration table, the metadata routine describes the
// library, and the wrapper-text routine writes R/wrappers.R.
//
// Adding a routine means adding its entry function (in the file of its
// subsystem) and one descriptor in routines.cpp.
#ifndef QUINDLE_R_ROUTINES_H
#define QUINDLE_R_ROUTINES_H

#include <string>
#include <vector>

#include "r_api.h"

namespace quindle {
namespace r {

// Declared argument kinds. Both optional kinds are recorded as "optional".
enum class ArgKind { Series, Integer, Number, Text, Logical, OptionalInteger, OptionalNumber };

const char* arg_kind_name(ArgKind kind);

struct ArgDescriptor {
  const char* name;
  ArgKind kind;
};

// What a routine returns: a result that may instead be a failure (the method
// routines), the metadata list, or a text.
enum class ReturnKind { Fallible, Metadata, Text };

const char* return_kind_name(ReturnKind kind);

struct RoutineDescriptor {
  const char* name;  // the routine name, e.g. "rs_levinson"
  const char* title;
  std::vector<ArgDescriptor> args;
  ReturnKind returns;
  bool hidden;
  DL_FUNC entry;
  int entry_arity;  // the parameter count of entry, checked at load time

  std::string c_name() const { return std::string("wrap__") + name; }
  // Documentation text: " <title>.\n @noRd" for a visible routine, the title
  // itself for a hidden one.
  std::string doc() const;
};

// The routines in registration order.
const std::vector<RoutineDescriptor>& routine_descriptors();

// The package name the descriptors belong to.
inline const char* package_name() { return "quindle"; }

}  // namespace r
}  // namespace quindle

#endif  // QUINDLE_R_ROUTINES_H
