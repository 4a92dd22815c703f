# Runs the program itself: its path, and the program built first.
target_compile_definitions(${_exe} PRIVATE CORVANTA_EXE="$<TARGET_FILE:corvanta>")
add_dependencies(${_exe} corvanta)
