# Checks UEFI target objects for what a freestanding driver cannot have.
#   cmake "-DOBJECTS=a.obj|b.obj" -P CheckFreestandingObjects.cmake
# Fails on any symbol that the objects use but none defines (there is no
# runtime library to provide it),
# on any static-constructor section, and on built-in table data outside a
# read-only section. With -DREQUIRE_TABLES=ON the objects must also contain
# the tables (they are emitted only where something takes their address).
cmake_minimum_required(VERSION 3.25)
find_program(NM llvm-nm REQUIRED)
find_program(OBJDUMP llvm-objdump REQUIRED)
string(REPLACE "|" ";" OBJECTS "${OBJECTS}")
set(failures "")
set(table_symbols 0)

execute_process(COMMAND ${NM} --extern-only --defined-only --format=just-symbols ${OBJECTS}
                OUTPUT_VARIABLE defined_names RESULT_VARIABLE rc)
execute_process(COMMAND ${NM} --undefined-only --format=just-symbols ${OBJECTS}
                OUTPUT_VARIABLE undefined_names RESULT_VARIABLE rc2)
if(NOT rc EQUAL 0 OR NOT rc2 EQUAL 0)
  message(FATAL_ERROR "llvm-nm failed on ${OBJECTS}")
endif()
string(REPLACE "\n" ";" defined_names "${defined_names}")
string(REPLACE "\n" ";" undefined_names "${undefined_names}")
list(REMOVE_DUPLICATES undefined_names)
foreach(name IN LISTS undefined_names)
  if(name AND NOT name MATCHES ":$" AND NOT name IN_LIST defined_names)
    string(APPEND failures "undefined symbol: ${name}\n")
  endif()
endforeach()

foreach(object IN LISTS OBJECTS)
  execute_process(COMMAND ${OBJDUMP} --section-headers ${object} OUTPUT_VARIABLE sections)
  if(sections MATCHES "\\.CRT\\$X[CI]|\\.ctors|\\.init_array")
    string(APPEND failures "${object}: has a static-constructor section\n")
  endif()

  execute_process(COMMAND ${NM} --defined-only ${object} OUTPUT_VARIABLE defined)
  string(REPLACE "\n" ";" lines "${defined}")
  foreach(line IN LISTS lines)
    if(line MATCHES "UsbPolicyTables")
      math(EXPR table_symbols "${table_symbols} + 1")
      if(NOT line MATCHES "^[0-9a-fA-F]+ [Rr] ")
        string(APPEND failures "${object}: table data not read-only: ${line}\n")
      endif()
    endif()
  endforeach()
endforeach()
if(REQUIRE_TABLES AND table_symbols EQUAL 0)
  string(APPEND failures "no built-in table symbol found in the objects\n")
endif()
if(failures)
  message(FATAL_ERROR "freestanding object check failed:\n${failures}")
endif()
message(STATUS "freestanding object check: ${table_symbols} table symbols read-only, nothing undefined")
