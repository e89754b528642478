# SPDX-License-Identifier: BSD-2-Clause-Patent
# Writes a C++ source that holds a file's bytes.
#   cmake -DINPUT=<file> -DOUTPUT=<source> -DSYMBOL=<name> -P EmbedFile.cmake
# defines extern "C" const UINT8 <name>[] and const UINTN <name>Size.
cmake_minimum_required(VERSION 3.25)
file(READ ${INPUT} bytes HEX)
string(LENGTH "${bytes}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "(..)" "0x\\1," bytes "${bytes}")
string(REGEX REPLACE "((0x..,){16})" "\\1\n" bytes "${bytes}")
file(WRITE ${OUTPUT}.tmp
"// Generated from ${INPUT}; do not edit.
#include \"uefi/UefiBase.h\"
extern \"C\" {
extern const UINT8 ${SYMBOL}[];
extern const UINTN ${SYMBOL}Size;
alignas(16) const UINT8 ${SYMBOL}[] = {
${bytes}
};
const UINTN ${SYMBOL}Size = ${size};
}
")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
