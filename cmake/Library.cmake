# zelko_library(<target> [INCLUDE_AS <name>] [SOURCES <files>...])
#
# One folder, one library. Its headers are reachable only as "<name>/File.h"
# (the folder's own name unless INCLUDE_AS says otherwise) and only by targets
# that link it, directly or through a PUBLIC dependency: each library gets an
# include root of its own in the build tree, holding just a link named <name>
# to its folder. An include of a folder that a target has not declared as a
# dependency therefore fails to compile. Without SOURCES the library is an
# interface of headers alone.
function(zelko_library target)
  cmake_parse_arguments(arg "" "INCLUDE_AS" "SOURCES" ${ARGN})
  if(NOT arg_INCLUDE_AS)
    get_filename_component(arg_INCLUDE_AS ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  endif()
  set(root ${CMAKE_BINARY_DIR}/include/${target})
  file(MAKE_DIRECTORY ${root})
  file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${root}/${arg_INCLUDE_AS} SYMBOLIC)
  if(arg_SOURCES)
    add_library(${target} STATIC ${arg_SOURCES})
    target_include_directories(${target} PUBLIC ${root})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${root})
  endif()
endfunction()
