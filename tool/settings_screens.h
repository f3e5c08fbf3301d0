// The settings screens that KORATOOL's menus and first-run set-up start. Each reads the
// keyboard itself, opens and closes its own windows, and saves the configuration record
// before it returns.
#pragma once
#include <cstdint>
#include <string>

// The Colours screen from the menu: its save also marks the practice configured. The
// first-run set-up's form of it leaves that mark to the end of the whole set-up.
void ColoursScreen();
void FirstRunColoursScreen();
void DriveScreen();
void DefaultsScreen();
void LocationsScreen();
void AskPaymentType(uint8_t initial);
void AskDistrict(uint8_t initial);
// Returns the two-character code of the chosen specialty; code is the current one.
std::string SpecialtyPicker(const std::string& code, uint16_t colour1, uint16_t colour2,
                            uint16_t colour3, uint16_t colour4);
void NewServiceCodesScreen();
