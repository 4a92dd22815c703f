# Counts the calls that reach the GL entry points.
set(_wrapped glUseProgram glActiveTexture glBindFramebuffer glViewport glBlendFunc glDepthMask glColorMask
    glCullFace glFrontFace glPolygonOffset glEnable glDisable glEnableVertexAttribArray
    glDisableVertexAttribArray glDeleteTextures glDeleteBuffers glBindTexture glUniform1i
    glMatrixMode glShadeModel glAlphaFunc glEnableClientState glDisableClientState glClientActiveTexture
    glBindFramebufferOES)
foreach(_f IN LISTS _wrapped)
  target_link_options(${_exe} PRIVATE "-Wl,--wrap=${_f}")
endforeach()
