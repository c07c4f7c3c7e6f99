#!/usr/bin/env bash
# Keeps the kit's modules in their order (CODE-MAP.md draws it):
#
#   platform -> kit/util -> kit/session -> kit/link -> kit/output -> kit/console
#     -> kit/display -> kit/ (the top) -> door -> tools
#
# A file may include the headers of its own module and of the modules before it, never of
# one after it; so no module below the top includes kit/kit.h. An include is taken where
# the compiler finds it, a relative one beside the including file. Inside a folder of the
# kit no two files may need each other, directly or round a circle. Given a build directory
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

# Every include as "file target", the target as the compiler finds it: beside the file
# first (so "../console/tick.h" from kit/output is kit/console/tick.h), then from the top.
includes=$(mktemp)
trap 'rm -f "$includes"' EXIT
while IFS= read -r file; do
  dir=$(dirname "$file")
  while IFS= read -r target; do
    [ -n "$target" ] || continue
    if [ -e "$dir/$target" ] || [[ "$target" == ./* || "$target" == ../* ]]; then
      target=$(realpath -m --relative-to="$top" "$dir/$target")
    fi
    echo "$file $target"
  done < <(awk '/^[ \t]*#[ \t]*include[ \t]*"/ {
      target = $0; sub(/^[^"]*"/, "", target); sub(/".*/, "", target); print target
    }' "$file")
done < <(find platform kit door tools -type f \( -name '*.h' -o -name '*.cpp' \) | sort) >"$includes"

failed=0
while IFS= read -r file; do
  if [ -z "$(rank "$file")" ]; then
    echo "check_layers: $file lies in a module the order does not name" >&2
    failed=1
  fi
done < <(find platform kit door tools -type f \( -name '*.h' -o -name '*.cpp' \) | sort)

while read -r file target; do
  # The tests' own helpers (their door into a module's state among them) are theirs alone.
  if [[ "$target" == tests/* ]]; then
    echo "check_layers: $file includes $target, which only the tests and benchmarks may use" >&2
    failed=1
    continue
  fi
  own=$(rank "$file")
  theirs=$(rank "$target")
  [ -n "$own" ] && [ -n "$theirs" ] || continue
  if [ "$theirs" -gt "$own" ]; then
    echo "check_layers: $file includes $target, which lies above it" >&2
    failed=1
  fi
done <"$includes"

# Inside one folder the files stand in an order too: a file's header and source count as
# one, and no two of them may need each other, however many files lie between.
circles=$(awk '
  function unit(path) { sub(/\.(h|cpp)$/, "", path); return path }
  function folder(path) { sub(/\/[^\/]*$/, "", path); return path }
  {
    from = unit($1); to = unit($2)
    if (from != to && folder(from) == folder(to) && $1 ~ /^kit\//) {
      if (!((from, to) in edge)) { edge[from, to] = 1; next_of[from] = next_of[from] " " to }
      units[from] = 1; units[to] = 1
    }
  }
  function visit(u,    n, i, parts, v, k, path) {
    state[u] = 1; stack[++depth] = u
    n = split(next_of[u], parts, " ")
    for (i = 1; i <= n; ++i) {
      v = parts[i]
      if (state[v] == 1) {
        path = v
        for (k = depth; k >= 1 && stack[k] != v; --k) path = stack[k] " -> " path
        print v " -> " path
      } else if (state[v] == 0) {
        visit(v)
      }
    }
    --depth; state[u] = 2
  }
  END { for (u in units) if (state[u] == 0) visit(u) }
' "$includes")
if [ -n "$circles" ]; then
  echo "check_layers: files of one folder that need each other:" >&2
  sed 's/^/  /' <<<"$circles" >&2
  failed=1
fi

build="${1:-${ZURO_BUILD_DIR:-}}"
if [ -n "$build" ] && [ -f "$build/libkit_state.a" ]; then
  libs=(zuro_platform kit_util kit_session kit_link kit_output kit_console kit_display kit_state)
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch" "$includes"' EXIT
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
