# Sourced: can_run_32bit [DIR]
#   Succeeds when this machine runs 32-bit x86 programs. Decided by running
#   one: a three-instruction 32-bit Linux program, assembled on the spot in a
#   fresh folder under DIR (default: TMPDIR or /tmp) and removed after, must
#   exit 0. Some kernels are built without 32-bit support; then Wine's 32-bit
#   half cannot start either, whatever is installed. On failure sets
#   no_32bit_why to one line saying why.
#   KEYDESK_ASSUME_32BIT=no|yes skips the probe with that answer (to try the
#   other case on a machine; never set in CI).
can_run_32bit() {
  no_32bit_why=
  case "${KEYDESK_ASSUME_32BIT:-}" in
    no) no_32bit_why="KEYDESK_ASSUME_32BIT=no says this machine cannot run 32-bit programs"; return 1 ;;
    yes) return 0 ;;
    '') ;;
    *) echo "KEYDESK_ASSUME_32BIT must be yes or no, not '$KEYDESK_ASSUME_32BIT'" >&2; exit 2 ;;
  esac
  if ! command -v as >/dev/null || ! command -v ld >/dev/null; then
    no_32bit_why="as and ld (package binutils) are missing, so the 32-bit probe program cannot be made"
    return 1
  fi
  local dir out status=0
  dir=$(mktemp -d "${1:-${TMPDIR:-/tmp}}/keydesk-32bit.XXXXXX")
  # exit(0) through the 32-bit system call gate.
  if ! printf '.globl _start\n_start:\n  mov $1, %%eax\n  xor %%ebx, %%ebx\n  int $0x80\n' \
       | as --32 -o "$dir/probe.o" - 2>"$dir/log" || ! ld -m elf_i386 -o "$dir/probe" "$dir/probe.o" 2>>"$dir/log"; then
    no_32bit_why="the 32-bit probe program could not be made: $(head -n1 "$dir/log")"
    rm -rf "$dir"
    return 1
  fi
  out=$("$dir/probe" 2>&1) || status=$?
  rm -rf "$dir"
  [ "$status" -eq 0 ] && return 0
  # bash says "…/probe: cannot execute binary file: Exec format error".
  no_32bit_why="this machine does not run 32-bit programs (a 32-bit probe program: ${out##*: }, exit $status)"
  return 1
}
