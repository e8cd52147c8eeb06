#include "segment/emit.h"
