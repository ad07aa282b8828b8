#!/usr/bin/env bash
# Boots the test machine: Debian's kernel under QEMU (TCG), the initramfs, and optionally a USB
# stick image as a removable mass-storage device.
#   tools/vm/run_vm.sh KERNEL_TREE INITRD LOG APPEND [--stick IMG] [--when REGEX CMD]...
# The serial console goes to LOG. Each --when waits, in order, until a line of LOG matches the
# extended REGEX and then sends CMD to QEMU's monitor. Ends when the machine powers off; fails
# when it has not after TV_VM_TIMEOUT seconds (default 150), or a --when never matched.
set -euo pipefail
tree=$1 initrd=$2 log=$3 append=$4
shift 4
stick=
whens=()
while [ $# -gt 0 ]; do
  case $1 in
    --stick) stick=$2; shift 2 ;;
    --when) whens+=("$2" "$3"); shift 3 ;;
    *) echo "$0: unknown argument $1" >&2; exit 2 ;;
  esac
done
timeout=${TV_VM_TIMEOUT:-150}

args=(-accel tcg -cpu max -m 512 -smp 1 -display none -nic none -no-reboot
  -kernel "$tree/vmlinuz" -initrd "$initrd"
  -append "console=ttyS0 quiet panic=-1 $append"
  -serial "file:$log" -monitor stdio -device qemu-xhci,id=xhci)
if [ -n "$stick" ]; then
  args+=(-drive "if=none,id=d0,file=$stick,format=raw"
    -device "usb-storage,id=stick0,drive=d0,removable=on")
fi

fifo=$(mktemp -u)
mkfifo "$fifo"
exec 3<>"$fifo"
rm -f "$fifo"
: >"$log"
qemu-system-x86_64 "${args[@]}" <&3 >"$log.monitor" 2>&1 &
qemu=$!
stop() { kill "$qemu" 2>/dev/null || true; wait "$qemu" 2>/dev/null || true; }
trap stop EXIT
start=$SECONDS

i=0
while [ $i -lt ${#whens[@]} ]; do
  regex=${whens[$i]} command=${whens[$((i + 1))]}
  # The guest's terminal ends its lines with CR LF.
  until tr -d '\r' <"$log" | grep -Eq -- "$regex"; do
    if ! kill -0 "$qemu" 2>/dev/null || [ $((SECONDS - start)) -ge "$timeout" ]; then
      echo "$0: the console never showed /$regex/" >&2
      exit 1
    fi
    sleep 0.05
  done
  echo "$command" >&3
  i=$((i + 2))
done

while kill -0 "$qemu" 2>/dev/null; do
  if [ $((SECONDS - start)) -ge "$timeout" ]; then
    echo "$0: the machine did not power off within ${timeout} s" >&2
    exit 1
  fi
  sleep 0.1
done
trap - EXIT
wait "$qemu"
sed -i 's/\r$//' "$log"
