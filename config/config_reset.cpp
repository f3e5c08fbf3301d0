#include "config/config_reset.h"

#include "config/config_file.h"
#include "config/service_codes.h"

void ResetConfig() {
    ResetServiceCodes();
    ResetConfigFile();
}
