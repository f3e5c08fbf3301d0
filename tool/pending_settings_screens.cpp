// Entry points of the settings screens that are not built yet. Each returns at once and
// changes nothing, so the menus and the first-run set-up can run around them; a screen's
// own file replaces its entry here when it is built.
#include "tool/settings_screens.h"

void ColoursScreen() {}
void DriveScreen() {}
void DefaultsScreen() {}
void LocationsScreen() {}
void AskPaymentType(uint8_t) {}
void AskDistrict(uint8_t) {}
std::string SpecialtyPicker(const std::string& code, uint16_t, uint16_t, uint16_t, uint16_t) {
    return code;
}
void NewServiceCodesScreen() {}
