// Entry points of the maintenance tools that are not built yet. Each returns at once; a
// tool's own file replaces its entry here when it is built.
#include "maint/maintenance_tools.h"

void RestoreMenu() {}
void UpdateFees() {}
