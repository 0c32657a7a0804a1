# Precompiled headers for the heavy third-party headers, one per kind of target (cmake/pch/<kind>.hpp):
#   records  morvex_records, morvex_sql_text, morvex_cql_wire
#   core     morvex_core, morvex_shell, the program
#   tests    the <area>_tests suites, compiled once in morvex_test_support
#   server   the test host                         http    the black-box suites
# A target reuses another's (REUSE_FROM) only when both compile with the same flags and definitions
# (g++ falls back to the plain header with an -Winvalid-pch warning otherwise), and only from a
# library, so that no compile waits for a link. Not used by the fuzz build.
set(MORVEX_PCH_DIR ${CMAKE_CURRENT_LIST_DIR}/pch)

function(morvex_precompile target kind)
  target_precompile_headers(${target} PRIVATE ${MORVEX_PCH_DIR}/${kind}.hpp)
endfunction()
