# Counts the runtime's yields: a displayable change that waits for a paint shows itself by yielding.
target_link_options(${_exe} PRIVATE "-Wl,--wrap=ostrel_on_yield")
