// The maintenance tools behind KORATOOL's Maintenance menu. Each is modal: it opens its
// windows, talks to the user, and closes them again before it returns.
#pragma once
#include <cstdint>

void RestoreMenu();
void UpdateFees();
void DiagnosesEditor(uint16_t windowColour, uint16_t frameColour, uint16_t textColour,
                     uint16_t highlightColour);
void JournalEditor(uint16_t windowColour, uint16_t frameColour, uint16_t textColour,
                   uint16_t highlightColour);
