# libpng serves only as the reference that the PNG codec's test and benchmark
# compare against; the program itself never links it.
find_package(PNG REQUIRED)
function(_corvanta_png_reference)
  foreach(t gfx_png_test png_bench)
    if(TARGET ${t})
      target_link_libraries(${t} PRIVATE PNG::PNG)
      # The benchmark shares the test's libpng helpers, also when tests are off.
      target_include_directories(${t} PRIVATE "${PROJECT_SOURCE_DIR}/tests")
    endif()
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY "${PROJECT_SOURCE_DIR}" CALL _corvanta_png_reference)
