#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks what a user gets: the library
# with exactly the exports of exports.txt, the header, the pkg-config file, the
# message file, and the README's C example compiling and running against them.
# Arguments: build dir, source dir, C compiler, extra compile/link flags.
set -euo pipefail
build=$1 source=$2 cc=$3 flags=${4:-}
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null

for f in lib/libqel40api.so include/qel40api.h lib/pkgconfig/qel40api.pc bin/QELENU.TAB; do
  [[ -f $prefix/$f ]] || { echo "missing after install: $f"; exit 1; }
done

expected=$(grep -E '^[A-Za-z_]' "$source/api/exports.txt" | sort)
actual=$(nm -D --defined-only "$prefix/lib/libqel40api.so" | awk '{print $3}' | sort)
if [[ $expected != "$actual" ]]; then
  echo "exported names differ from api/exports.txt:"
  diff <(echo "$expected") <(echo "$actual") || true
  exit 1
fi

# the first C block of the README is the example
awk '/^```c$/{on=1; next} /^```$/{if(on) exit} on' "$source/README.md" >"$prefix/example.c"
[[ -s $prefix/example.c ]] || { echo "README has no C example"; exit 1; }
export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
# shellcheck disable=SC2046,SC2086
"$cc" -std=c11 -Wall -Wextra -Werror $flags -o "$prefix/example" "$prefix/example.c" \
  $(pkg-config --cflags --libs qel40api) -Wl,-rpath,"$prefix/lib"
output=$(cd "$prefix" && PATH="$prefix/bin:$PATH" ./example)
echo "$output"
grep -q "Module qelnosuch cannot be loaded (system error 126)." <<<"$output"
