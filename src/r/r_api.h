// R's C API, always included through cpp11 so that its remapping guards hold.
#ifndef QUINDLE_R_R_API_H
#define QUINDLE_R_R_API_H

#include "cpp11/R.hpp"
// clang-format off
#include <R_ext/Rdynload.h>
// clang-format on

#endif  // QUINDLE_R_R_API_H
