# System libraries, all from Debian's packages.
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(ZLIB REQUIRED)
find_package(JPEG REQUIRED)
find_package(PNG REQUIRED)
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
pkg_check_modules(OPENAL REQUIRED IMPORTED_TARGET openal)
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libswresample libavutil)
pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo cairo-ft)
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
pkg_check_modules(FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
pkg_check_modules(WEBP REQUIRED IMPORTED_TARGET libwebp)
# The online service: Boost.Beast/Asio and Boost.JSON, OpenSSL for TLS and hashes, SQLite.
find_package(Boost 1.81 REQUIRED COMPONENTS json)
find_package(OpenSSL 3 REQUIRED)
pkg_check_modules(SQLITE3 REQUIRED IMPORTED_TARGET sqlite3)
find_path(STB_INCLUDE_DIR stb_image.h PATH_SUFFIXES stb REQUIRED)

# One target per package, corvanta::<name>, for the PACKAGES of corvanta_library. libcurl,
# libqrencode and the peer-to-peer library are loaded at run time, so only their headers are
# wanted.
function(corvanta_package name)
  add_library(corvanta::${name} INTERFACE IMPORTED GLOBAL)
  target_link_libraries(corvanta::${name} INTERFACE ${ARGN})
endfunction()
corvanta_package(SDL2 PkgConfig::SDL2)
corvanta_package(OpenAL PkgConfig::OPENAL)
corvanta_package(FFmpeg PkgConfig::FFMPEG)
corvanta_package(Cairo PkgConfig::CAIRO)
corvanta_package(FreeType PkgConfig::FREETYPE)
corvanta_package(Fontconfig PkgConfig::FONTCONFIG)
corvanta_package(Sodium PkgConfig::SODIUM)
corvanta_package(WebP PkgConfig::WEBP)
corvanta_package(ZLIB ZLIB::ZLIB)
corvanta_package(JPEG JPEG::JPEG)
corvanta_package(PNG PNG::PNG)
corvanta_package(Threads Threads::Threads)
corvanta_package(DL ${CMAKE_DL_LIBS})
corvanta_package(Boost Boost::headers Boost::json Threads::Threads)
corvanta_package(OpenSSL OpenSSL::SSL OpenSSL::Crypto)
corvanta_package(SQLite PkgConfig::SQLITE3)
add_library(corvanta::stb INTERFACE IMPORTED GLOBAL)
target_include_directories(corvanta::stb INTERFACE "${STB_INCLUDE_DIR}")

# The sources' own include root and the generated headers (the version number), for every library.
configure_file("${CMAKE_CURRENT_LIST_DIR}/Version.h.in" "${PROJECT_BINARY_DIR}/generated/corvanta/Version.h" @ONLY)
add_library(corvanta_headers INTERFACE)
target_include_directories(corvanta_headers INTERFACE "${PROJECT_SOURCE_DIR}/src" "${PROJECT_BINARY_DIR}/generated")

# Dear ImGui 1.92 from the source cache that scripts/install-deps.sh fills.
set(CORVANTA_DEPS_CACHE "$ENV{CORVANTA_DEPS_CACHE}")
if(NOT CORVANTA_DEPS_CACHE)
  if(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
    set(CORVANTA_DEPS_CACHE "$ENV{XDG_CACHE_HOME}/corvanta")
  else()
    set(CORVANTA_DEPS_CACHE "$ENV{HOME}/.cache/corvanta")
  endif()
endif()
file(GLOB _imgui_dirs LIST_DIRECTORIES true "${CORVANTA_DEPS_CACHE}/imgui-1.92*")
list(SORT _imgui_dirs)
list(POP_BACK _imgui_dirs IMGUI_DIR)
if(IMGUI_DIR AND EXISTS "${IMGUI_DIR}/imgui.cpp")
  add_library(corvanta_imgui STATIC EXCLUDE_FROM_ALL
    "${IMGUI_DIR}/imgui.cpp" "${IMGUI_DIR}/imgui_draw.cpp" "${IMGUI_DIR}/imgui_tables.cpp"
    "${IMGUI_DIR}/imgui_widgets.cpp"
    "${IMGUI_DIR}/backends/imgui_impl_sdl2.cpp" "${IMGUI_DIR}/backends/imgui_impl_sdlrenderer2.cpp")
  target_include_directories(corvanta_imgui SYSTEM PUBLIC "${IMGUI_DIR}" "${IMGUI_DIR}/backends")
  target_link_libraries(corvanta_imgui PUBLIC PkgConfig::SDL2)
  target_compile_options(corvanta_imgui PRIVATE -w)
  corvanta_package(imgui corvanta_imgui)
  message(STATUS "Dear ImGui: ${IMGUI_DIR}")
else()
  message(FATAL_ERROR "Dear ImGui 1.92 not found under ${CORVANTA_DEPS_CACHE}: run scripts/install-deps.sh")
endif()

# Further settings, one file per topic. There is no catch-all link target any more: a topic file
# that still adds to corvanta_deps is told where its package goes instead.
add_library(corvanta_deps INTERFACE)
file(GLOB _dep_files "${CMAKE_CURRENT_LIST_DIR}/deps/*.cmake")
list(SORT _dep_files)
foreach(f IN LISTS _dep_files)
  include("${f}")
  get_target_property(_added corvanta_deps INTERFACE_LINK_LIBRARIES)
  if(_added)
    message(FATAL_ERROR "${f} links ${_added} into corvanta_deps, which nothing links: declare it with "
                        "corvanta_package() in cmake/CorvantaDeps.cmake and name it in the PACKAGES of "
                        "the libraries that use it (cmake/Corvanta.cmake)")
  endif()
endforeach()
