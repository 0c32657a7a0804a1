# The web interface, built with npm and compiled into the static library morvex_web_assets:
#   npm run build     web/ sources        -> <build>/web/dist
#   embed_assets      <build>/web/dist    -> <build>/web/embedded/{brotli/*.br, web_assets.S, web_assets.cpp}
# Assumes `npm ci` has run in web/ (scripts/install-packages.sh does it). Each build directory has
# its own dist, so builds in different directories never write into each other's output.
find_program(MORVEX_NPM npm REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(BROTLIENC REQUIRED IMPORTED_TARGET libbrotlienc)
find_package(OpenSSL REQUIRED COMPONENTS Crypto)
enable_language(ASM)

set(MORVEX_WEB_DIR ${PROJECT_SOURCE_DIR}/web)
set(MORVEX_WEB_DIST ${CMAKE_BINARY_DIR}/web/dist)
set(MORVEX_WEB_EMBEDDED ${CMAKE_BINARY_DIR}/web/embedded)

file(GLOB_RECURSE MORVEX_WEB_SOURCES CONFIGURE_DEPENDS ${MORVEX_WEB_DIR}/src/* ${MORVEX_WEB_DIR}/public/*)
list(FILTER MORVEX_WEB_SOURCES EXCLUDE REGEX "\\.test\\.[jt]sx?$")
list(APPEND MORVEX_WEB_SOURCES
  ${MORVEX_WEB_DIR}/index.html ${MORVEX_WEB_DIR}/package.json ${MORVEX_WEB_DIR}/package-lock.json
  ${MORVEX_WEB_DIR}/vite.config.ts ${MORVEX_WEB_DIR}/tsconfig.json)

set(MORVEX_WEB_BUILT ${CMAKE_BINARY_DIR}/web/dist.stamp)
add_custom_command(OUTPUT ${MORVEX_WEB_BUILT}
  COMMAND ${MORVEX_NPM} run --silent build -- --outDir ${MORVEX_WEB_DIST} --emptyOutDir --logLevel warn
  COMMAND ${CMAKE_COMMAND} -E touch ${MORVEX_WEB_BUILT}
  WORKING_DIRECTORY ${MORVEX_WEB_DIR}
  DEPENDS ${MORVEX_WEB_SOURCES}
  COMMENT "Building the web interface"
  VERBATIM)

# The generator runs on the build machine; its pieces are a library so their tests can reach them.
file(GLOB MORVEX_EMBED_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tools/embed_assets/*.cpp)
list(FILTER MORVEX_EMBED_SOURCES EXCLUDE REGEX "/main\\.cpp$")
add_library(morvex_embed_tools STATIC ${MORVEX_EMBED_SOURCES})
target_include_directories(morvex_embed_tools PUBLIC ${PROJECT_SOURCE_DIR}/tools/embed_assets ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(morvex_embed_tools PUBLIC PkgConfig::BROTLIENC OpenSSL::Crypto)
add_executable(embed_assets ${PROJECT_SOURCE_DIR}/tools/embed_assets/main.cpp)
target_link_libraries(embed_assets PRIVATE morvex_embed_tools)

add_custom_command(OUTPUT ${MORVEX_WEB_EMBEDDED}/web_assets.S ${MORVEX_WEB_EMBEDDED}/web_assets.cpp
  COMMAND embed_assets ${MORVEX_WEB_DIST} ${MORVEX_WEB_EMBEDDED}
  DEPENDS embed_assets ${MORVEX_WEB_BUILT}
  COMMENT "Embedding the web interface"
  VERBATIM)

add_library(morvex_web_assets STATIC ${MORVEX_WEB_EMBEDDED}/web_assets.S ${MORVEX_WEB_EMBEDDED}/web_assets.cpp)
target_include_directories(morvex_web_assets PUBLIC ${PROJECT_SOURCE_DIR}/src)
