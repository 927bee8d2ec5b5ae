// The .Call entry functions, one per routine, defined in the file of their
// subsystem. R objects in, one R object out.
#ifndef QUINDLE_R_ENTRIES_H
#define QUINDLE_R_ENTRIES_H

#include "r_api.h"

extern "C" {
SEXP wrap__rs_qn(SEXP x);
SEXP wrap__rs_robust_acf(SEXP x, SEXP max_lag);
SEXP wrap__rs_levinson(SEXP x, SEXP k_max);
SEXP wrap__get_quindle_metadata();
SEXP wrap__make_quindle_wrappers(SEXP use_symbols, SEXP package_name);
}

#endif  // QUINDLE_R_ENTRIES_H
