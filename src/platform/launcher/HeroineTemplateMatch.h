#pragma once
// The import's test whether a model was rigged on the heroine template, kept apart from the tab
// so that it runs on outside files alone.
#include "platform/skins/Gltf.h"

namespace port::platform::heroine {

// True when scene converts (into out) to a model bound to tmpl: every bone a template bone whose
// inverse bind matrix differs by at most 0.02 in each value.
bool onTemplate(const gltf::Scene& scene, const gltf::Model& tmpl, gltf::Model* out);

}  // namespace port::platform::heroine
