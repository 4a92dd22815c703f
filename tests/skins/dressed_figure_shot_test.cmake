# The frame helpers name a folder of reference pictures; this test compares with none.
target_compile_definitions(${_exe} PRIVATE CORVANTA_GOLDEN_DIR="${CMAKE_CURRENT_SOURCE_DIR}/scene3d/data")
