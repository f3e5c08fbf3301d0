// The names of the product's files that more than one of the programs names: the
// billing program reads them, koratool edits or checks them, koraupdate installs them.
// KORA.CFG's own names are in config_file.h.
#pragma once

// The diagnosis list, and the previous version that its editor keeps.
inline constexpr char DiagnosesFileName[] = "KORA.DX";
inline constexpr char DiagnosesBackupName[] = "KORA.DK";
