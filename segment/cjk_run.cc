#include "segment/cjk_run.h"
