#!/usr/bin/env bash
# Installs what building and testing the doors needs on a Debian machine, when missing:
# g++, cmake, make, python3, clang (with libclang-rt-dev, the sanitizer and libFuzzer
# run-times), clang-format, and the libraries of the tests and benchmarks (libgtest-dev,
# libgmock-dev, libbenchmark-dev, libvterm-dev). Building only the doors needs none of
# this but g++, cmake and make (README: -DZURO_TESTS=OFF -DZURO_BENCH=OFF).
set -euo pipefail

need=()
have_cmd() { command -v "$1" >/dev/null 2>&1; }
have_pkg() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }

have_cmd g++ || need+=(g++)
have_cmd cmake || need+=(cmake)
have_cmd make || need+=(make)
have_cmd python3 || need+=(python3)
# pkg-config and dpkg-shlibdeps, for the installed kit's tests and the Debian packages;
# the packager finds the programs' libraries only with file(1).
have_cmd pkg-config || need+=(pkgconf)
have_cmd dpkg-shlibdeps || need+=(dpkg-dev)
have_cmd file || need+=(file)
# clang with its sanitizer and libFuzzer run-times, for the fuzz build.
have_cmd clang++ || need+=(clang)
# The README asks contributors to format the code with it.
have_cmd clang-format || need+=(clang-format)
for pkg in libgtest-dev libgmock-dev libbenchmark-dev libvterm-dev libclang-rt-dev; do
  have_pkg "$pkg" || need+=("$pkg")
done

if [ ${#need[@]} -gt 0 ]; then
  echo "Installing: ${need[*]}"
  if [ "$(id -u)" -eq 0 ]; then
    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}"
  elif have_cmd sudo; then
    sudo apt-get update -qq && sudo DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}"
  else
    echo "Please install: ${need[*]}" >&2
    exit 1
  fi
fi
