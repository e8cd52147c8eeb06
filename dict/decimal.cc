#include "dict/decimal.h"
