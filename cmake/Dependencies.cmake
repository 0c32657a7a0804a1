# Libraries from Debian's packages (installed by scripts/install-packages.sh).
set(THREADS_PREFER_PTHREAD_FLAG ON)
find_package(Threads REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(fmt 9 REQUIRED)
find_package(ICU 72 REQUIRED COMPONENTS uc)
find_package(PkgConfig REQUIRED)
# The workbook reader (zip archives and their XML parts); the fuzz build links it too.
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(EXPAT REQUIRED IMPORTED_TARGET expat)
if(NOT MORVEX_FUZZ)
  find_package(Boost 1.81 REQUIRED CONFIG COMPONENTS headers)
  # The Secret Service client behind the credential store.
  pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
  # The window shell: GTK 3, WebKitGTK and the decoder of the embedded web files.
  pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
  pkg_check_modules(WEBKITGTK REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
  pkg_check_modules(BROTLIDEC REQUIRED IMPORTED_TARGET libbrotlidec)
  # The PostgreSQL client; OpenSSL to see the bytes its TLS layer already holds.
  pkg_check_modules(LIBPQ REQUIRED IMPORTED_TARGET libpq)
  # The MySQL-family client (MariaDB Connector/C).
  pkg_check_modules(LIBMARIADB REQUIRED IMPORTED_TARGET libmariadb)
  find_package(OpenSSL 3 REQUIRED COMPONENTS SSL)
  # SSH tunnels: the SSH client, and Argon2 for the key derivation of version-3 PuTTY key files.
  pkg_check_modules(LIBSSH REQUIRED IMPORTED_TARGET libssh>=0.10)
  pkg_check_modules(LIBARGON2 REQUIRED IMPORTED_TARGET libargon2)
  # Exports to XLSX.
  pkg_check_modules(XLSXWRITER REQUIRED IMPORTED_TARGET xlsxwriter)
  # FreeTDS ships no pkg-config file for its db-lib. It is linked from its static archive, with the
  # libraries that archive needs, so that its calls to iconv can be wrapped at link time (see
  # src/db/mssql/wide_text.hpp) without touching any other library's.
  find_library(SYBDB_ARCHIVE NAMES libsybdb.a REQUIRED)
  find_path(SYBDB_INCLUDE_DIR sybdb.h REQUIRED)
  pkg_check_modules(SYBDB_DEPENDENCIES REQUIRED gnutls nettle hogweed gmp krb5-gssapi)
  add_library(FreeTDS::sybdb STATIC IMPORTED)
  set_target_properties(FreeTDS::sybdb PROPERTIES IMPORTED_LOCATION "${SYBDB_ARCHIVE}"
                        INTERFACE_INCLUDE_DIRECTORIES "${SYBDB_INCLUDE_DIR}"
                        INTERFACE_LINK_LIBRARIES "${SYBDB_DEPENDENCIES_LINK_LIBRARIES}")
  # Asio as the runtime: coroutines, no deprecated interfaces.
  add_compile_definitions(BOOST_ASIO_NO_DEPRECATED BOOST_ASIO_HAS_CO_AWAIT)
  if(MORVEX_TESTS)
    find_package(GTest REQUIRED)
  endif()
endif()
