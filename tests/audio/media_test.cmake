# The media test counts what the sound-effect player asks of OpenAL, and gives a context few
# sources on request: three calls pass through recorders on their way to the real functions.
target_link_options(${_exe} PRIVATE "-Wl,--wrap=alGenBuffers" "-Wl,--wrap=alGenSources"
  "-Wl,--wrap=alcCreateContext")
