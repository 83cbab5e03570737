#!/usr/bin/env bash
# The N longest functions of the program's sources (tests aside): lines, name, file:line.
#   scripts/longest_functions.sh [TREE] [N]     (universal-ctags; N is 15 by default)
set -eu
cd "${1:-.}"
n=${2:-15}
git ls-files 'data/*.cc' 'data/*.h' 'platform/*.cc' 'platform/*.h' 'host/*.cc' 'host/*.h' \
  'output/*.cc' 'output/*.h' 'voucher/*.cc' 'voucher/*.h' 'cli/*.cc' 'cli/*.h' |
  grep -v '_test\.cc$' |
  xargs ctags -x --_xformat='%{end} %{line} %{kind} %{scope} %{name} %{input}' --kinds-c++=f -o - 2>/dev/null |
  awk '$1 != "" && $1 ~ /^[0-9]+$/ { len = $1 - $2 + 1; s = ($4 == "-") ? $5 : $4 "::" $5; sub(/^[a-z]+:/, "", s); printf "%5d  %s  %s:%d\n", len, s, $6, $2 }' |
  sort -rn | head -n "$n"
