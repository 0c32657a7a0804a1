# Compiler settings shared by every target: warnings, ccache, sanitizers.
find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  # The precompiled headers (cmake/PrecompiledHeaders.cmake) are rebuilt in every fresh build
  # directory, so ccache must not reject a hit for a header newer than the cached result; and it
  # must be told that the headers' macros and __TIME__ do not change what a precompiled header holds.
  set(MORVEX_CCACHE_LAUNCHER ${CMAKE_COMMAND} -E env
    CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime ${CCACHE_PROGRAM})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${MORVEX_CCACHE_LAUNCHER})
endif()

add_compile_options(-Wall -Wextra)
# g++ 12 misreads Asio's coroutine frame allocator as a new/delete mismatch.
add_compile_options(-Wno-mismatched-new-delete)
# The builds the tests run from fail on any warning, so a new one is mended (or, when it is the
# compiler's own false report, silenced for its file below) before it lands. The program's own
# build keeps warnings as warnings: a newer compiler's new diagnostic must not stop a user's build.
if(NOT MORVEX_SANITIZE STREQUAL "" OR MORVEX_FUZZ)
  add_compile_options(-Werror)
endif()

if(MORVEX_SANITIZE STREQUAL "address")
  # No vptr check: it fires on JavaScriptCore's objects, whose type information it reaches through
  # libstdc++'s symbol interposition, and its false report ends the sanitized window about 11 s
  # after start.
  add_compile_options(-fsanitize=address,undefined -fno-sanitize=vptr -fno-omit-frame-pointer
    -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(MORVEX_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer -Wno-tsan)
  add_link_options(-fsanitize=thread)
elseif(NOT MORVEX_SANITIZE STREQUAL "")
  message(FATAL_ERROR "MORVEX_SANITIZE must be empty, 'address' or 'thread'")
endif()

# A sanitized build exists to run the tests: -O1, as the sanitizers' own guides advise, and line
# tables only (-g1: file, line and inlined frames in every report, no variable locations), which
# together take about 40% off compile time and memory against -O2 -g. Both sanitizers check the same.
# The fuzz build is sanitized too (tests/fuzz) and is built the same way. Assertions stay on in all
# of them (no -DNDEBUG): they check the invariants the headers state while every suite and fuzzer runs.
if(NOT MORVEX_SANITIZE STREQUAL "" OR MORVEX_FUZZ)
  set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O1 -g1")
endif()

# g++ 12's false reports, each silenced only for the sources (relative to the calling
# CMakeLists.txt) where it fires; every other source keeps the diagnostic. Every frame of these
# reports is Asio's or libstdc++'s, so no pragma of ours reaches them. With THREAD_SANITIZED_ONLY
# among the arguments the diagnostic is silenced only in the thread-sanitized build, for a report
# that only its instrumentation leads the compiler to: the other builds keep it for those sources.
function(morvex_without_false_positive diagnostic)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "THREAD_SANITIZED_ONLY" "" "")
  if(ARG_THREAD_SANITIZED_ONLY AND NOT MORVEX_SANITIZE STREQUAL "thread")
    return()
  endif()
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    set_property(SOURCE ${ARG_UNPARSED_ARGUMENTS} APPEND PROPERTY COMPILE_OPTIONS -Wno-${diagnostic})
  endif()
endfunction()

# An empty std::optional moved through Asio's coroutine frames is taken for maybe uninitialised:
# the one co_spawn completes with on an exception (boost/asio/impl/co_spawn.hpp: handler(e, T())),
# in each source that races a query's Result against a cancellation token, and an empty optional
# answer given to awaitable_frame::return_value.
function(morvex_without_asio_optional_false_positive)
  morvex_without_false_positive(maybe-uninitialized ${ARGN})
endfunction()

# std::regex's compiled states (bits/regex_compiler.h moving a std::function<bool(char)>) are
# taken for maybe uninitialised at -O1.
function(morvex_without_regex_false_positive)
  morvex_without_false_positive(maybe-uninitialized ${ARGN})
endfunction()

# Under the thread sanitizer, a std::string moved out of a temporary is taken for a copy past its
# object's end: libstdc++ copies a string's characters into the new object only when they sit in
# the string's own 16-byte buffer (15 characters at most), and the instrumented loads keep g++
# from tying that branch to the length it sizes the copy from. Each string so moved here is longer
# (a 59-character message, a path of the fixtures folder, a 32 KiB line) and lives on the heap.
# The one memcpy is reported as out of bounds and, with that silenced, as a write and a read past
# its region.
function(morvex_without_tsan_string_move_false_positive)
  foreach(diagnostic array-bounds stringop-overflow stringop-overread)
    morvex_without_false_positive(${diagnostic} THREAD_SANITIZED_ONLY ${ARGN})
  endforeach()
endfunction()
