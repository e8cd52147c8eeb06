# SPDX-License-Identifier: MIT
# The test parts_built: fails, naming each part of the product that this
# build could not make or test and what to install (or switch off).
file(READ "${LIST}" missing)
message(FATAL_ERROR "${missing}")
