#include "segment/word_matrix.h"
