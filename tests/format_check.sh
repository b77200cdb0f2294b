#!/usr/bin/env bash
# Fails when a C++ file of the project differs from what .clang-format says;
# `clang-format -i FILE` mends it.
set -euo pipefail
cd "${1:-.}"
mapfile -t files < <(git ls-files '*.cpp' '*.h')
clang-format --dry-run --Werror "${files[@]}"
echo "${#files[@]} files as .clang-format says"
