# The order in which the dynamic loader searches the program's libraries for each symbol.
#
# Every symbol a library imports (WebKitGTK and its dependencies are linked with immediate binding)
# is looked up through the global scope: the executable, its NEEDED entries in order, then their
# dependencies breadth first, stopping at the first library that defines it. Our NEEDED list starts
# with the database, TLS and export libraries, which pushed every library of the window stack ~30
# places back, and start-up spent most of its time before main() walking past them
# (LD_DEBUG=bindings counts; bench/startup measures the result). So the program names first, without
# --as-needed, the libraries most lookups end in:
#  - the speech synthesizer's voice WebKit links (if it does): it binds ~31000 of its own symbols
#    through the global scope, more than all other libraries together;
#  - the window stack, then the C++ and C runtime, in the order they had after the other libraries.
# Only the search order changes: each of these libraries is loaded anyway, and every symbol binds to
# the same library as before (JavaScriptCore's own copy of a std::string member, for one, stays ahead
# of libstdc++'s). The sanitizer runtimes must come first in that list, so sanitized builds keep the
# default order.
function(morvex_link_lookup_order_first target)
  if(NOT MORVEX_SANITIZE STREQUAL "")
    return()
  endif()
  set(first_libraries)
  list(GET WEBKITGTK_LINK_LIBRARIES 0 webkit_library)
  execute_process(COMMAND ${CMAKE_OBJDUMP} -p ${webkit_library} OUTPUT_VARIABLE webkit_headers
                  RESULT_VARIABLE objdump_status ERROR_QUIET)
  if(objdump_status EQUAL 0)
    string(REGEX MATCH "NEEDED +(libflite_cmu_time_awb\\.so\\.[0-9]+)" voice "${webkit_headers}")
    if(voice)
      list(APPEND first_libraries ${CMAKE_MATCH_1})
    endif()
  endif()
  list(APPEND first_libraries libwebkit2gtk-4.1.so.0 libgtk-3.so.0 libgdk-3.so.0 libgdk_pixbuf-2.0.so.0
       libsoup-3.0.so.0 libgio-2.0.so.0 libjavascriptcoregtk-4.1.so.0 libgobject-2.0.so.0 libglib-2.0.so.0
       libstdc++.so.6 libm.so.6 libgcc_s.so.1 libc.so.6)
  set(options "LINKER:--push-state,--no-as-needed")
  foreach(library IN LISTS first_libraries)
    list(APPEND options "-l:${library}")
  endforeach()
  list(APPEND options "LINKER:--pop-state")
  target_link_options(${target} PRIVATE ${options})
endfunction()
