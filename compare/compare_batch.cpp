#include "compare/compare_batch.h"

// Placeholder until the batch comparison is built.
int CompareBatch::Run() { return 1; }
