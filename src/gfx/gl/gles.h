#pragma once
// The GL ES names the program's code calls. Every one of them is defined by the program itself and
// reaches the driver through port::gfx::glProc; no GL library is linked. Include this header instead
// of the system GL headers: it gives the declarations hidden visibility, so that our definitions never
// enter the dynamic symbol table and never stand in for the driver's functions in other libraries
// loaded into the process (SDL's renderer, Mesa, the GUI back ends).
#if defined(__gles2_gl2_h_) || defined(__gles1_gl_h_) || defined(__gles2_gl3_h_) || defined(__gl3_h_)
#error "include gfx/gl/gles.h before any system GL ES header"
#endif

#define GL_APICALL __attribute__((visibility("hidden")))
#define GL_API __attribute__((visibility("hidden")))
#ifndef GL_GLEXT_PROTOTYPES
#define GL_GLEXT_PROTOTYPES 1
#endif
#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>
#include <GLES/gl.h>
#include <GLES/glext.h>

namespace port::gfx {

// An untyped driver function; cast it to the real type before calling.
using GlFunction = void (*)();
// How a GL name becomes a driver address. SDL_GL_GetProcAddress unless replaced.
using GlLookup = GlFunction (*)(const char* name);

// The driver's function called `name`. Never null: a driver without it ends the process with
// "ostrel: в драйвере GL нет <name>". The one way to a driver GL function for all of the program.
GlFunction glProc(const char* name);

// Replaces the lookup behind glProc (tests use a fake driver); null restores SDL's. Answers the
// previous lookup. Entry points keep what they bound before the change.
GlLookup setGlLookup(GlLookup lookup);

// glProc with the function type given: auto f = glProcAs<PFNGLGETVERTEXATTRIBIVPROC>("glGetVertexAttribiv").
template <class F>
inline F glProcAs(const char* name) {
  return reinterpret_cast<F>(glProc(name));
}

}  // namespace port::gfx
