# The opening of the shell test scripts, sourced as
#   source "$(dirname "${BASH_SOURCE[0]}")/../support/script_checks.sh" NAME
# A scratch directory in $scratch (NAME.XXXXXX under TMPDIR), removed when the
# script exits; and fail MESSAGE, which names a failed check and counts it in
# $failures, for the script's end to turn into its exit status.
scratch=$(mktemp -d "${TMPDIR:-/tmp}/${1:?name of the scratch directory}.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
