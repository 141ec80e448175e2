#include "convert/scale_mode.h"

// Placeholder until the conversion run is built.
int RunScaleMode(int, char**) { return 0; }
