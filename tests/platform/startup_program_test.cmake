# Closes the program's window the way a window manager does, through Xlib.
target_link_libraries(${_exe} PRIVATE X11)
