# The queue test sees what the queue hands OpenAL: buffer formats and context attributes pass
# through recorders on their way to the real functions.
target_link_options(${_exe} PRIVATE "-Wl,--wrap=alBufferData" "-Wl,--wrap=alcCreateContext"
  "-Wl,--wrap=alSourceQueueBuffers")
