#!/usr/bin/env bash
# Installs the build into a scratch prefix and walks what the README tells a user to do
# there: the libraries with versioned names and exactly the exports of exports.txt, no
# test module among them, the headers, the pkg-config files, the CMake package, the
# message file; the README's C example built with its `cc` line and run without
# LD_LIBRARY_PATH; a COBOL example built with the README's `cobc` line and run the same way.
# Arguments: build dir, source dir, C compiler, extra compile/link flags, CMake generator,
# libraries to preload into programs not built with the sanitizers (may be empty).
set -euo pipefail
build=$1 source=$2 cc=$3 flags=${4:-} generator=${5:-Ninja} preload=${6:-}
prefix=$(mktemp -d)
work=$(mktemp -d)
trap 'rm -rf "$prefix" "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
unset LD_LIBRARY_PATH

cmake --install "$build" --prefix "$prefix" >/dev/null

for f in lib/libqel40api.so include/qel40api.h lib/pkgconfig/qel40api.pc \
         lib/libpovroqfs.so include/povroqfs.h lib/pkgconfig/povroqfs.pc \
         lib/libqelconv.so lib/libqelmath.so lib/libqeldirct.so lib/libtuqcnchs.so \
         lib/libkwlayout.so include/qel40api/layout_module.h \
         lib/cmake/qel/qelConfig.cmake bin/qelmsgfile bin/QELENU.TAB \
         bin/zuncheck bin/dbflip share/qel/dbflip.readme; do
  [[ -e $prefix/$f ]] || fail "missing after install: $f"
done

# Link libraries carry the major version in their SONAME; the development name is a link.
version=$(pkg-config --modversion "$prefix/lib/pkgconfig/qel40api.pc")
major=${version%%.*}
for lib in qel40api povroqfs; do
  [[ -L $prefix/lib/lib$lib.so ]] || fail "lib$lib.so is not a link"
  soname=$(readelf -d "$prefix/lib/lib$lib.so" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
  [[ $soname == "lib$lib.so.$major" ]] || fail "lib$lib.so has SONAME '$soname'"
  [[ -f $prefix/lib/lib$lib.so.$major ]] || fail "lib$lib.so.$major not installed"
done
# Modules are opened by their plain name: that must be a file, and they carry $ORIGIN.
for module in qelconv qelmath qeldirct tuqcnchs; do
  readelf -d "$prefix/lib/lib$module.so" | grep -q 'RUNPATH.*\[\$ORIGIN\]' ||
    fail "lib$module.so lacks RUNPATH \$ORIGIN"
done
readelf -d "$prefix/bin/qelmsgfile" | grep -q 'RUNPATH.*\$ORIGIN/\.\./lib' ||
  fail "qelmsgfile lacks RUNPATH \$ORIGIN/../lib"
# Test fixtures are named like real drivers: none may be installed or sit beside the
# built libraries, where a program run from the build would pick them up.
for fixture in qelmidr qelipc qelwupt qelyrd directprogs directplain noconvep nulltbl badtype; do
  [[ ! -e $prefix/lib/lib$fixture.so ]] || fail "test module lib$fixture.so installed"
  [[ ! -e $build/lib/lib$fixture.so ]] || fail "test module lib$fixture.so in $build/lib"
done
# libqeltcp.so is the network driver when gRPC is present: the recording fixture of that
# name (which exports recordingDriverLog) must not be there.
for dir in "$prefix/lib" "$build/lib"; do
  if [[ -e $dir/libqeltcp.so ]]; then
    [[ $(nm -D --defined-only "$dir/libqeltcp.so") != *recordingDriverLog* ]] ||
      fail "test module libqeltcp.so in $dir"
    readelf -d "$dir/libqeltcp.so" | grep -q 'RUNPATH.*\[\$ORIGIN\]' ||
      fail "libqeltcp.so in $dir lacks RUNPATH \$ORIGIN"
  fi
done

header_version=$(printf '#include <qel40api.h>\nQEL40API_VERSION_MAJOR.QEL40API_VERSION_MINOR.QEL40API_VERSION_PATCH\n' |
  "$cc" -E -P -I"$prefix/include" - | tail -n 1 | tr -d ' ')
[[ $header_version == "$version" ]] || fail "header version $header_version, pkg-config $version"

expected=$(grep -E '^[A-Za-z_]' "$source/api/exports.txt" | sort)
actual=$(nm -D --defined-only "$prefix/lib/libqel40api.so" | awk '{print $3}' | sort)
if [[ $expected != "$actual" ]]; then
  echo "exported names differ from api/exports.txt:"
  diff <(echo "$expected") <(echo "$actual") || true
  exit 1
fi

# The README's C example, built with the README's line (its `cc` and /opt/qel are ours).
awk '/^```c$/{on=1; next} /^```$/{if(on) exit} on' "$source/README.md" >"$work/example.c"
[[ -s $work/example.c ]] || fail "README has no C example"
build_line=$(grep -o '`cc example\.c [^`]*`' "$source/README.md" | head -n 1 | tr -d '`')
[[ -n $build_line ]] || fail "README has no cc line for the example"
export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
(cd "$work" && eval "\"$cc\" -std=c11 -Wall -Wextra -Werror $flags ${build_line#cc } -o example")
output=$(cd "$work" && PATH="$prefix/bin:$PATH" ./example)
echo "$output"
grep -q "Module qelnosuch cannot be loaded (system error 126)." <<<"$output" ||
  fail "the C example printed something else"

# The same program through the CMake package.
cat >"$work/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.20)
project(qel_package_user C)
find_package(qel 4 CONFIG REQUIRED)
add_executable(example_cmake example.c)
target_link_libraries(example_cmake PRIVATE qel::qel40api qel::povroqfs)
EOF
cmake -S "$work" -B "$work/build" -G "$generator" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_C_FLAGS="$flags" >/dev/null
cmake --build "$work/build" >/dev/null
(cd "$work" && PATH="$prefix/bin:$PATH" ./build/example_cmake) |
  grep -q "Module qelnosuch cannot be loaded" || fail "the CMake-built example failed"

# A COBOL example with the README's cobc line (/opt/qel is ours, prog.cob the example).
if command -v cobc >/dev/null; then
  cobc_line=$(grep -m 1 '^cobc -x .*prog\.cob ' "$source/README.md") ||
    fail "README has no cobc line"
  cobc_line=${cobc_line//\/opt\/qel/$prefix}
  # The example and the copybook of status texts it copies, side by side as a user has them.
  cp "$source/examples/cobol_files/seqdemo.cob" "$work/prog.cob"
  cp "$source/examples/cobol_files/fsstatus.cpy" "$work/"
  (cd "$work" && eval "$cobc_line")
  cobol_env=()
  # the COBOL run time is not instrumented: its own allocations are not ours to report
  [[ -z $preload ]] || cobol_env=(LD_PRELOAD="$preload" ASAN_OPTIONS=detect_leaks=0)
  (cd "$work" && env "${cobol_env[@]}" ./prog "$work/seq.dat") || fail "the COBOL example failed"
  echo "COBOL example ran against the install"
else
  echo "cobc not found: the COBOL example is not checked"
fi
