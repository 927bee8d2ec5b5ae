// R's C API, always included through cpp11 so that its remapping guards hold.
#ifndef QUINDLE_R_R_API_H
#define QUINDLE_R_R_API_H

#include "cpp11/R.hpp"


#endif  // QUINDLE_R_R_API_H
