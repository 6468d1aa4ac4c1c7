// The kit reaching for a Vandrel header: not on its include path.
#include "Parameters.h"
