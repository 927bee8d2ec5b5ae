# The main job on a real series: the orders of Lake Huron's annual levels,
# 1875-1972 (datasets::LakeHuron), by every method of the package.
.libPaths(c(normalizePath(".lib"), .libPaths()))
suppressPackageStartupMessages(library(quindle))
LakeHuron <- datasets::LakeHuron
print(identify_orders(LakeHuron))
