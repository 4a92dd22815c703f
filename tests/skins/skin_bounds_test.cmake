# The files written from hostile models are checked with the Khronos glTF validator that
# scripts/install-deps.sh puts into the dependency cache.
find_program(CORVANTA_NODE node)
target_compile_definitions(${_exe} PRIVATE
  GLTF_NODE="${CORVANTA_NODE}"
  GLTF_VALIDATOR="${CORVANTA_DEPS_CACHE}/npm/node_modules/gltf-validator"
  GLTF_VALIDATE_SCRIPT="${CMAKE_CURRENT_SOURCE_DIR}/skins/validate_glb.js")
