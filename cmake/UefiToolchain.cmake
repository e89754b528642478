# SPDX-License-Identifier: BSD-2-Clause-Patent
# Cross toolchain for the x86-64 UEFI target: clang emitting COFF objects for
# the Microsoft x64 ABI and lld-link producing PE32+ EFI images. Nothing from
# a C or C++ runtime is linked.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(USB_POLICY_UEFI_TRIPLE x86_64-unknown-windows)
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET ${USB_POLICY_UEFI_TRIPLE})
set(CMAKE_C_FLAGS_INIT "--target=${USB_POLICY_UEFI_TRIPLE}")
set(CMAKE_CXX_FLAGS_INIT "--target=${USB_POLICY_UEFI_TRIPLE}")
set(CMAKE_CXX_COMPILER_TARGET ${USB_POLICY_UEFI_TRIPLE})
set(CMAKE_AR llvm-ar)
set(CMAKE_RANLIB llvm-ranlib)
find_program(USB_POLICY_LLD_LINK lld-link REQUIRED)

# Compiler checks must not try to link a program: there is no runtime.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

set(CMAKE_C_OUTPUT_EXTENSION .obj)
set(CMAKE_CXX_OUTPUT_EXTENSION .obj)
set(CMAKE_EXECUTABLE_SUFFIX .efi)
set(CMAKE_CXX_LINK_EXECUTABLE
    "${USB_POLICY_LLD_LINK} <LINK_FLAGS> <OBJECTS> <LINK_LIBRARIES> /out:<TARGET>")
set(CMAKE_C_LINK_EXECUTABLE ${CMAKE_CXX_LINK_EXECUTABLE})
set(USB_POLICY_UEFI_TARGET TRUE)

# Header dependencies: the Generic platform sets no depfile flags, so
# without these a changed header would not rebuild the objects (and the
# images) that include it.
set(CMAKE_DEPFILE_FLAGS_C "-MD -MT <DEP_TARGET> -MF <DEP_FILE>")
set(CMAKE_DEPFILE_FLAGS_CXX "-MD -MT <DEP_TARGET> -MF <DEP_FILE>")
set(CMAKE_C_DEPFILE_FORMAT gcc)
set(CMAKE_CXX_DEPFILE_FORMAT gcc)
