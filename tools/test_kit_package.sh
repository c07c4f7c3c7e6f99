#!/usr/bin/env bash
# The kit as a door author gets it, tried out of the source tree: installed into a
# temporary prefix, every public header compiled on its own with only that prefix, a door
# built through pkg-config, the examples and the guide's samples configured as a project of
# their own with only that prefix on the search path, the example doors run on make_node
# trees, then the Debian packages built, listed, unpacked and a door run from them.
#
#   tools/test_kit_package.sh BUILD     (BUILD: a configured and built tree)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?usage: test_kit_package.sh BUILD}" && pwd)
scratch=$(mktemp -d /tmp/zuro-kit-package-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
jobs=$(nproc)
fail() { echo "test_kit_package: $*" >&2; exit 1; }

prefix="$scratch/prefix"
cmake --install "$build" --prefix "$prefix" --component kit >/dev/null
[ ! -e "$prefix/gotmail" ] || fail "the kit's component installed the doors too"
# The sysop's install stays as lean as it was: the doors and tools, nothing for authors.
cmake --install "$build" --prefix "$scratch/sysop" >/dev/null
[ -x "$scratch/sysop/gotmail" ] || fail "the sysop's install lacks gotmail"
[ ! -e "$scratch/sysop/include" ] && [ ! -e "$scratch/sysop/lib" ] && [ ! -e "$scratch/sysop/usr" ] ||
  fail "the sysop's install carries the kit or the packages' files: $(ls "$scratch/sysop")"

# Each public header stands alone and needs nothing that is not installed.
for header in "$prefix"/include/zuro/*.h; do
  echo "#include <zuro/$(basename "$header")>" |
    g++ -std=c++20 -Wall -Wextra -Werror -fsyntax-only -I"$prefix/include" -x c++ - ||
    fail "$header does not compile on its own"
done
if grep -h '#include "' "$prefix"/include/zuro/*.h | grep -v '"zuro/' ; then
  fail "an installed header includes one outside include/zuro/"
fi
while read -r included; do
  [ -f "$prefix/include/$included" ] || fail "an installed header includes $included, which is not installed"
done < <(grep -ho '#include "zuro/[^"]*"' "$prefix"/include/zuro/*.h | sed 's/#include "//; s/"$//' | sort -u)

# The guide shows its samples as they are: each code block marked as a sample is that file.
python3 - "$top/docs" <<'PY' || fail "docs/writing-a-door.md and docs/samples/ differ"
import pathlib, re, sys
docs = pathlib.Path(sys.argv[1])
guide = (docs / "writing-a-door.md").read_text()
shown = re.findall(r"<!-- sample: (\S+) -->\n```cpp\n(.*?)```\n", guide, re.S)
files = sorted(p.name for p in (docs / "samples").glob("*.cpp"))
ok = sorted(name for name, _ in shown) == files
for name, code in shown:
    if (docs / "samples" / name).read_text() != code:
        print(f"the guide's {name} is not docs/samples/{name}", file=sys.stderr)
        ok = False
sys.exit(0 if ok else 1)
PY

# pkg-config, as a Makefile would use it.
export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
# shellcheck disable=SC2046
g++ -O1 -o "$scratch/hello-pkg-config" "$top/examples/hello/main.cpp" $(pkg-config --cflags --libs zuro-kit) ||
  fail "hello does not build with pkg-config --cflags --libs zuro-kit"
[ "$(pkg-config --modversion zuro-kit)" = 3.00 ] || fail "pkg-config gives the wrong version"

# The examples and the samples: a project of their own that knows only the prefix.
examples="$scratch/examples"
cmake -S "$top/examples" -B "$examples" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF \
  -DCMAKE_CXX_FLAGS="-Wall -Wextra -Werror" >/dev/null
found=$(sed -n 's/^ZuroKit_DIR:PATH=//p' "$examples/CMakeCache.txt")
[ "$found" = "$prefix/lib/cmake/ZuroKit" ] || fail "find_package(ZuroKit) found $found"
cmake --build "$examples" -j"$jobs" >/dev/null
python3 "$top/tools/examples_e2e.py" "$build/make_node" "$examples/hello/hello" \
  "$examples/oneliners/oneliners"

# The Debian packages.
debs="$scratch/debs"
(cd "$build" && cpack -G DEB -B "$debs" >/dev/null)
doors_deb="$debs/zuro-doors_3.00_$(dpkg --print-architecture).deb"
kit_deb="$debs/zuro-kit-dev_3.00_$(dpkg --print-architecture).deb"
[ -f "$doors_deb" ] && [ -f "$kit_deb" ] || fail "cpack made $(ls "$debs")"
for deb in "$doors_deb" "$kit_deb"; do
  [ "$(dpkg-deb -f "$deb" Version)" = 3.00 ] || fail "$deb: version $(dpkg-deb -f "$deb" Version)"
done
dpkg-deb -f "$doors_deb" Depends | grep -q 'libc6' || fail "zuro-doors does not depend on libc6"
dpkg-deb -f "$kit_deb" Depends | grep -q 'libstdc++-dev' || fail "zuro-kit-dev does not depend on libstdc++-dev"
doors_list=$(dpkg-deb -c "$doors_deb")
kit_list=$(dpkg-deb -c "$kit_deb")
for path in ./opt/zuro/gotmail ./opt/zuro/nomail ./opt/zuro/ROZA.CFG ./opt/zuro/ROZA.ANS \
  ./opt/zuro/door32 ./opt/zuro/make_node ./opt/zuro/screen_view \
  "./usr/bin/door32 -> /opt/zuro/door32" "./usr/bin/make_node -> /opt/zuro/make_node" \
  ./usr/share/doc/zuro-doors/copyright; do
  grep -qF -- "$path" <<<"$doors_list" || fail "zuro-doors lacks $path"
done
for path in ./opt/zuro/include/zuro/kit.h ./opt/zuro/lib/libzuro-kit.a \
  ./opt/zuro/lib/cmake/ZuroKit/ZuroKitConfig.cmake ./opt/zuro/lib/pkgconfig/zuro-kit.pc \
  ./usr/share/doc/zuro-kit-dev/copyright; do
  grep -qF -- "$path" <<<"$kit_list" || fail "zuro-kit-dev lacks $path"
done
if grep -E 'include/(kit|platform)/|\.cpp$' <<<"$kit_list"; then fail "zuro-kit-dev carries the kit's internals"; fi

# Unpacked, a door runs from the package on a node its make_node lays out, and a door
# builds against the unpacked kit.
root="$scratch/root"
dpkg-deb -x "$doors_deb" "$root"
dpkg-deb -x "$kit_deb" "$root"
node="$scratch/node"
"$root/opt/zuro/make_node" "$node" --door-program "$root/opt/zuro/nomail" --multi-line >/dev/null
touch -d 2000-01-01 "$node/NODE1/EXITINFO.BBS" "$scratch/before"
(cd "$node/NODE1" && env -u ZURO_COM1 -u ZURO_SCREEN ZURO_DRIVES="C=$node" RA='C:\' \
  setsid "$node/DOOR/nomail" </dev/null >"$scratch/door.out" 2>"$scratch/door.err") ||
  fail "nomail from the package ended with $?: $(cat "$scratch/door.err")"
grep -q "nomail .* (no mail)" "$node/RA.LOG" || fail "nomail from the package logged no title line"
if grep -q "Runtime error" "$node/RA.LOG"; then fail "nomail from the package logged a fault"; fi
[ "$node/NODE1/EXITINFO.BBS" -nt "$scratch/before" ] ||
  fail "nomail from the package did not write the session record back"
PKG_CONFIG_PATH="$root/opt/zuro/lib/pkgconfig" pkg-config --cflags --libs zuro-kit >"$scratch/flags"
# shellcheck disable=SC2046
g++ -O1 -o "$scratch/hello-deb" "$top/examples/hello/main.cpp" $(cat "$scratch/flags") ||
  fail "hello does not build against the unpacked zuro-kit-dev"
echo "test_kit_package: the installed kit, the examples and the packages are sound"
