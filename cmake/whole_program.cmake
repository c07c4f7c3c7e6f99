# The programs a host starts at every call (gotmail, nomail and door32) are optimised across
# the whole program at link time: a call from one module into another's small accessor is
# inlined, code no door reaches is left out, and the code a show runs is smaller and sits
# closer together. They are built from copies of the kit's libraries compiled for that
# (zuro_kit_lto, zuro_door_lto, zuro_tools_lto); the libraries themselves, which the tests,
# the tools and the benchmarks link and which door authors install, are built as before.
# Sanitizer and fuzzing builds, other compilers, or a tool chain without link-time
# optimisation: the copies are the libraries themselves.
option(ZURO_LTO "Link the doors and door32 with link-time optimisation (GCC)" ON)
set(zuro_lto OFF)
if(ZURO_LTO AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND NOT ZURO_SANITIZE AND NOT ZURO_FUZZ)
  include(CheckIPOSupported)
  check_ipo_supported(RESULT zuro_lto OUTPUT zuro_lto_why LANGUAGES CXX)
  if(NOT zuro_lto)
    message(STATUS "No link-time optimisation for the doors: ${zuro_lto_why}")
  endif()
endif()

# zuro_lto_copy(NAME FROM LIBRARY... [LINKS ITEM...]): NAME, a static library of the
# LIBRARYs' sources with their include directories, compiled for link-time optimisation and
# linked to the ITEMs; without it, an interface library that stands for the LIBRARYs. A
# static library, as the originals are, so a program takes from it the same objects (and
# their start-up code) it would take from them.
function(zuro_lto_copy name)
  cmake_parse_arguments(PARSE_ARGV 1 copy "" "" "FROM;LINKS")
  if(NOT zuro_lto)
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE ${copy_FROM})
    return()
  endif()
  set(sources)
  set(includes)
  foreach(library ${copy_FROM})
    get_target_property(library_sources ${library} SOURCES)
    get_target_property(library_includes ${library} INCLUDE_DIRECTORIES)
    list(APPEND sources ${library_sources})
    list(APPEND includes ${library_includes})
  endforeach()
  list(REMOVE_DUPLICATES includes)
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${includes})
  target_link_libraries(${name} PUBLIC ${copy_LINKS})
  set_target_properties(${name} PROPERTIES INTERPROCEDURAL_OPTIMIZATION ON)
endfunction()

# zuro_lto_program(TARGET): TARGET is linked with link-time optimisation. The compiler's
# warnings are given again at that link, so that a warning the whole-program optimiser finds
# fails the build as one at compile time does.
function(zuro_lto_program target)
  if(zuro_lto)
    set_target_properties(${target} PROPERTIES INTERPROCEDURAL_OPTIMIZATION ON)
    target_link_options(${target} PRIVATE ${zuro_warnings})
  endif()
endfunction()

# GCC 12 does not carry a `#pragma GCC diagnostic` into the link-time optimiser. The UTF-8
# line's AVX-512 encoder silences that way, around its one function, a false warning that
# GCC's own AVX-512 headers raise (a result started from an undefined register); its file
# is compiled as usual in the copy, so the warning stays silenced there and nowhere else.
if(zuro_lto)
  set_property(SOURCE ${PROJECT_SOURCE_DIR}/platform/fossil_utf8.cpp APPEND PROPERTY
    COMPILE_OPTIONS $<$<BOOL:$<TARGET_PROPERTY:INTERPROCEDURAL_OPTIMIZATION>>:-fno-lto>)
endif()
