#pragma once
// Where the sun painted on the map's sky dome lies in 3D, found once per dome from the brightest
// spot of its texture, and the sky dome's mirrored side copies.
#include <cstdint>
#include <vector>

namespace m3g {
class Node;
class Mesh;
class VertexArray;
class Image2D;
}  // namespace m3g

namespace port::platform {

// Unit direction towards the sun in world coordinates, or in the active camera's.
bool sunInWorld(float* dir);
bool sunInCamera(float* dir);
// The same for a given dome (tests, the level preview).
bool sunInWorldOf(m3g::Node* dome, float* dir);
bool sunInCameraOf(m3g::Node* dome, float* dir);

namespace sun {
// Runs the search on dome (always, replacing the cache); true when the sun was found, with the
// direction in the dome's coordinates.
bool findSun(m3g::Node* dome, float* dir);
// The mean texture point (u across, v down the rows) of the brightest blurred spot of a W × H
// RGBA image; false when the image is dark throughout.
bool brightSpot(const uint8_t* rgba, int w, int h, float* u, float* v);
void meshesOf(m3g::Node* node, std::vector<m3g::Mesh*>* out);
void readArray(m3g::VertexArray* array, std::vector<float>* out);
}  // namespace sun

// The largest rim azimuth of a ring-piece dome's vertices (positions x, y, z with scale and bias
// applied); the dome is a ring piece when it lies within 0.6..1.6.
float rimAzimuth(const std::vector<float>& xyz);
// The sky hook: the side copies of a ring-piece dome follow it every frame.
void skyFollow(m3g::Node* dome);

}  // namespace port::platform
