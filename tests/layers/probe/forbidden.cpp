// Compiled with the include roots of the firmware update's library, which may not use
// the panels: the compiler must not find this header.
#include "panels/number_text.h"
