// Compiled with the include roots of the firmware update's library: its own folder and
// the link's, which it links.
#include "link/kdw.h"
#include "update/transfer_values.h"
