#!/usr/bin/env bash
# Builds the firmware example for a generic Cortex-M0 (32 KiB flash, 4 KiB
# RAM, m0.ld) and prints the code and data sizes of the core and of the
# whole firmware.
#
#   build.sh ZLKCOMP2 OUTPUT_FOLDER
#
# Installs the GNU Arm bare-metal tool chain and its C library with apt-get
# when they are missing (as root, or through sudo). Writes into the output
# folder: app.zlk and the compiler's outputs (app.hdr, ...), the objects,
# firmware.elf / .bin / .map (zlk_exec alone, for the 32 KiB part),
# firmware-compact.* (zlk_run built with ZLK_RUN_COMPACT, 32 KiB part) and
# firmware-run.* (the full zlk_run over direct memory, linked for a
# 128 KiB / 16 KiB part: its fast tier does not fit in 32 KiB).
set -euo pipefail

if [ $# -ne 2 ]; then
  echo "usage: $0 ZLKCOMP2 OUTPUT_FOLDER" >&2
  exit 2
fi
zlkcomp=$(realpath "$1")
out=$2
here=$(cd "$(dirname "$0")" && pwd)
example=$(dirname "$here")
vm=$(cd "$example/../../vm" && pwd)

missing=()
for p in gcc-arm-none-eabi libnewlib-arm-none-eabi; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -ne 0 ]; then
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
  fi
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

mkdir -p "$out"
cpp -w -nostdinc -P -I "$example" -o "$out/app.zlk" "$example/app.zlc"
"$zlkcomp" "$out/app.zlk"

cc=(arm-none-eabi-gcc -Os -mcpu=cortex-m0 -mthumb -std=c99 -pedantic -Wall -Wextra -Werror
    -ffunction-sections -fdata-sections -g -I "$example" -I "$vm" -I "$out")
"${cc[@]}" -c "$vm/zlk_vm.c" -o "$out/zlk_vm.o"
"${cc[@]}" -DZLK_RUN_COMPACT -c "$vm/zlk_vm.c" -o "$out/zlk_vm_compact.o"
"${cc[@]}" -DAPP_EXEC_ONLY -c "$example/main.c" -o "$out/main.o"
"${cc[@]}" -c "$example/main.c" -o "$out/main-run.o"
"${cc[@]}" -c "$here/board_m0.c" -o "$out/board_m0.o"
"${cc[@]}" -c "$here/startup.c" -o "$out/startup.o"

link() {  # link NAME MAIN_OBJECT CORE_OBJECT [LINKER OPTION...]
  local name=$1 main=$2 core=$3
  shift 3
  "${cc[@]}" -nostartfiles --specs=nano.specs --specs=nosys.specs -T "$here/m0.ld" "$@" \
    -Wl,--gc-sections -Wl,-Map="$out/$name.map" -o "$out/$name.elf" \
    "$out/startup.o" "$main" "$out/board_m0.o" "$core"
  arm-none-eabi-objcopy -O binary "$out/$name.elf" "$out/$name.bin"
}
# zlk_run's fast tier does not fit in 32 KiB of flash: the full run call
# needs a larger part, ZLK_RUN_COMPACT (the general tier alone) fits.
link firmware "$out/main.o" "$out/zlk_vm.o"
link firmware-compact "$out/main-run.o" "$out/zlk_vm_compact.o"
link firmware-run "$out/main-run.o" "$out/zlk_vm.o" -Wl,--defsym=m0_flash_size=128K -Wl,--defsym=m0_ram_size=16K

echo
echo "Objects, before the link drops what is never called:"
(cd "$out" && arm-none-eabi-size zlk_vm.o zlk_vm_compact.o main.o main-run.o board_m0.o startup.o)
echo
echo "firmware.elf: zlk_exec, 32 KiB flash / 4 KiB RAM; firmware-compact.elf: zlk_run built"
echo "with ZLK_RUN_COMPACT, 32 KiB / 4 KiB; firmware-run.elf: the full zlk_run over direct memory,"
echo "128 KiB / 16 KiB (flash = text + data, RAM = data + bss):"
(cd "$out" && arm-none-eabi-size firmware.elf firmware-compact.elf firmware-run.elf)
# The core's part of a linked firmware: what the link kept of zlk_vm.o,
# summed from the map (flash = code, constants and data initialisers).
core_share() {  # core_share MAP
  awk '
    function hex(s,   i, n) {
      n = 0
      s = tolower(substr(s, 3))
      for (i = 1; i <= length(s); i++)
        n = n * 16 + index("0123456789abcdef", substr(s, i, 1)) - 1
      return n
    }
    /^Linker script and memory map/ { on = 1 }
    on && /^ \./ { name = $1 }
    on && $NF ~ /zlk_vm(_compact)?\.o$/ && $(NF - 1) ~ /^0x/ {
      n = hex($(NF - 1))
      if (name ~ /^\.(text|rodata)/) flash += n
      else if (name ~ /^\.data/) { flash += n; ram += n }
      else if (name ~ /^\.bss/) ram += n
    }
    END { printf "%d bytes of flash, %d bytes of RAM\n", flash, ram }' "$1"
}
echo
echo "The core in firmware.elf (zlk_exec):     $(core_share "$out/firmware.map")"
echo "The core in firmware-compact.elf:        $(core_share "$out/firmware-compact.map")"
echo "The core in firmware-run.elf (zlk_run):  $(core_share "$out/firmware-run.map")"
