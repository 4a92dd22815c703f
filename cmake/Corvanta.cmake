set(CORVANTA_LIBRARIES "")

# src/<area>/**/*.cpp becomes the static library corvanta_<area>. Areas call each other freely,
# so the libraries are linked as one group rather than in a fixed order.
function(corvanta_area_library area)
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/src/${area}/*.cpp" "${PROJECT_SOURCE_DIR}/src/${area}/*.c")
  if(NOT _srcs)
    return()
  endif()
  add_library(corvanta_${area} STATIC ${_srcs})
  target_link_libraries(corvanta_${area} PUBLIC corvanta_deps corvanta_imgui)
  set(CORVANTA_LIBRARIES ${CORVANTA_LIBRARIES} corvanta_${area} PARENT_SCOPE)
endfunction()

function(corvanta_link_group)
  add_library(corvanta_all INTERFACE)
  string(REPLACE ";" "," _group "${CORVANTA_LIBRARIES}")
  if(_group)
    target_link_libraries(corvanta_all INTERFACE "$<LINK_GROUP:RESCAN,${_group}>")
  endif()
  target_link_libraries(corvanta_all INTERFACE corvanta_deps corvanta_imgui)
endfunction()
