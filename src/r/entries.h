// The .Call entry functions, one per routine, defined in the file of their
// subsystem. R objects in, one R object out.
#ifndef QUINDLE_R_ENTRIES_H
#define QUINDLE_R_ENTRIES_H

#include "r_api.h"

extern "C" {
SEXP wrap__rs_ic_order(SEXP x, SEXP criterion_name, SEXP method_name, SEXP max_order);
SEXP wrap__rs_fh_order(SEXP x, SEXP statistic_name, SEXP threshold_name, SEXP c, SEXP alpha,
                       SEXP memory);
SEXP wrap__rs_jirak_order(SEXP x, SEXP alpha, SEXP memory);
SEXP wrap__rs_integration_order(SEXP x, SEXP max_d, SEXP alpha, SEXP test_name);
SEXP wrap__rs_eacf(SEXP x, SEXP max_ar, SEXP max_ma, SEXP band);
SEXP wrap__rs_hannan_rissanen(SEXP x, SEXP max_p, SEXP max_q, SEXP erratum);
SEXP wrap__rs_svc_order(SEXP x, SEXP penalty_name, SEXP window_factor, SEXP window);
SEXP wrap__rs_hankel_svt_order(SEXP x, SEXP c, SEXP k);
SEXP wrap__rs_hankel_rank_order(SEXP x, SEXP alpha, SEXP k);
SEXP wrap__rs_qn(SEXP x);
SEXP wrap__rs_robust_acf(SEXP x, SEXP max_lag);
SEXP wrap__rs_levinson(SEXP x, SEXP k_max);
SEXP wrap__get_quindle_metadata();
SEXP wrap__make_quindle_wrappers(SEXP use_symbols, SEXP package_name);
}

#endif  // QUINDLE_R_ENTRIES_H
