# The program's code is a stack of layers; each layer is one static library, and a library
# links only the libraries below it that its sources use, plus the system packages they call.
#
# Naming: a layer that is one source area, src/<area>, is the library corvanta_<area> and is
# declared in src/<area>/CMakeLists.txt by one call:
#
#   corvanta_library(scene3d DEPS corvanta_gfx corvanta_base)
#
# DIRS (default: the name) lists the folders under src/ whose sources the library takes; a folder
# inside another library's folder belongs to the library that names it (the longest match), so
#
#   corvanta_library(audio DIRS audio runtime/media DEPS corvanta_base PACKAGES OpenAL FFmpeg)
#
# takes src/runtime/media out of corvanta_base without touching its declaration. The layers
# that gather folders of several areas are declared in src/CMakeLists.txt.
#
# DEPS names exactly the program's libraries the sources include or call; PACKAGES names the
# system packages (the short names of CorvantaDeps.cmake: SDL2, OpenAL, ZLIB, ...). The layer
# check (scripts/check_layers.py, run as a test) fails when the sources include or call a library
# or package that the declaration does not name, name one they do not use, or form a cycle.

set_property(GLOBAL PROPERTY CORVANTA_LIBRARIES "")

function(corvanta_library name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "DIRS;DEPS;PACKAGES")
  if(NOT arg_DIRS)
    set(arg_DIRS ${name})
  endif()
  set(_target corvanta_${name})
  add_library(${_target} STATIC)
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
  set_target_properties(${_target} PROPERTIES CORVANTA_DIRS "${arg_DIRS}" CORVANTA_DEPS "${arg_DEPS}"
                                              CORVANTA_PACKAGES "${arg_PACKAGES}")
endfunction()

# The library that owns a folder under src/ (<area>/<folder>/...): the one naming the longest
# folder that holds it; empty when none does.
function(_corvanta_folder_library folder out)
  get_property(_libs GLOBAL PROPERTY CORVANTA_LIBRARIES)
  set(_best "")
  set(_best_len -1)
  foreach(lib IN LISTS _libs)
    get_target_property(_dirs ${lib} CORVANTA_DIRS)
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

# Hands every source under src/<area>/ to the library that owns its folder, once all are declared.
function(corvanta_assign_sources)
  file(GLOB_RECURSE _all RELATIVE "${PROJECT_SOURCE_DIR}/src" CONFIGURE_DEPENDS
       "${PROJECT_SOURCE_DIR}/src/*/*.cpp" "${PROJECT_SOURCE_DIR}/src/*/*.c")
  foreach(f IN LISTS _all)
    get_filename_component(_folder "${f}" DIRECTORY)
    _corvanta_folder_library("${_folder}" _lib)
    if(NOT _lib)
      message(FATAL_ERROR "src/${f} belongs to no library: declare its area with corvanta_library() "
                          "in src/<area>/CMakeLists.txt (see cmake/Corvanta.cmake)")
    endif()
    target_sources(${_lib} PRIVATE "${PROJECT_SOURCE_DIR}/src/${f}")
  endforeach()
  get_property(_libs GLOBAL PROPERTY CORVANTA_LIBRARIES)
  foreach(lib IN LISTS _libs)
    get_target_property(_srcs ${lib} SOURCES)
    if(NOT _srcs)
      get_target_property(_dirs ${lib} CORVANTA_DIRS)
      message(FATAL_ERROR "${lib}: no sources under src/ ${_dirs}")
    endif()
  endforeach()
endfunction()

# Links target (with scope PRIVATE, PUBLIC or INTERFACE) with the program's libraries whose
# headers the given files include, the test support folders (tests/support/<folder>, the library
# corvanta_test_<folder>) and the system packages they include. For test and benchmark programs
# and the test support: each links what it uses and nothing else.
set(CORVANTA_HEADER_PACKAGES "SDL=corvanta::SDL2" "AL/=corvanta::OpenAL" "zlib.h=corvanta::ZLIB" "png.h=PNG::PNG" "stb_=corvanta::stb"
    "boost/=corvanta::Boost" "openssl/=corvanta::OpenSSL" "sqlite3.h=corvanta::SQLite" "sodium=corvanta::Sodium")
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
      elseif(inc MATCHES "^([^/]+(/[^/]+)*)/[^/]+$")
        # The folder holding the header, so a header straight under src/<area>/ finds its area too.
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

# Writes the declared graph for the layer check: one line per library, then one per program named,
#   <library> <archive> dirs=<a,b> deps=<x,y> packages=<p,q>
#   <program> program files=<main.cpp> deps=<x,y> packages=
function(corvanta_write_layer_graph)
  get_property(_libs GLOBAL PROPERTY CORVANTA_LIBRARIES)
  set(_text "")
  foreach(lib IN LISTS _libs)
    foreach(p DIRS DEPS PACKAGES)
      get_target_property(_v ${lib} CORVANTA_${p})
      if(NOT _v)
        set(_v "")
      endif()
      string(REPLACE ";" "," _${p} "${_v}")
    endforeach()
    string(APPEND _text "${lib} $<TARGET_FILE:${lib}> dirs=${_DIRS} deps=${_DEPS} packages=${_PACKAGES}\n")
  endforeach()
  # The programs stand on top: their sources (src/main.cpp, ...) may use what they link.
  foreach(prog IN ITEMS ${ARGN})
    get_target_property(_sources ${prog} SOURCES)
    get_target_property(_links ${prog} LINK_LIBRARIES)
    list(FILTER _sources INCLUDE REGEX "^src/")
    list(TRANSFORM _sources REPLACE "^src/" "")
    list(FILTER _links INCLUDE REGEX "^corvanta_")
    list(REMOVE_ITEM _links corvanta_headers)
    string(REPLACE ";" "," _sources "${_sources}")
    string(REPLACE ";" "," _links "${_links}")
    string(APPEND _text "${prog} program files=${_sources} deps=${_links} packages=\n")
  endforeach()
  file(GENERATE OUTPUT "${PROJECT_BINARY_DIR}/corvanta-layers.txt" CONTENT "${_text}")
endfunction()
