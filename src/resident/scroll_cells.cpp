#include "resident/scroll.h"

// Set by program entry before any run or going resident.
pc::FarPtr scroll_cells = {};
