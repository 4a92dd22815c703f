# The reviewed reference pictures live beside the test.
target_compile_definitions(${_exe} PRIVATE CORVANTA_GOLDEN_DIR="${CMAKE_CURRENT_SOURCE_DIR}/scene3d/data")
