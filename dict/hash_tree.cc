#include "dict/hash_tree.h"
