// File names of the engine's databases.
#include "db/db_names.h"

#include "db/db.h"

#include <algorithm>

namespace {
std::string_view Cut(std::string_view s) {
    return s.substr(0, std::min(s.size(), MaxNameText));
}
} // namespace

bool HasExtension(std::string_view name, size_t& dotPos) {
    name = Cut(name);
    size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || name.find('\\', dot) != std::string_view::npos)
        return false;
    dotPos = dot;
    return true;
}

std::string MakeFileName(std::string_view name, std::string_view ext) {
    name = Cut(name);
    size_t dot = 0;
    std::string result =
        HasExtension(name, dot) ? std::string(name.substr(0, dot + 1)) : std::string(name) + '.';
    result += ext;
    return std::string(Cut(result));
}

std::string RemoveBlanks(std::string_view text) {
    std::string result(Cut(text));
    result.erase(std::remove(result.begin(), result.end(), ' '), result.end());
    return result;
}

void SplitNames(std::string_view spec, std::string& first, std::string& second) {
    std::string all = RemoveBlanks(spec);
    size_t semi = all.find(';');
    if (semi == std::string::npos) {
        first = second = all;
        return;
    }
    first = all.substr(0, semi);
    second = all.substr(semi + 1);
}

void SplitDatabaseName(std::string_view name, std::string& dataName, std::string& indexName) {
    std::string rest, third;
    SplitNames(name, dataName, rest);
    SplitNames(rest, indexName, third);
}

DbFileNames DbFilesOf(std::string_view name) {
    std::string data, rest, index, third;
    SplitNames(name, data, rest);
    SplitNames(rest, index, third);
    DbFileNames files;
    files.data = MakeFileName(data, "DAT");
    files.index = MakeFileName(index, "IX");
    files.journal = MakeFileName(data, "DIA");
    files.setAside = MakeFileName(third != index ? third : data, "SAV");
    files.report = MakeFileName(data, "MSG");
    return files;
}
