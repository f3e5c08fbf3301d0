#!/bin/sh
# Writes the header that renames the stock SQLite (bench/CMakeLists.txt): one
# "#define sqlite3_x stock_sqlite3_x" for each sqlite3_ name in sqlite3.c, but those that
# sqlite3.c, as the compiler sees it, defines as macros itself (in place of an interface
# it leaves out). The build checks afterwards that every symbol the library defines
# carries the prefix.
#   stock_sqlite_names.sh C-COMPILER SQLITE3_C HEADER
set -eu
own=$("$1" -E -dM "$2" | sed -n 's/^#define \(sqlite3_[A-Za-z0-9_]*\).*/\1/p' | sort -u)
{
    echo '/* Made from sqlite3.c by the build: the names of the stock SQLite, renamed. */'
    grep -o 'sqlite3_[A-Za-z0-9_]*' "$2" | sort -u | { grep -vxF "${own:-/}" || true; } |
        sed 's/.*/#define & stock_&/'
} >"$3.new"
mv "$3.new" "$3"
