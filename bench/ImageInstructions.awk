# SPDX-License-Identifier: BSD-2-Clause-Patent
# Sums what callgrind counted at the instruction addresses inside one range,
# the addresses of a loaded image (bench/ImageInstructions.cpp prints them):
#   awk -v first=0x... -v end=0x... -f ImageInstructions.awk callgrind.out
# The output must come from --dump-instr=yes --dump-line=no --compress-pos=no,
# so that every cost line is "<address> <instructions>". The line after a
# "calls=" line is a call's inclusive cost (what the callee executed, counted
# again at the callee's own addresses), so it is left out.
function hex(text,   value, i) {
  value = 0
  text = tolower(text)
  for (i = 3; i <= length(text); i++) value = value * 16 + index("0123456789abcdef", substr(text, i, 1)) - 1
  return value
}
BEGIN { low = hex(first); high = hex(end) }
/^calls=/ { call = 1; next }
/^0x[0-9a-fA-F]+ [0-9]+$/ {
  if (!call) {
    address = hex($1)
    if (address >= low && address < high) sum += $2
  }
}
{ call = 0 }
END { print sum + 0 }
