#!/usr/bin/env bash
# Makes the Windows zip from the build as `cpack -G ZIP` does, into a scratch
# directory, and checks it: one folder with the three programs, README.md,
# LICENSE, docs/ and the manual pages as text (no line wider than 80
# columns); programs that need no DLL but Windows' own; and programs that
# run from the unpacked folder.
#   windows_zip_test.sh BUILD_DIR SOURCE_DIR VERSION CPACK OBJDUMP WINE_RUN
set -uo pipefail

build=${1:?build directory}
source=${2:?source directory}
version=${3:?version}
cpack=${4:?cpack}
objdump=${5:?objdump}
wine_run=${6:?wine-run}

source "$(dirname "${BASH_SOURCE[0]}")/../support/script_checks.sh" windows-zip

folder=leveledit-riddleedit-$version-win64
if ! "$cpack" -G ZIP --config "$build/CPackConfig.cmake" -B "$scratch/package" >"$scratch/cpack.log" 2>&1; then
  cat "$scratch/cpack.log"
  echo "FAIL: cpack -G ZIP"
  exit 1
fi
zip=$scratch/package/$folder.zip
if [[ ! -f $zip ]]; then
  ls "$scratch/package"
  echo "FAIL: cpack made no $folder.zip"
  exit 1
fi

mkdir "$scratch/unpacked"
(cd "$scratch/unpacked" && cmake -E tar xf "$zip") || { echo "FAIL: $folder.zip does not unpack"; exit 1; }
listed=$(cd "$scratch/unpacked" && find . -mindepth 1 | sed 's|^\./||' | LC_ALL=C sort | tr '\n' ' ')
names=(README.md LICENSE datfile.exe datfile.txt leveledit.exe leveledit.txt riddleedit.exe riddleedit.txt docs)
for document in "$source"/docs/*.md; do names+=("docs/$(basename "$document")"); done
expected=$( (echo "$folder"; printf "$folder/%s\n" "${names[@]}") | LC_ALL=C sort | tr '\n' ' ')
[[ $listed == "$expected" ]] || fail "the zip holds: $listed; expected: $expected"
unpacked=$scratch/unpacked/$folder

for name in LICENSE docs/windows.md; do
  [[ -f $unpacked/$name ]] && { cmp -s "$unpacked/$name" "$source/$name" || fail "$name differs from the source's"; }
done
# The README is the one for Windows users, and what it links is in the zip.
[[ -f $unpacked/README.md ]] && { cmp -s "$unpacked/README.md" "$source/cmake/windows-README.md" ||
  fail "README.md is not cmake/windows-README.md"; }
if [[ -f $unpacked/README.md ]]; then
  while IFS= read -r link; do
    [[ $link == *://* || -e $unpacked/${link%%#*} ]] || fail "README.md links $link, which the zip does not hold"
  done < <(grep -o '](\([^)]*\))' "$unpacked/README.md" | sed 's/^](\(.*\))$/\1/')
  for word in apt-get tools/try /usr/local 'man '; do
    ! grep -qF -- "$word" "$unpacked/README.md" || fail "README.md speaks of $word, which Windows has not"
  done
fi

# A manual page as text: CR LF line ends, no overstriking, the page's name.
for program in leveledit riddleedit datfile; do
  text=$unpacked/$program.txt
  [[ -f $text ]] || continue
  lines=$(wc -l <"$text")
  crlf=$(grep -c $'\r$' "$text")
  [[ $lines -gt 20 && $crlf == "$lines" ]] || fail "$program.txt: $crlf of $lines lines end in CR LF"
  ! grep -q $'\b' "$text" || fail "$program.txt holds backspaces"
  grep -q "^NAME"$'\r$' "$text" && grep -qi "^ *$program " "$text" || fail "$program.txt is no rendered page of $program"
  # The page as rendered for Windows: Command Prompt examples, no shell ones.
  grep -q "Command Prompt" "$text" || fail "$program.txt is not the page's Windows rendering: no Command Prompt in it"
  ! grep -q '^ *\$ ' "$text" || fail "$program.txt shows shell examples: $(grep -m 1 '^ *\$ ' "$text")"
  wide=$(tr -d '\r' <"$text" | awk 'length($0) > 80 { print NR ": " $0; exit }')
  [[ -z $wide ]] || fail "$program.txt has a line wider than 80 columns: $wide"
done

# Only Windows' own DLLs: no C++ or GCC runtime, no POSIX threads library.
system_dll='^(kernel32|user32|advapi32|shell32|msvcrt|ucrtbase|api-ms-win-[a-z0-9-]+)\.dll$'
for program in leveledit riddleedit datfile; do
  exe=$unpacked/$program.exe
  [[ -f $exe ]] || continue
  dlls=$("$objdump" -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z')
  grep -qx 'kernel32.dll' <<<"$dlls" || fail "$program.exe: objdump shows no KERNEL32.dll import; it shows: $dlls"
  for dll in $dlls; do
    [[ $dll =~ $system_dll ]] || fail "$program.exe needs $dll"
  done
done

# The unpacked programs run by themselves (wine's prefix has no DLL of this build).
for program in leveledit riddleedit datfile; do
  exe=$unpacked/$program.exe
  [[ -f $exe ]] || continue
  output=$(cd "$scratch" && "$wine_run" "$exe" --version </dev/null 2>&1 | tr -d '\r')
  [[ $output == "$program $version"$'\n'"Copyright (c) "* ]] ||
    fail "$program.exe --version printed '$output', not '$program $version' and the copyright"
done

((failures == 0)) || exit 1
echo "windows zip: $folder.zip holds the expected files; programs need only Windows' DLLs and run unpacked"
