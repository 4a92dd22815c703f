# The preview run is the program itself.
target_compile_definitions(${_exe} PRIVATE CORVANTA_EXE="$<TARGET_FILE:corvanta>")
add_dependencies(${_exe} corvanta)
