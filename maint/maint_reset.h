// The maintenance tools' state put back as a process starts, for tests between cases.
#pragma once

// The fee update's state (its schedule list given back to the heap).
void ResetMaint();
