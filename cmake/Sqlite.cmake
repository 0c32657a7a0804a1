# The SQLite engine: the pinned amalgamation (scripts/fetch-sqlite.sh puts it into third_party/sqlite3)
# built with our own options, or Debian's libsqlite3 when MORVEX_SYSTEM_SQLITE is on. Either way the
# program links the target morvex::sqlite3.
option(MORVEX_SYSTEM_SQLITE "Link Debian's libsqlite3 instead of the pinned amalgamation" OFF)

if(MORVEX_SYSTEM_SQLITE)
  find_package(SQLite3 REQUIRED)
  add_library(morvex_sqlite3 INTERFACE)
  target_link_libraries(morvex_sqlite3 INTERFACE SQLite::SQLite3)
else()
  set(MORVEX_SQLITE_DIR ${CMAKE_SOURCE_DIR}/third_party/sqlite3)
  if(NOT EXISTS ${MORVEX_SQLITE_DIR}/sqlite3.c)
    message(FATAL_ERROR "SQLite amalgamation missing: run scripts/fetch-sqlite.sh (or -DMORVEX_SYSTEM_SQLITE=ON)")
  endif()
  enable_language(C)
  if(CCACHE_PROGRAM)
    set(CMAKE_C_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
  endif()
  add_library(morvex_sqlite3 STATIC ${MORVEX_SQLITE_DIR}/sqlite3.c)
  target_include_directories(morvex_sqlite3 SYSTEM PUBLIC ${MORVEX_SQLITE_DIR})
  target_compile_definitions(morvex_sqlite3 PRIVATE
    SQLITE_THREADSAFE=1
    SQLITE_USE_URI=1
    SQLITE_ENABLE_FTS3
    SQLITE_ENABLE_FTS4
    SQLITE_ENABLE_FTS5
    SQLITE_ENABLE_RTREE
    SQLITE_ENABLE_DBSTAT_VTAB
    SQLITE_ENABLE_MATH_FUNCTIONS
    SQLITE_ENABLE_COLUMN_METADATA
    SQLITE_OMIT_LOAD_EXTENSION)
  # Third-party source: its warnings are not ours to fix, and it is built plain (no sanitizers,
  # no debug info) whatever the configuration, since instrumenting 9 MB of C takes minutes and
  # the engine's own memory is not ours to check. It is the only C target, so the C flags are
  # its alone.
  set_property(TARGET morvex_sqlite3 PROPERTY COMPILE_OPTIONS -w)
  set(CMAKE_C_FLAGS_RELWITHDEBINFO "-O2 -DNDEBUG")
  set(CMAKE_C_FLAGS_DEBUG "-O1")
  target_link_libraries(morvex_sqlite3 PUBLIC Threads::Threads m)
endif()
add_library(morvex::sqlite3 ALIAS morvex_sqlite3)
