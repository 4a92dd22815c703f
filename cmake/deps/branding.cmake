# The program finds its branding folder beside the executable; keep a copy of
# the source tree's folder there.
file(GLOB _branding_files RELATIVE "${PROJECT_SOURCE_DIR}/branding" "${PROJECT_SOURCE_DIR}/branding/*")
foreach(f IN LISTS _branding_files)
  configure_file("${PROJECT_SOURCE_DIR}/branding/${f}" "${PROJECT_BINARY_DIR}/branding/${f}" COPYONLY)
endforeach()
