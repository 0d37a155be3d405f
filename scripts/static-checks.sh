#!/bin/sh
# clang-tidy over the product code and clang-format over every C++ file; any finding fails.
# Needs a configured default build (cmake --preset default) for its compile commands.
set -eu
cd "$(dirname "$0")/.."
db=build/default
[ -f "$db/compile_commands.json" ] || cmake --preset default >/dev/null

echo "clang-tidy: product code"
ls config/*.cpp service/*.cpp client/*.cpp host/*.cpp |
    xargs -P "$(nproc)" -n 1 clang-tidy -p "$db" --quiet

echo "clang-format: every C++ file"
git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror
echo "static checks: no findings"
