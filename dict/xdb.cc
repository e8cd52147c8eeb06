#include "dict/xdb.h"
