#!/usr/bin/env bash
# The project's test command: installs what the test build uses and is missing (when run
# as root on Debian), configures a sanitizer build, builds it and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

stage() { echo "==> [$(date +%H:%M:%S)] $*"; }

# Only what the test build uses: the compilers and build tools, GoogleTest, ICU for the
# layout module kwlayout, gRPC and protobuf for the network driver qeltcp and the program
# server qelserver, pkg-config and cobc for the install test and the COBOL examples.
# Benchmarks and fuzzers are not built here (bench/README.md and fuzz/README.md list what
# they need).
packages=(cmake ninja-build g++ pkg-config libgtest-dev libicu-dev libgrpc++-dev libprotobuf-dev
          protobuf-compiler protobuf-compiler-grpc gnucobol3)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  if [[ $(id -u) -eq 0 ]]; then
    stage "installing ${missing[*]}"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
      "${missing[@]}" >/dev/null
  else
    echo "missing packages (run as root to install them): ${missing[*]}" >&2
  fi
fi

build=${QEL_TEST_BUILD_DIR:-build-test}
jobs=$(nproc)
stage "configuring $build"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQEL_SANITIZE=ON -DBUILD_TESTING=ON \
  >/dev/null
stage "building (ninja shows [done/total])"
cmake --build "$build" -j"$jobs"
# Leaks of modules that are never unloaded are by design; everything else must be clean.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
stage "running the tests"
ctest --test-dir "$build" --output-on-failure -j"$jobs" --timeout 900
stage "done"
