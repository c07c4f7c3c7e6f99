#!/usr/bin/env bash
# Keeps the kit's modules in their order (CODE-MAP.md draws it):
#
#   platform -> kit/util -> kit/session -> kit/link -> kit/output -> kit/console
#     -> kit/display -> kit/ (the top) -> door -> tools
#
# A file may include the headers of its own module and of the modules before it, never of
# one after it; so no module below the top includes kit/kit.h. Given a build directory
# (an argument, or ZURO_BUILD_DIR), the libraries built there are checked the same way: no
# module's library may need a symbol that only a library after it defines, which catches
# a call the includes do not show (a function declared by hand).
# Exits non-zero, naming every offender, when the order is broken.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

# The place of a path in the order, or nothing for a path outside it (tests, bench, the
# system's headers).
rank() {
  case "$1" in
    platform/*) echo 0 ;;
    kit/util/*) echo 1 ;;
    kit/session/*) echo 2 ;;
    kit/link/*) echo 3 ;;
    kit/output/*) echo 4 ;;
    kit/console/*) echo 5 ;;
    kit/display/*) echo 6 ;;
    kit/*/*) echo "" ;;  # a module folder not yet placed in the order: reported below
    kit/*) echo 7 ;;
    door/*) echo 8 ;;
    tools/*) echo 9 ;;
    *) echo "" ;;
  esac
}

failed=0
while IFS= read -r file; do
  own=$(rank "$file")
  if [ -z "$own" ]; then
    echo "check_layers: $file lies in a module the order does not name" >&2
    failed=1
    continue
  fi
  while IFS=: read -r line target; do
    [ -n "$target" ] || continue
    theirs=$(rank "$target")
    [ -n "$theirs" ] || continue
    if [ "$theirs" -gt "$own" ]; then
      echo "check_layers: $file:$line includes $target, which lies above it" >&2
      failed=1
    fi
  done < <(awk '/^[ \t]*#[ \t]*include[ \t]*"/ {
      target = $0; sub(/^[^"]*"/, "", target); sub(/".*/, "", target); print FNR ":" target
    }' "$file")
done < <(find platform kit door tools -type f \( -name '*.h' -o -name '*.cpp' \) | sort)

build="${1:-${ZURO_BUILD_DIR:-}}"
if [ -n "$build" ] && [ -f "$build/libkit_state.a" ]; then
  libs=(zuro_platform kit_util kit_session kit_link kit_output kit_console kit_display kit_state)
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' EXIT
  for i in "${!libs[@]}"; do
    nm -C --defined-only "$build/lib${libs[$i]}.a" 2>/dev/null |
      awk '$2 ~ /^[TWVDRB]$/ { $1 = ""; $2 = ""; print substr($0, 3) }' | sort -u >"$scratch/def$i"
    nm -C --undefined-only "$build/lib${libs[$i]}.a" 2>/dev/null |
      awk 'NF >= 2 { $1 = ""; print substr($0, 2) }' | sort -u >"$scratch/und$i"
  done
  for i in "${!libs[@]}"; do
    for j in "${!libs[@]}"; do
      [ "$j" -gt "$i" ] || continue
      # Inline functions and templates are emitted where they are used, so only the
      # symbols a library above defines and the one below neither defines nor inlines.
      comm -12 "$scratch/und$i" "$scratch/def$j" | comm -23 - "$scratch/def$i" |
        grep -v -e '^std::' -e '^__gnu' -e '^typeinfo' -e '^vtable' >"$scratch/up" || true
      if [ -s "$scratch/up" ]; then
        echo "check_layers: ${libs[$i]} calls into ${libs[$j]}, which lies above it:" >&2
        sed 's/^/  /' "$scratch/up" >&2
        failed=1
      fi
    done
  done
fi

[ "$failed" = 0 ] && echo "check_layers: the kit's modules keep their order"
exit "$failed"
