// File names of the engine's databases: extensions and the "data;index" form of a
// database name. Names are taken as at most 128 characters.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

constexpr size_t MaxNameText = 128;

// Whether the name has an extension: a last "." with no "\" after it. dotPos receives
// the dot's index (from 0).
bool HasExtension(std::string_view name, size_t& dotPos);
// The name with its extension replaced by ext, or ext added: SERVFEE + DAT gives
// SERVFEE.DAT, A:\X.Y + DAT gives A:\X.DAT, DIR.X\NAME + IX gives DIR.X\NAME.IX.
std::string MakeFileName(std::string_view name, std::string_view ext);
std::string RemoveBlanks(std::string_view text);
// Blanks removed; with a ";", first is the text before the first one and second the
// rest after it; otherwise both are the whole text.
void SplitNames(std::string_view spec, std::string& first, std::string& second);
// A database name split into its data name and index name: SplitNames twice, so that
// "D;X;T" gives D and X (a third part belongs to the rebuild alone).
void SplitDatabaseName(std::string_view name, std::string& dataName, std::string& indexName);
