# The self-tests run in the program itself, started as child processes.
target_compile_definitions(${_exe} PRIVATE CORVANTA_EXE="$<TARGET_FILE:corvanta>")
add_dependencies(${_exe} corvanta)
