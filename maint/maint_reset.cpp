#include "maint/maint_reset.h"

#include "maint/fee_update.h"

void ResetMaint() {
    ResetFeeUpdate();
}
