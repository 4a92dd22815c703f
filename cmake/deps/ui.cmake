# The launcher looks for its typeface in branding/fonts beside the executable. No brand face is
# shipped: Debian's Lato (SIL Open Font License) stands in under the file names the program expects.
set(_ui_font_dir "/usr/share/fonts/truetype/lato")
foreach(_weight Regular Medium Bold)
  if(EXISTS "${_ui_font_dir}/Lato-${_weight}.ttf")
    configure_file("${_ui_font_dir}/Lato-${_weight}.ttf" "${PROJECT_BINARY_DIR}/branding/fonts/ApercuPro-${_weight}.ttf"
                   COPYONLY)
  else()
    message(STATUS "Lato ${_weight} not installed: the launcher falls back to a system face")
  endif()
endforeach()
