# The media test counts what the sound-effect player asks of OpenAL and what the streaming player
# queues on its source, and gives a context few sources on request: four calls pass through
# recorders on their way to the real functions.
target_link_options(${_exe} PRIVATE "-Wl,--wrap=alGenBuffers" "-Wl,--wrap=alGenSources"
  "-Wl,--wrap=alcCreateContext" "-Wl,--wrap=alSourceQueueBuffers")
