#!/usr/bin/env bash
# Checks Windows DLLs' export tables against their .def files: exactly the
# names listed there, undecorated (no @n of __stdcall, no leading _), and
# nothing imported but the system's own DLLs (no compiler runtime to carry).
#   check-exports.sh OBJDUMP DLL DEF [DLL DEF ...]
set -euo pipefail
objdump=$1
shift
status=0
while [ $# -ge 2 ]; do
  dll=$1 def=$2
  shift 2
  want=$(sed -n '/^EXPORTS/,$p' "$def" | sed '1d; s/;.*//; s/[[:space:]]//g; /^$/d' | sort)
  table=$("$objdump" -p "$dll")
  have=$(printf '%s\n' "$table" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' \
           | sed -n 's/^[[:space:]]*\[[[:space:]]*[0-9]*\][[:space:]]*//p' | sort)
  if [ "$have" != "$want" ]; then
    echo "FAIL $dll exports:"; diff <(printf '%s\n' "$want") <(printf '%s\n' "$have") | sed 's/^/  /'
    status=1
  else
    echo "ok   $(basename "$dll"): $(printf '%s' "$have" | tr '\n' ' ')"
  fi
  imports=$(printf '%s\n' "$table" | sed -n 's/^[[:space:]]*DLL Name: //p' | sort -u)
  foreign=$(printf '%s\n' "$imports" | grep -viE '^(kernel32|msvcrt|user32|advapi32)\.dll$' || true)
  if [ -n "$foreign" ]; then
    echo "FAIL $dll needs $(printf '%s' "$foreign" | tr '\n' ' ')"
    status=1
  fi
done
exit $status
