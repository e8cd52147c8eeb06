#include "segment/driver.h"
