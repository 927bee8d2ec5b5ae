// Library entry: R calls R_init_quindle when it loads quindle.so.
#include <string>
#include <vector>

#include "boundary.h"
#include "protect.h"
#include "r_api.h"
#include "routines.h"

extern "C" __attribute__((visibility("default"))) void R_init_quindle(DllInfo* dll) {
  using quindle::r::RoutineDescriptor;
  // 0. The continuations of the unwind protection, before any C++ object
  // lives in this frame: an allocation failure here fails the load.
  quindle::r::make_continuations();

  // 1. The internal-failure report hook, once per process.
  quindle::r::install_failure_hook();

  // 2. The routine table from the declarations, with its null terminator. R
  // keeps pointers to the names, so they live as long as the process.
  static std::vector<std::string> names;
  static std::vector<R_CallMethodDef> table;
  if (table.empty()) {
    const std::vector<const RoutineDescriptor*>& routines = quindle::r::routine_table();
    for (const RoutineDescriptor* d : routines) names.push_back(d->c_name());
    for (std::size_t i = 0; i < routines.size(); ++i) {
      table.push_back(
          {names[i].c_str(), routines[i]->entry, static_cast<int>(routines[i]->args.size())});
    }
    table.push_back({nullptr, nullptr, 0});
  }

  // 3-5. .Call routines only; no dynamic lookup; names as text or symbol.
  R_registerRoutines(dll, nullptr, table.data(), nullptr, nullptr);
  R_useDynamicSymbols(dll, FALSE);
  R_forceSymbols(dll, FALSE);
}
