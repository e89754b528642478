# SPDX-License-Identifier: BSD-2-Clause-Patent
# Prints where a built EFI image is and how large it is.
#   cmake -DIMAGE=<file> -P ReportImage.cmake
cmake_minimum_required(VERSION 3.25)
file(SIZE ${IMAGE} size)
message(STATUS "EFI image: ${IMAGE} (${size} bytes)")
