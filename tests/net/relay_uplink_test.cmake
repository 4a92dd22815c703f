# The test stands its own send in front of the C library's, for libcurl as well: exported.
set_target_properties(${_exe} PROPERTIES ENABLE_EXPORTS ON)
