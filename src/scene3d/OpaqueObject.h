#pragma once
// One T built inside its holder's own storage (a member or a local), so the holder needs no
// allocation for it; destroying the holder runs T's destructor and frees nothing.
#include <cstddef>
#include <new>
#include <utility>

namespace m3g {

// N is the size the object had where this engine's layouts were first set; the storage grows to
// T's own size where T is bigger, as on 64-bit targets.
template <class T, std::size_t N>
class OpaqueObject {
 public:
  template <class... Args>
  explicit OpaqueObject(Args&&... args) {
    new (m_storage) T(std::forward<Args>(args)...);
  }
  ~OpaqueObject() { get()->~T(); }
  OpaqueObject(OpaqueObject const&) = delete;
  OpaqueObject& operator=(OpaqueObject const&) = delete;

  T* get() { return std::launder(reinterpret_cast<T*>(m_storage)); }
  T const* get() const { return std::launder(reinterpret_cast<T const*>(m_storage)); }

 private:
  static constexpr std::size_t kSize = sizeof(T) > N ? sizeof(T) : N;
  alignas(T) unsigned char m_storage[kSize];
};

}  // namespace m3g
