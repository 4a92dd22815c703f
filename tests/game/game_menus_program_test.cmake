# Runs the program itself: its path, and the program built first.
target_compile_definitions(${_exe} PRIVATE CORVANTA_EXE="$<TARGET_FILE:corvanta>")
add_dependencies(${_exe} corvanta)
# Touch play ends when the pointer moves over the window: other programs on the shared X server
# must not move it while this one plays.
set(_test_properties RUN_SERIAL TRUE)
