# Counts the context switches the hand-over makes.
target_link_options(${_exe} PRIVATE "-Wl,--wrap=SDL_GL_MakeCurrent")
