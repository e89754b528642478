# SPDX-License-Identifier: BSD-2-Clause-Patent
# Builds of the policy service and the driver start-up code for one build-time
# configuration: a tables file, a hooks file and the CombineSubOption value.
# Used for the platform's own configuration and for the alternative ones that
# the tests need, in the host build and in the UEFI target build alike.

# The source tree, spelt without a trailing slash, so that every path built
# from it is spelt one way (the build treats two spellings of a file as two
# files).
cmake_path(GET CMAKE_CURRENT_LIST_DIR PARENT_PATH USB_POLICY_ROOT)
include(${CMAKE_CURRENT_LIST_DIR}/BoardSource.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/BoardHooks.cmake)

set(USB_POLICY_STARTUP_SOURCES
    ${USB_POLICY_ROOT}/driver/PolicyEntry.cpp
    ${USB_POLICY_ROOT}/driver/PolicyMeasure.cpp
    ${USB_POLICY_ROOT}/driver/PolicyMemory.cpp
    ${USB_POLICY_ROOT}/driver/ServiceContext.cpp)
# The canonical form's serializer, which knows no board: the driver builds
# it in, and on the host it is one library (also the inspector's).
set(USB_POLICY_MEASUREMENT_SOURCE ${USB_POLICY_ROOT}/policy/PolicyMeasurement.cpp)
set(USB_POLICY_SERVICE_SOURCES
    ${USB_POLICY_ROOT}/policy/BoardDescriptor.cpp
    ${USB_POLICY_STARTUP_SOURCES})
set(USB_POLICY_OPERATIONS_SOURCE ${USB_POLICY_ROOT}/policy/PolicyOperations.cpp)

# How the UEFI objects are optimised: the queries for size with speed kept
# (also used for the instruction counts), the start-up code, which runs
# once, for size alone.
set(USB_POLICY_UEFI_OPTIMIZATION -Os)
set(USB_POLICY_UEFI_STARTUP_OPTIMIZATION -Oz)

# Compiler flags of every UEFI target object: freestanding, no exceptions, no
# RTTI, no stack probes or protector (nothing provides their runtime), no
# system headers at all, and only general-purpose registers: firmware may
# leave SSE disabled (U-Boot does), where the first SIMD or x87 instruction
# the compiler emits for a copy or a zero fill raises #UD. No jump tables
# either: for this target they sit inside the code section, and without them
# the code holds instructions only, which the image check reads one by one.
set(USB_POLICY_UEFI_CXX_FLAGS
    -std=c++20 -ffreestanding -nostdinc -mgeneral-regs-only -fno-jump-tables -fno-exceptions -fno-rtti -fno-stack-protector
    -mno-stack-arg-probe -fno-threadsafe-statics -fno-unwind-tables -fno-asynchronous-unwind-tables
    -ffunction-sections -fdata-sections ${USB_POLICY_UEFI_OPTIMIZATION} -fstack-usage)

# The same for C sources (C11).
set(USB_POLICY_UEFI_C_FLAGS
    -std=c11 -ffreestanding -nostdinc -mgeneral-regs-only -fno-jump-tables -fno-stack-protector -mno-stack-arg-probe -fno-unwind-tables
    -fno-asynchronous-unwind-tables -ffunction-sections -fdata-sections ${USB_POLICY_UEFI_OPTIMIZATION})

# usb_policy_uefi_objects(<name> SOURCES ... [DEFINITIONS ...])
# An object library compiled freestanding for the UEFI target.
function(usb_policy_uefi_objects NAME)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "" "SOURCES;DEFINITIONS")
  add_library(${NAME} OBJECT ${ARG_SOURCES})
  target_compile_options(${NAME} PRIVATE
      "$<$<COMPILE_LANGUAGE:CXX>:${USB_POLICY_UEFI_CXX_FLAGS};${USB_POLICY_WARNINGS}>"
      "$<$<COMPILE_LANGUAGE:C>:${USB_POLICY_UEFI_C_FLAGS};${USB_POLICY_C_WARNINGS}>")
  target_include_directories(${NAME} PRIVATE ${USB_POLICY_ROOT} ${USB_POLICY_ROOT}/include)
  target_compile_definitions(${NAME} PRIVATE ${ARG_DEFINITIONS})
endfunction()

# usb_policy_configuration(<name> [BOARD <board file>] [OPERATIONS <source>] [SOURCES <more sources>])
# Defines library <name>: the policy service and driver compiled for that
# board (a static library on the host, an object library for the UEFI
# target). Without BOARD, the board the build is configured with
# (USB_POLICY_BOARD). OPERATIONS replaces the six operations'
# source, policy/PolicyOperations.cpp (the benchmarks build a plain
# transcription in its place). The board's name is its file's name without the
# extension; the library's USB_POLICY_BOARD_NAME property holds it.
function(usb_policy_configuration NAME)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "BOARD;OPERATIONS" "SOURCES")
  if(NOT ARG_BOARD)
    set(ARG_BOARD ${USB_POLICY_BOARD})
  endif()
  if(NOT ARG_OPERATIONS)
    set(ARG_OPERATIONS ${USB_POLICY_OPERATIONS_SOURCE})
  endif()
  cmake_path(ABSOLUTE_PATH ARG_BOARD NORMALIZE)
  if(NOT EXISTS ${ARG_BOARD})
    message(FATAL_ERROR "${NAME}: no such board file: ${ARG_BOARD}")
  endif()
  # A policy source is compiled into its header now (cmake/BoardSource.cmake).
  usb_policy_board_header(${ARG_BOARD} ARG_BOARD)
  usb_policy_board_name(${ARG_BOARD} board_name)
  usb_policy_measured_settings(measured_settings)

  if(USB_POLICY_UEFI_TARGET)
    add_library(${NAME} OBJECT)
    # The firmware's stack is small: no driver frame above 512 bytes.
    target_compile_options(${NAME} PRIVATE ${USB_POLICY_UEFI_CXX_FLAGS} -Wframe-larger-than=512)
    set_source_files_properties(${USB_POLICY_STARTUP_SOURCES} ${USB_POLICY_MEASUREMENT_SOURCE} TARGET_DIRECTORY ${NAME}
        PROPERTIES COMPILE_OPTIONS ${USB_POLICY_UEFI_STARTUP_OPTIMIZATION})
    target_sources(${NAME} PRIVATE ${USB_POLICY_MEASUREMENT_SOURCE})
  else()
    add_library(${NAME} STATIC)
    target_link_libraries(${NAME} PUBLIC usb_policy_measurement)
  endif()
  target_sources(${NAME} PRIVATE ${ARG_OPERATIONS} ${USB_POLICY_SERVICE_SOURCES} ${ARG_SOURCES})
  target_include_directories(${NAME} PUBLIC ${USB_POLICY_ROOT} ${USB_POLICY_ROOT}/include)
  target_compile_definitions(${NAME} PUBLIC USB_POLICY_BOARD_FILE="${ARG_BOARD}"
                                            USB_POLICY_BOARD_NAME="${board_name}" ${measured_settings})
  target_compile_options(${NAME} PRIVATE ${USB_POLICY_WARNINGS})
  set_target_properties(${NAME} PROPERTIES USB_POLICY_BOARD_NAME ${board_name})
  if(NOT USB_POLICY_UEFI_TARGET)
    target_link_libraries(${NAME} PUBLIC usb_policy_guids)
  endif()
  # Its hooks are the five, each with its operation's signature
  # (cmake/BoardHooks.cmake).
  usb_policy_check_board_hooks(${NAME} ${ARG_BOARD})
endfunction()

# usb_policy_measured_settings(<variable>)
# The definitions that put the settings of this build that the policy's
# measurement holds but the record does not into the driver's measurement
# block: the filter's scope and what it does without a record
# (USB_POLICY_FILTER_SCOPE, USB_POLICY_FILTER_WITHOUT_POLICY), and the
# driver's version.
function(usb_policy_measured_settings VARIABLE)
  if(NOT USB_POLICY_FILTER_SCOPE MATCHES "^(0x[0-9a-fA-F]+|[0-9]+)$")
    message(FATAL_ERROR "USB_POLICY_FILTER_SCOPE must be a number, not '${USB_POLICY_FILTER_SCOPE}'")
  endif()
  math(EXPR scope "${USB_POLICY_FILTER_SCOPE}")
  if(USB_POLICY_FILTER_WITHOUT_POLICY STREQUAL "refuse")
    set(without 0)
  elseif(USB_POLICY_FILTER_WITHOUT_POLICY STREQUAL "allow")
    set(without 1)
  else()
    message(FATAL_ERROR "USB_POLICY_FILTER_WITHOUT_POLICY must be refuse or allow, not '${USB_POLICY_FILTER_WITHOUT_POLICY}'")
  endif()
  math(EXPR version "(${PROJECT_VERSION_MAJOR} << 16) | (${PROJECT_VERSION_MINOR} << 8) | ${PROJECT_VERSION_PATCH}")
  set(${VARIABLE} USB_POLICY_MEASURED_FILTER_SCOPE=${scope} USB_POLICY_MEASURED_FILTER_WITHOUT_POLICY=${without}
      USB_POLICY_MEASURED_DRIVER_VERSION=${version} PARENT_SCOPE)
endfunction()

# usb_policy_board_name(<board file> <variable>)
# A board's name: its file's name without the extension. It names the board
# in the image, the EDK2 package and the release archive, so it is kept to
# what every one of them takes.
function(usb_policy_board_name FILE VARIABLE)
  cmake_path(GET FILE STEM name)
  if(NOT name MATCHES "^[A-Za-z][A-Za-z0-9_-]*$")
    message(FATAL_ERROR "board file ${FILE}: its name '${name}' must be a letter followed by letters, digits, _ or -")
  endif()
  string(LENGTH "${name}" length)
  if(length GREATER 31)
    message(FATAL_ERROR "board file ${FILE}: its name '${name}' is longer than 31 characters")
  endif()
  set(${VARIABLE} ${name} PARENT_SCOPE)
endfunction()

# The configured board's header (compiled from it when it is a policy
# source) and name, for what names the build's products (the release
# archive).
usb_policy_board_header(${USB_POLICY_BOARD} USB_POLICY_BOARD_HEADER)
usb_policy_board_name(${USB_POLICY_BOARD_HEADER} board_name)
set(USB_POLICY_BOARD_NAME ${board_name} CACHE INTERNAL "The name of the board the build is configured with")

# The one definition of every GUID, written from uefi/Guids.txt. Every UEFI
# image links usb_policy_guids_uefi (see usb_policy_efi_image); on the host
# each configuration library brings usb_policy_guids.
set(USB_POLICY_ROOT_DIR ${USB_POLICY_ROOT})
include(${USB_POLICY_ROOT}/cmake/Guids.cmake)
set(USB_POLICY_GUID_SOURCES ${CMAKE_BINARY_DIR}/generated/Guids.cpp)
usb_policy_write_guid_definitions(${USB_POLICY_GUID_SOURCES})
if(USB_POLICY_UEFI_TARGET)
  usb_policy_uefi_objects(usb_policy_guids_uefi SOURCES ${USB_POLICY_GUID_SOURCES})
else()
  add_library(usb_policy_guids STATIC ${USB_POLICY_GUID_SOURCES})
  target_include_directories(usb_policy_guids PUBLIC ${USB_POLICY_ROOT} ${USB_POLICY_ROOT}/include)
  target_compile_options(usb_policy_guids PRIVATE ${USB_POLICY_WARNINGS})
  add_library(usb_policy_measurement STATIC ${USB_POLICY_MEASUREMENT_SOURCE})
  target_include_directories(usb_policy_measurement PUBLIC ${USB_POLICY_ROOT} ${USB_POLICY_ROOT}/include)
  target_compile_options(usb_policy_measurement PRIVATE ${USB_POLICY_WARNINGS})
endif()
