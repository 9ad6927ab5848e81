#!/usr/bin/env bash
# Runs the command examples of a document on the real programs and checks
# that they print what the document shows.
#   run_examples.sh --system posix|windows [--wine WINE_RUN] [--path DIR]... DOCUMENT
#
# Where the examples are found:
# - Markdown (README.md, docs/*.md): fenced blocks marked ```console are shell sessions,
#   run in the posix run; blocks marked ```doscon are Command Prompt
#   sessions, run in the windows run under wine's cmd. Other fences are not
#   run here: ```sh holds instructions that need the machine itself or the
#   source tree (apt-get, git clone, builds, installs; the install and
#   uninstall lines are run by tests/install/install_tree_test.sh, and
#   .ci/run installs the packages of the apt-get install line and runs the
#   test command as they stand), ```powershell what wine has no PowerShell for,
#   and ```json or a bare ``` file contents and output shown without a
#   command.
# - Manual pages (*.1): every .EX/.EE block of the page as groff renders it
#   for the system (register windows 0 or 1, as cmake/ManToText.cmake renders
#   the Windows zip's pages). A block whose first line begins with "$ " is a
#   shell session, one whose first line begins with "> " a Command Prompt
#   session; a page rendered for one system may show no session of the other.
#   Any other block (a screen, a JSON file, a message) needs a roff comment
#   on the line just before its .EX, with a shell command that checks it:
#     .\" output of: COMMAND    COMMAND prints the block
#     .\" input of: COMMAND     COMMAND takes the block on standard input and
#                               succeeds printing nothing
#   Each runs in a new empty directory of its own (create the files it
#   needs there), in the posix run; a block shown on Windows only may not
#   be one.
#
# A session: a line that begins with the prompt is a command; in a shell
# session, lines behind it that begin with "> " continue it (the shell's
# second prompt, as for the lines of a here-document). The lines up to the
# next command are its output, standard output and error together, line for
# line (a CR before the line end, which a terminal does not show, left out);
# a line "..." stands for any number of lines, none included. Every
# command must end with status 0: an example that fails shows its status
# (`; echo $?`, or in cmd `echo %ERRORLEVEL%` as the next command, which is
# then what checks it).
#
# All examples of a document run in order in one shell (or one batch file
# for cmd), so directories and files carry over from one block to the next.
# They start in an empty scratch directory, which is also HOME, with
# standard input empty and no VISUAL or EDITOR. In the posix run the programs
# under test (the --path directories) come first on PATH, and git has no user
# name or mail address but what an example gives it, as on a fresh machine.
# In the windows run the start directory
# holds the .exe files of the --path directories, as the unpacked zip's
# folder does, and PATH is left as it is.
set -uo pipefail

system=
wine_run=
paths=()
while (($# > 1)); do
  case $1 in
    --system) system=$2; shift 2 ;;
    --wine) wine_run=$2; shift 2 ;;
    --path) paths+=("$2"); shift 2 ;;
    *) break ;;
  esac
done
document=${1:?usage: run_examples.sh --system posix|windows [--wine WINE_RUN] [--path DIR]... DOCUMENT}
[[ $system == posix || $system == windows ]] || { echo "--system posix or windows"; exit 2; }
[[ $system == posix || -n $wine_run ]] || { echo "the windows run needs --wine"; exit 2; }
name=$(basename "$document")

scratch=$(mktemp -d "${TMPDIR:-/tmp}/examples.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/home" "$scratch/tmp"

# The blocks, in order, as a plan of lines:
#   B KIND LINE    a block begins; KIND is posix, windows, output or input,
#                  LINE its line in the document
#   C TEXT         the check command of an output or input block
#   L TEXT         a line of the block
#   E              the block ends
# A block the run cannot check is an error (status 1, the reason in error).
plan=$scratch/plan
: >"$plan"

# Markdown: fences at the start of a line.
PlanMarkdown() {
  awk -v sys="$system" '
    !inside && /^```/ { inside = 1; tag = substr($0, 4); run = (tag == "console" && sys == "posix") || (tag == "doscon" && sys == "windows")
                        if (run) print "B " (tag == "console" ? "posix" : "windows") " " NR; next }
    inside && /^```[ \t]*$/ { inside = 0; if (run) print "E"; next }
    inside && run { print "L " $0 }
    END { if (inside) { print "error: a fence that never closes"; exit 1 } }
  ' "$document" >"$plan"
}

# Manual pages: rendered by groff with .EX and .EE redefined to mark the
# blocks; the marks carry the source line of each .EX.
PlanManual() {
  command -v groff >/dev/null || { echo "SKIP: no groff to render $name"; exit 77; }
  local macros=$scratch/marks.tmac
  cat >"$macros" <<'EOF'
.de EX
.br
\&@@EX \\n[.c]@@
.nf
..
.de EE
.br
\&@@EE@@
.fi
..
EOF
  local added
  added=$(wc -l <"$macros")
  # Rendered: the page for this system, and for the windows run also the
  # posix one, whose checked blocks need no second check.
  Render() {
    sed "s/^\\.nr windows 0\$/.nr windows $1/" "$document" | sed "1r $macros" |
      groff -man -Tascii -P-c -P-b -P-u -rcR=1 -rLL=400n -ww - 2>"$scratch/groff.err"
  }
  local register=0
  [[ $system == windows ]] && register=1
  Render "$register" >"$scratch/rendered" || { echo "groff could not render $name: $(cat "$scratch/groff.err")"; exit 1; }
  [[ -s $scratch/groff.err ]] && { echo "groff warns on $name: $(cat "$scratch/groff.err")"; exit 1; }
  : >"$scratch/posix-lines"
  if [[ $system == windows ]]; then
    Render 0 | sed -n 's/^ *@@EX \([0-9]*\)@@$/\1/p' >"$scratch/posix-lines"
  fi
  awk -v sys="$system" -v added="$added" -v source="$document" -v posixlines="$scratch/posix-lines" '
    BEGIN {
      while ((getline text < source) > 0) sourceLine[++count] = text
      while ((getline text < posixlines) > 0) inPosix[text - added] = 1
    }
    function fail(reason) { print "error: line " line ": " reason; failed = 1; exit 1 }
    /^ *@@EX [0-9]+@@$/ {
      match($0, /^ */); indent = RLENGTH
      line = $0; sub(/^ *@@EX /, "", line); sub(/@@$/, "", line); line -= added
      n = 0; next
    }
    /^ *@@EE@@$/ {
      first = n > 0 ? body[1] : ""
      before = sourceLine[line - 1]
      if (first ~ /^\$ /) {
        if (sys != "posix") fail("a shell session in the page for Windows")
        print "B posix " line
      } else if (first ~ /^> /) {
        if (sys != "windows") fail("a Command Prompt session in the page for POSIX")
        print "B windows " line
      } else if (sys == "windows") {
        if (!(line in inPosix)) fail("a block shown on Windows only that is not a session")
        line = ""; next
      } else if (before ~ /^\.\\" output of: /) {
        print "B output " line; sub(/^\.\\" output of: /, "", before); print "C " before
      } else if (before ~ /^\.\\" input of: /) {
        print "B input " line; sub(/^\.\\" input of: /, "", before); print "C " before
      } else {
        fail("neither a session nor a block with an \"output of:\" or \"input of:\" comment")
      }
      for (i = 1; i <= n; i++) print "L " body[i]
      print "E"; line = ""; next
    }
    line != "" {
      text = $0; k = 0
      while (k < indent && substr(text, k + 1, 1) == " ") k++
      body[++n] = substr(text, k + 1)
    }
  ' "$scratch/rendered" >"$plan"
}

case $document in
  *.md) PlanMarkdown ;;
  *.[1-9]) PlanManual ;;
  *) echo "no examples known in $name"; exit 2 ;;
esac
status=$?
if ((status != 0)) || grep -q '^error: ' "$plan"; then
  echo "$name: $(grep '^error: ' "$plan" | sed 's/^error: //')"
  exit 1
fi

# The commands, each with its document line, prompt kind and expected output.
commandText=()
commandWhere=()
expectedFile=()
AddCommand() {  # TEXT WHERE: a new command; its expected output starts empty
  commandText+=("$1")
  commandWhere+=("$2")
  expectedFile+=("$scratch/expected.${#commandText[@]}")
  : >"${expectedFile[-1]}"
}
kind=
where=
check=
blockLines=()
FinishBlock() {
  local i text last
  case $kind in
    output)
      AddCommand "( cd \"\$(mktemp -d)\" && $check )" "$where"
      printf '%s\n' "${blockLines[@]}" >"${expectedFile[-1]}" ;;
    input)
      text="( cd \"\$(mktemp -d)\" && $check ) <<'@@INPUT@@'"
      for ((i = 0; i < ${#blockLines[@]}; i++)); do text+=$'\n'"${blockLines[i]}"; done
      AddCommand "$text"$'\n'"@@INPUT@@" "$where" ;;
    posix|windows)
      local prompt='$ '
      [[ $kind == windows ]] && prompt='> '
      for ((i = 0; i < ${#blockLines[@]}; i++)); do
        text=${blockLines[i]}
        if [[ $text == "$prompt"* ]]; then
          AddCommand "${text:2}" "$where"
          last=command
        elif [[ $kind == posix && $last == command && $text == "> "* ]]; then
          commandText[-1]+=$'\n'"${text:2}"
        elif ((${#commandText[@]} == 0)) || [[ -z $last ]]; then
          echo "$name: line $where: the example begins with output, not a command: $text"
          exit 1
        else
          printf '%s\n' "$text" >>"${expectedFile[-1]}"
          last=output
        fi
      done ;;
  esac
}
while IFS= read -r entry; do
  case $entry in
    "B "*) read -r _ kind where <<<"$entry"; check=; blockLines=() ;;
    "C "*) check=${entry:2} ;;
    "L "*) blockLines+=("${entry:2}") ;;
    E) FinishBlock ;;
  esac
done <"$plan"
if ((${#commandText[@]} == 0)); then
  echo "$name: no examples for $system"
  exit 0
fi

# One script of all commands, each between marks that carry its number and
# its status.
output=$scratch/output
if [[ $system == posix ]]; then
  script=$scratch/examples.sh
  {
    for ((i = 0; i < ${#commandText[@]}; i++)); do
      printf "printf '@@begin %d@@\\\\n'\n%s\nprintf '@@end %d %%d@@\\\\n' \"\$?\"\n" "$i" "${commandText[i]}" "$i"
    done
  } >"$script"
  search=$(IFS=:; echo "${paths[*]}")
  (cd "$scratch/home" && HOME=$scratch/home TMPDIR=$scratch/tmp PATH=$search:$PATH LC_ALL=C.UTF-8 \
    env -u VISUAL -u EDITOR timeout 120 bash --norc --noprofile "$script" </dev/null >"$output" 2>&1)
else
  script=$scratch/examples.bat
  for dir in "${paths[@]}"; do cp "$dir"/*.exe "$scratch/home/" || exit 1; done
  {
    printf '@echo off\r\n'
    for ((i = 0; i < ${#commandText[@]}; i++)); do
      printf 'echo @@begin %d@@\r\n%s\r\necho @@end %d %%ERRORLEVEL%%@@\r\n' "$i" "${commandText[i]}" "$i"
    done
  } >"$script"
  (cd "$scratch/home" && timeout 300 "$wine_run" cmd /c "Z:${script//\//\\}" </dev/null 2>&1 |
    tr -d '\r' >"$output")
fi

# Splits the output at the marks: actual.N and status.N for command N.
current=
while IFS= read -r text || [[ -n $text ]]; do
  text=${text%$'\r'}  # a line end a terminal shows as one
  if [[ $text =~ ^(.*)@@begin\ ([0-9]+)@@$ ]]; then
    current=${BASH_REMATCH[2]}
    : >"$scratch/actual.$current"
  elif [[ $text =~ ^(.*)@@end\ ([0-9]+)\ ([0-9-]+)@@$ ]]; then
    [[ -n ${BASH_REMATCH[1]} && -n $current ]] && printf '%s\n' "${BASH_REMATCH[1]}" >>"$scratch/actual.$current"
    echo "${BASH_REMATCH[3]}" >"$scratch/status.${BASH_REMATCH[2]}"
    current=
  elif [[ -n $current ]]; then
    printf '%s\n' "$text" >>"$scratch/actual.$current"
  fi
done <"$output"

# Matches ACTUAL against EXPECTED, where a line "..." stands for any lines:
# each run of plain lines between them must come in order, the first at the
# start and the last at the end unless "..." stands there.
Matches() {
  awk -v expected="$1" -v actual="$2" '
    function same(at, from, to,   k) {
      for (k = from; k <= to; k++) if (have[at + k - from] != want[k]) return 0
      return 1
    }
    BEGIN {
      while ((getline text < expected) > 0) want[++w] = text
      while ((getline text < actual) > 0) have[++h] = text
      i = 1; j = 1
      while (i <= w) {
        if (want[i] == "...") { i++; continue }
        end = i; while (end + 1 <= w && want[end + 1] != "...") end++
        size = end - i + 1
        free = i > 1 && want[i - 1] == "..."
        if (end == w && w > 0) {
          at = h - size + 1
          if (at < j || (!free && at != j) || !same(at, i, end)) exit 1
          j = h + 1
        } else if (!free) {
          if (j + size - 1 > h || !same(j, i, end)) exit 1
          j += size
        } else {
          for (at = j; at + size - 1 <= h && !same(at, i, end); at++) {}
          if (at + size - 1 > h) exit 1
          j = at + size
        }
        i = end + 1
      }
      if (j <= h && !(w > 0 && want[w] == "...")) exit 1
    }
  '
}

failures=0
for ((i = 0; i < ${#commandText[@]}; i++)); do
  actual=$scratch/actual.$i
  if [[ ! -f $actual || ! -f $scratch/status.$i ]]; then
    echo "FAIL $name line ${commandWhere[i]}: the example did not finish (the run ended first):"
    sed 's/^/    /' <<<"${commandText[i]}"
    echo "  what the run printed last:"
    tail -n 20 "$output" | sed 's/^/    /'
    failures=$((failures + 1))
    break
  fi
  status=$(cat "$scratch/status.$i")
  # In cmd, ERRORLEVEL stays as the last program left it: the status is the
  # one `echo %ERRORLEVEL%` on the next line shows, and echo sets none.
  if [[ $system == windows ]] && [[ ${commandText[i]} == "echo %ERRORLEVEL%" || ${commandText[i + 1]:-} == "echo %ERRORLEVEL%" ]]; then
    status=0
  fi
  if [[ $status != 0 ]] || ! Matches "${expectedFile[i]}" "$actual"; then
    echo "FAIL $name line ${commandWhere[i]}: status $status"
    sed 's/^/    /' <<<"${commandText[i]}"
    echo "  expected (- lines) and printed (+ lines):"
    diff -u "${expectedFile[i]}" "$actual" | tail -n +3 | sed 's/^/    /'
    failures=$((failures + 1))
  fi
done
if ((failures > 0)); then
  echo "$name: $failures of ${#commandText[@]} examples failed"
  exit 1
fi
echo "$name: ${#commandText[@]} examples ran as shown ($system)"
