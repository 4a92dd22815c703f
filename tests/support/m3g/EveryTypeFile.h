#pragma once
// One small .m3g file with an object of every type the loader reads, each with its index as user
// ID, and the unread types between them with data that would be misread as objects if it were
// not skipped. Roots: camera 18 (named only by an alignment), world 21, skinned mesh 25, keyframe
// sequence 26, appearance 27, image 29, keyframe sequence 30.
#include "scene3d/Camera.h"
#include "scene3d/CompositingMode.h"
#include "scene3d/Image2D.h"
#include "scene3d/KeyframeSequence.h"
#include "scene3d/Texture2D.h"
#include "scene3d/VertexArray.h"
#include "support/m3g/M3GWriter.h"

namespace m3gtest {

inline ByteVector everyTypeFile(bool wrongChecksum) {
  M3GWriter w;
  w.header();                                                                         // 1
  w.add(M3GWriter::kBackground, Fields().raw({9, 0xFF, 0xFF, 0xFF, 0x7F, 1, 2, 3}));  // 2
  Fields ks;                                                                          // 3
  ks.object3D(3).u8(m3g::KeyframeSequence::kLinear).u8(m3g::KeyframeSequence::kLoop).u8(0);
  ks.i32(1000).i32(0).i32(1).i32(3).i32(2);
  ks.i32(0).vec3(1, 2, 3).i32(500).vec3(4, 5, 6);
  w.add(M3GWriter::kKeyframeSequence, ks);
  w.add(M3GWriter::kAnimationController,  // 4
        Fields().object3D(4).f32(2.0f).f32(0.5f).i32(10).i32(20).f32(100.0f).i32(50));
  w.add(M3GWriter::kAnimationTrack, Fields().object3D(5).i32(3).i32(4).i32(275));  // 5
  w.add(M3GWriter::kCompositingMode,                                               // 6
        Fields()
            .object3D(6)
            .boolean(false)
            .boolean(true)
            .boolean(false)
            .boolean(true)
            .u8(64)
            .u8(255)
            .f32(1.5f)
            .f32(-2.0f));
  w.add(M3GWriter::kPolygonMode,  // 7
        Fields().object3D(7).u8(161).u8(164).u8(169).boolean(true).boolean(false).boolean(true));
  w.add(M3GWriter::kImage2D,  // 8: RGB 2 x 2
        Fields()
            .object3D(8)
            .u8(m3g::kFormatRGB)
            .boolean(false)
            .i32(2)
            .i32(2)
            .i32(0)
            .i32(12)
            .raw({10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120}));
  Fields tex;  // 9
  tex.object3D(9).boolean(true).vec3(1, 2, 3).vec3(2, 2, 2).f32(90).vec3(0, 0, 1).boolean(false);
  tex.i32(8).u8(1).u8(2).u8(3).u8(m3g::kFuncReplace).u8(m3g::kWrapClamp).u8(m3g::kWrapRepeat);
  tex.u8(m3g::kFilterLinear).u8(m3g::kFilterNearest);
  w.add(M3GWriter::kTexture2D, tex);
  w.add(M3GWriter::kAppearance,  // 10: layer byte FF
        Fields().object3D(10).u8(0xFF).i32(6).i32(0).i32(7).i32(0).i32(1).i32(9));
  Fields pos;  // 11: shorts, 3 components, 4 vertices
  pos.object3D(11).u8(m3g::kComponentShort).u8(3).u8(0).u16(4);
  for (int v : {0, 0, 0, 100, 0, 0, 0, 100, 0, -100, -100, 7}) pos.u16(v & 0xFFFF);
  w.add(M3GWriter::kVertexArray, pos);
  Fields col;  // 12: bytes, 4 components
  col.object3D(12).u8(m3g::kComponentByte).u8(4).u8(0).u16(4);
  for (int v = 0; v < 16; ++v) col.u8(v * 16);
  w.add(M3GWriter::kVertexArray, col);
  Fields uv;  // 13: floats, 2 components
  uv.object3D(13).u8(m3g::kComponentFloat).u8(2).u8(0).u16(4);
  for (float v : {0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f}) uv.f32(v);
  w.add(M3GWriter::kVertexArray, uv);
  Fields vb;  // 14
  vb.object3D(14).u8(0x10).u8(0x20).u8(0x30).u8(0x40).i32(11).vec3(1, 2, 3).f32(0.5f).i32(0).i32(12);
  vb.i32(1).i32(13).vec3(0.5f, 0.25f, 0).f32(2.0f);
  w.add(M3GWriter::kVertexBuffer, vb);
  w.add(M3GWriter::kTriangleStripArray,  // 15: explicit 32-bit indices, one strip
        Fields().object3D(15).u8(128).i32(4).i32(0).i32(1).i32(2).i32(3).i32(1).i32(4));
  w.add(M3GWriter::kLight, Fields().raw({14, 0, 0, 0, 0, 0xAA, 0xBB}));  // 16
  Fields mesh;                                                           // 17: scope bytes 00 00 00 10
  mesh.object3D(17, {5}).boolean(false).boolean(false).boolean(false).boolean(true).u8(255).be32(16).boolean(
      false);
  mesh.i32(14).i32(1).i32(15).i32(10);
  w.add(M3GWriter::kMesh, mesh);
  Fields cam1;  // 18: perspective
  cam1.node(18).u8(m3g::Camera::kPerspective).f32(60).f32(1.5f).f32(1).f32(100);
  w.add(M3GWriter::kCamera, cam1);
  Fields cam2;  // 19: parallel, aligned to camera 18
  cam2.transformable(19)
      .boolean(true)
      .boolean(true)
      .u8(128)
      .be32(-1)
      .boolean(true)
      .u8(144)
      .u8(145)
      .i32(18)
      .i32(18);
  cam2.u8(m3g::Camera::kParallel).f32(10).f32(1).f32(0.5f).f32(50);
  w.add(M3GWriter::kCamera, cam2);
  w.add(M3GWriter::kGroup, Fields().node(20).i32(1).i32(17));                         // 20
  w.add(M3GWriter::kWorld, Fields().node(21).i32(2).i32(20).i32(19).i32(19).i32(0));  // 21
  w.newSection();
  w.add(M3GWriter::kGroup, Fields().node(22).i32(0));          // 22: bone
  w.add(M3GWriter::kGroup, Fields().node(23).i32(1).i32(22));  // 23: skeleton
  Fields vb2;  // 24: the skinned mesh's own, as preparing it for skinning changes its positions
  vb2.object3D(24).u8(0).u8(0).u8(0).u8(255).i32(11).vec3(1, 2, 3).f32(0.5f).i32(0).i32(0).i32(0);
  w.add(M3GWriter::kVertexBuffer, vb2);
  Fields skin;  // 25
  skin.node(25).i32(24).i32(1).i32(15).i32(10).i32(23).i32(1).i32(22).i32(1).i32(2).i32(100);
  w.add(M3GWriter::kSkinnedMesh, skin);
  Fields ks16;  // 26: 16-bit keyframes, two components
  ks16.object3D(26).u8(m3g::KeyframeSequence::kStep).u8(m3g::KeyframeSequence::kConstant).u8(2);
  ks16.i32(100).i32(0).i32(1).i32(2).i32(2).f32(1).f32(-1).f32(2).f32(4);
  ks16.i32(0).u16(0).u16(65535).i32(50).u16(65535).u16(0);
  w.add(M3GWriter::kKeyframeSequence, ks16);
  w.add(M3GWriter::kAppearance, Fields().object3D(27).u8(3).i32(0).i32(0).i32(0).i32(0).i32(0));  // 27
  w.add(M3GWriter::kSprite3D, Fields().raw({22, 1, 0, 0, 0, 9}));                                 // 28
  w.add(M3GWriter::kImage2D,  // 29: palette RGBA, 2 x 1
        Fields()
            .object3D(29)
            .u8(m3g::kFormatRGBA)
            .boolean(false)
            .i32(2)
            .i32(1)
            .i32(8)
            .raw({1, 2, 3, 4, 5, 6, 7, 8})
            .i32(2)
            .raw({1, 0}));
  Fields ks6;  // 30: 16-bit keyframes with six components
  ks6.object3D(30).u8(m3g::KeyframeSequence::kLinear).u8(m3g::KeyframeSequence::kConstant).u8(2);
  ks6.i32(10).i32(0).i32(0).i32(6).i32(1);
  for (int i = 0; i < 6; ++i) ks6.f32(static_cast<float>(i));
  for (int i = 0; i < 6; ++i) ks6.f32(10.0f);
  ks6.i32(0);
  for (int i = 0; i < 6; ++i) ks6.u16(65535);
  w.add(M3GWriter::kKeyframeSequence, ks6);
  w.add(M3GWriter::kExternalReference, Fields().raw({'x', '.', 'm', '3', 'g', 0}));  // 31
  return w.file(wrongChecksum);
}

}  // namespace m3gtest
