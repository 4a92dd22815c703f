# The program's code is a stack of layers; each layer is one static library, and a library
# links only the libraries below it that its sources use, plus the system packages they call.
#
# Naming: a layer that is one source area, src/<area>, is the library corvanta_<area> and is
# declared in src/<area>/CMakeLists.txt:
#
#   corvanta_library(scene3d DEPS corvanta_gfx corvanta_base PACKAGES SDL2)
#
# which takes every .cpp/.c under src/scene3d. The layers that gather folders of several areas
# are declared in src/CMakeLists.txt with DIRS (folders under src/ whose sources they take) and
# EXCLUDE (folders under those that belong to another layer).
#
# DEPS names exactly the program's libraries the sources include or call; PACKAGES names the
# system packages (the short names of CorvantaDeps.cmake: SDL2, OpenAL, ZLIB, ...). The layer
# check (scripts/check_layers.py, run as a test) fails the build's tests when the sources include
# or call a library that DEPS does not name, or when the libraries form a cycle.

set_property(GLOBAL PROPERTY CORVANTA_LIBRARIES "")

function(corvanta_library name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "DIRS;EXCLUDE;DEPS;PACKAGES")
  if(NOT arg_DIRS)
    set(arg_DIRS ${name})
  endif()
  set(_srcs "")
  foreach(dir IN LISTS arg_DIRS)
    file(GLOB_RECURSE _found CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/src/${dir}/*.cpp"
         "${PROJECT_SOURCE_DIR}/src/${dir}/*.c")
    list(APPEND _srcs ${_found})
  endforeach()
  foreach(dir IN LISTS arg_EXCLUDE)
    list(FILTER _srcs EXCLUDE REGEX "^${PROJECT_SOURCE_DIR}/src/${dir}/")
  endforeach()
  if(NOT _srcs)
    message(FATAL_ERROR "corvanta_library(${name}): no sources under ${arg_DIRS}")
  endif()
  set(_target corvanta_${name})
  add_library(${_target} STATIC ${_srcs})
  target_link_libraries(${_target} PUBLIC corvanta_headers)
  foreach(dep IN LISTS arg_DEPS)
    target_link_libraries(${_target} PUBLIC ${dep})
  endforeach()
  foreach(pkg IN LISTS arg_PACKAGES)
    if(NOT TARGET corvanta::${pkg})
      message(FATAL_ERROR "corvanta_library(${name}): unknown package ${pkg} (see cmake/CorvantaDeps.cmake)")
    endif()
    target_link_libraries(${_target} PUBLIC corvanta::${pkg})
  endforeach()
  set_property(GLOBAL APPEND PROPERTY CORVANTA_LIBRARIES ${_target})
  set_target_properties(${_target} PROPERTIES CORVANTA_DIRS "${arg_DIRS}" CORVANTA_EXCLUDE "${arg_EXCLUDE}"
                                              CORVANTA_DEPS "${arg_DEPS}" CORVANTA_PACKAGES "${arg_PACKAGES}")
endfunction()

# The folder under src/ that holds a file, as the layers split it: <area>/<folder>.
function(_corvanta_folder_library folder out)
  get_property(_libs GLOBAL PROPERTY CORVANTA_LIBRARIES)
  set(_best "")
  set(_best_len -1)
  foreach(lib IN LISTS _libs)
    get_target_property(_dirs ${lib} CORVANTA_DIRS)
    get_target_property(_excl ${lib} CORVANTA_EXCLUDE)
    set(_excluded FALSE)
    foreach(e IN LISTS _excl)
      if(folder STREQUAL e OR folder MATCHES "^${e}/")
        set(_excluded TRUE)
      endif()
    endforeach()
    if(_excluded)
      continue()
    endif()
    foreach(d IN LISTS _dirs)
      string(LENGTH "${d}" _len)
      if((folder STREQUAL d OR folder MATCHES "^${d}/") AND _len GREATER _best_len)
        set(_best ${lib})
        set(_best_len ${_len})
      endif()
    endforeach()
  endforeach()
  set(${out} "${_best}" PARENT_SCOPE)
endfunction()

# Links target (with scope PRIVATE, PUBLIC or INTERFACE) with the program's libraries whose
# headers the given files include, the test support folders (tests/support/<folder>, the library
# corvanta_test_<folder>) and the system packages they include. For test and benchmark programs
# and the test support: each links what it uses and nothing else.
set(CORVANTA_HEADER_PACKAGES "SDL=corvanta::SDL2" "AL/=corvanta::OpenAL" "zlib.h=corvanta::ZLIB" "png.h=PNG::PNG" "stb_=corvanta::stb")
function(corvanta_link_used target scope)
  set(_libs "")
  set(_queue ${ARGN})
  set(_seen "")
  while(_queue)
    list(POP_FRONT _queue src)
    if(src IN_LIST _seen)
      continue()
    endif()
    list(APPEND _seen "${src}")
    get_filename_component(_here "${src}" DIRECTORY)
    file(STRINGS "${src}" _incs REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"][^>\"]+[>\"]")
    foreach(line IN LISTS _incs)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]+)[>\"].*" "\\1" inc "${line}")
      if(line MATCHES "<")
        foreach(pair IN LISTS CORVANTA_HEADER_PACKAGES)
          string(REPLACE "=" ";" pair "${pair}")
          list(GET pair 0 _prefix)
          list(GET pair 1 _pkg)
          string(FIND "${inc}" "${_prefix}" _at)
          if(_at EQUAL 0 AND TARGET ${_pkg})
            list(APPEND _libs ${_pkg})
          endif()
        endforeach()
      elseif(NOT inc MATCHES "/" AND EXISTS "${_here}/${inc}")
        list(APPEND _queue "${_here}/${inc}")  # a header beside the file
      elseif(inc MATCHES "^imgui" AND TARGET corvanta::imgui)
        list(APPEND _libs corvanta::imgui)
      elseif(inc MATCHES "^support/([^/]+)/")
        list(APPEND _libs corvanta_test_${CMAKE_MATCH_1})
      elseif(inc MATCHES "^([^/]+/[^/]+)/")
        _corvanta_folder_library("${CMAKE_MATCH_1}" _lib)
        if(_lib)
          list(APPEND _libs ${_lib})
        endif()
      endif()
    endforeach()
  endwhile()
  list(REMOVE_DUPLICATES _libs)
  list(REMOVE_ITEM _libs ${target})
  if(_libs)
    target_link_libraries(${target} ${scope} ${_libs})
  endif()
endfunction()

# Writes the declared graph for the layer check: one line per library,
#   <library> <archive> dirs=<a,b> exclude=<c> deps=<x,y> packages=<p,q>
function(corvanta_write_layer_graph)
  get_property(_libs GLOBAL PROPERTY CORVANTA_LIBRARIES)
  set(_text "")
  foreach(lib IN LISTS _libs)
    foreach(p DIRS EXCLUDE DEPS PACKAGES)
      get_target_property(_v ${lib} CORVANTA_${p})
      if(NOT _v)
        set(_v "")
      endif()
      string(REPLACE ";" "," _${p} "${_v}")
    endforeach()
    string(APPEND _text "${lib} $<TARGET_FILE:${lib}> dirs=${_DIRS} exclude=${_EXCLUDE} deps=${_DEPS} packages=${_PACKAGES}\n")
  endforeach()
  file(GENERATE OUTPUT "${PROJECT_BINARY_DIR}/corvanta-layers.txt" CONTENT "${_text}")
endfunction()
