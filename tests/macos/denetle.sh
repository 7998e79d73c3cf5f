#!/usr/bin/env bash
# The macOS layer, checked as far as Linux can check it (the README's Mac section says what that
# proves and what only a Mac can):
#  - every app/*/macos file, and every portable file whose Apple view differs from its Linux one,
#    type-checked in its Apple view with the build's own warning flags, against the project's
#    headers, libstdc++, GNUstep's Foundation/AppKit and the hand-written Apple declarations in
#    apple/;
#  - the Apple view of the portable sources searched for Linux-only calls, which glibc declares;
#  - paket/kur_app and paket/info_plist through bash -n and shellcheck, and the Info.plist the
#    latter writes parsed and its keys checked;
#  - the Apple branch of the build configured in Darwin mode, Debian's libraries standing in for
#    Homebrew's: it must build every macOS file, link every framework they include, and target
#    the bundle's minimum macOS on Homebrew's architecture.
# Usage: denetle.sh SOURCE_ROOT CXX FLAGS_FILE MIN_MACOS CMAKE   (ctest runs it: ctest -L macos)
set -euo pipefail
kok="$(cd "$1" && pwd)"
derleyici="$2"
bayrak_dosyasi="$3"
en_eski_macos="$4"
cmake_programi="$5"
burada="$(cd "$(dirname "$0")" && pwd)"
apple="$burada/apple"
gecici="$(mktemp -d)"
trap 'rm -rf "$gecici"' EXIT
hata=0

# The build's warning flags, definitions and library folders, one per line, each once; the source
# root is replaced by its Apple view below, and the compiler's own folders stay in their place
# (given again they would come before the Apple declarations and break libstdc++'s include_next).
mapfile -t proje < <(grep -v -x -e '' -e '-isystem' -e "-isystem$kok" -e "-I$kok" -e '-isystem/usr/include' \
                       -e "-isystem/usr/include/$(gcc -print-multiarch)" "$bayrak_dosyasi" | awk '!gorulen[$0]++')

echo "== Darwin kipinde yapılandırma"
darwin="$gecici/darwin"
if HOMEBREW_PREFIX=/opt/homebrew "$cmake_programi" -S "$kok" -B "$darwin" -G Ninja -DCMAKE_SYSTEM_NAME=Darwin \
     -DCMAKE_CXX_COMPILER="$(command -v "$derleyici")" -DCMAKE_OBJCXX_COMPILER="$(command -v "$derleyici")" \
     -DCMAKE_CXX_COMPILER_TARGET=arm64-apple-macos"$en_eski_macos" \
     -DCMAKE_OBJCXX_COMPILER_TARGET=arm64-apple-macos"$en_eski_macos" \
     -DCMAKE_TRY_COMPILE_TARGET_TYPE=STATIC_LIBRARY -DCMAKE_LIBRARY_ARCHITECTURE="$(gcc -print-multiarch)" \
     -DCMAKE_INSTALL_NAME_TOOL=/bin/true -DOSTREVO_BENCH=OFF > "$gecici/darwin.log" 2>&1; then
  ninja_dosyasi="$darwin/build.ninja"
  # What the Apple build compiles, for the steps below.
  awk -v kok="$kok/" '$1 == "build" && $2 ~ /\.o:$/ && index($4, kok) == 1 { print substr($4, length(kok) + 1) }' \
    "$ninja_dosyasi" | LC_ALL=C sort -u > "$gecici/apple_kaynaklari.txt"
  for f in "$kok"/app/*/macos/*.mm "$kok"/app/*/macos/*.cpp; do
    goreli="${f#"$kok"/}"
    grep -q "$goreli\.o:" "$ninja_dosyasi" || { echo "Apple derlemesinde yok: $goreli"; hata=1; }
  done
  if grep -q 'app/[a-z]*/linux/' "$ninja_dosyasi"; then echo "Apple derlemesinde Linux dosyası var"; hata=1; fi
  # Every framework a macOS file includes (the folder of <Framework/Header.h>, capitalised) is linked.
  while IFS= read -r cerceve; do
    grep -q -- "-framework $cerceve\b" "$ninja_dosyasi" || { echo "Bağlanmayan çerçeve: $cerceve"; hata=1; }
  done < <(sed -n 's/^#\(include\|import\) <\([A-Z][A-Za-z]*\)\/.*/\2/p' "$kok"/app/*/macos/* | sort -u)
  for bayrak in "-mmacosx-version-min=$en_eski_macos" "-arch arm64"; do
    grep -q -- "$bayrak" "$ninja_dosyasi" || { echo "Apple derlemesinde $bayrak yok"; hata=1; }
  done
else
  cat "$gecici/darwin.log"
  hata=1
fi
# Without that list every source counts as built on Apple.
apple_kaynaklari=()
if [ -s "$gecici/apple_kaynaklari.txt" ]; then apple_kaynaklari=("$gecici/apple_kaynaklari.txt"); else hata=1; fi

# The Apple view of app/ and tests/, and the Linux-only calls left in it.
gorunum="$gecici/gorunum"
echo "== Apple görünümü ve Linux'a özgü çağrılar"
python3 "$burada/apple_gorunumu.py" "$kok" "$gorunum" "$gecici/farkli.txt" "${apple_kaynaklari[@]}" || hata=1

# Debian's GNUstep sits on GCC's Objective-C runtime headers: these lack the blocks header clang
# asks for, and one line of runtime.h does not compile under ARC. A private copy fixes both.
gcc_objc="$(dirname "$(gcc -print-file-name=include/objc/objc.h)")"
mkdir -p "$gecici/objc/objc"
for h in "$gcc_objc"/*.h; do ln -s "$h" "$gecici/objc/objc/"; done
printf '#include <Block.h>\n' > "$gecici/objc/objc/blocks_runtime.h"
rm "$gecici/objc/objc/runtime.h"
{
  printf '#if __has_feature(objc_arc)\n#define DENETIM_UU __unsafe_unretained\n#else\n#define DENETIM_UU\n#endif\n'
  sed -e 's/return object->class_pointer;/return ((struct objc_object *)(__bridge void *)object)->class_pointer;/' \
      -e 's/Protocol \*\*/Protocol * DENETIM_UU */g' "$gcc_objc/runtime.h"
} > "$gecici/objc/objc/runtime.h"

ortak=(-I"$gorunum" -isystem "$apple" "${proje[@]}" -DOSTREVO_TEST_VERI_DIZIN=\"/veri\")
objc=(-x objective-c++ -fobjc-runtime=gnustep-2.0 -fobjc-arc -fblocks -fobjc-exceptions -fconstant-string-class=NSConstantString
      -DGNUSTEP -DGNUSTEP_BASE_LIBRARY=1 -DGNU_GUI_LIBRARY=1 -DGNU_RUNTIME=1 -D_NATIVE_OBJC_EXCEPTIONS
      -isystem "$gecici/objc" -isystem /usr/include/GNUstep)

# The build's precompiled headers come first in every file, as they do in the build; made once
# per language here too, which takes two thirds off the check's time.
cpp=(-fsyntax-only "${ortak[@]}")
objcpp=(-fsyntax-only "${ortak[@]}" "${objc[@]}")
if [ -f "$kok/cmake/pch.h" ]; then
  nice "$derleyici" "${ortak[@]}" -x c++-header "$kok/cmake/pch.h" -o "$gecici/cpp.pch"
  nice "$derleyici" "${ortak[@]}" "${objc[@]/objective-c++/objective-c++-header}" "$kok/cmake/pch.h" -o "$gecici/objcpp.pch"
  cpp+=(-include-pch "$gecici/cpp.pch")
  objcpp+=(-include-pch "$gecici/objcpp.pch")
fi
cpp+=(-include "$apple/darwin_libc.h" -x c++)
objcpp+=(-include "$apple/darwin_libc.h")

# Diagnostics name the file in the source tree, not its copy.
denetle() {
  local dosya="${*: -1}"
  echo "== ${dosya#"$gorunum"/}"
  if ! nice "$derleyici" "$@" 2> "$gecici/cikti"; then hata=1; fi
  sed "s#$gorunum/#$kok/#g" "$gecici/cikti" >&2
}

for f in "$gorunum"/app/*/macos/*.mm; do
  ek=()
  grep -q 'AppKit/AppKit.h' "$f" && ek=(-include "$apple/appkit_eksikleri.h")
  denetle "${objcpp[@]}" "${ek[@]}" "$f"
done
for f in "$gorunum"/app/*/macos/*.cpp; do denetle "${cpp[@]}" "$f"; done
while IFS= read -r f; do
  case "$f" in *.cpp) denetle "${cpp[@]}" "$gorunum/$f" ;; esac
done < <(if [ ${#apple_kaynaklari[@]} -gt 0 ]; then LC_ALL=C comm -12 "$gecici/farkli.txt" "${apple_kaynaklari[0]}"
         else cat "$gecici/farkli.txt"; fi)

echo "== paket/kur_app, paket/info_plist"
for betik in "$kok/paket/kur_app" "$kok/paket/info_plist"; do
  bash -n "$betik" || hata=1
  shellcheck "$betik" || hata=1
done
"$kok/paket/info_plist" "$kok" > "$gecici/Info.plist" || hata=1
python3 "$burada/plist_denetle.py" "$gecici/Info.plist" "$en_eski_macos" || hata=1


exit "$hata"
