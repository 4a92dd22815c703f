# The anchor beside the glTF reader: Debian's tinygltf (scripts/packages/skins.txt), for this
# benchmark only.
find_package(TinyGLTF REQUIRED)
target_link_libraries(${_exe} PRIVATE TinyGLTF::TinyGLTF)
