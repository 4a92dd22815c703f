# The preview child is the program itself: this test program hands its child runs over to it.
target_compile_definitions(${_exe} PRIVATE CORVANTA_EXE="$<TARGET_FILE:corvanta>")
add_dependencies(${_exe} corvanta)
