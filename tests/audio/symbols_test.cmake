# The symbol check exports this binary's functions as the program does, so the wrappers take the
# library's names for every caller, the library's own tables included.
set_target_properties(${_exe} PROPERTIES ENABLE_EXPORTS ON)
