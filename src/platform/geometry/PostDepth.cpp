// The post-processing chain's depth need, for the game framebuffer's depth buffer. No pass of the
// chain reads depth yet, so a 16-bit buffer is enough.
namespace port::platform {
bool postNeedsDepth() { return false; }
}  // namespace port::platform
