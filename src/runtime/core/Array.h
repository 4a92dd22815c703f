#pragma once
// Fixed-length runtime arrays with value syntax over shared, counted storage: copies and
// assignments share one storage record, and the last array that lets go destroys the elements.
#include <concepts>
#include <cstddef>
#include <new>

#include "runtime/core/Class.h"

namespace midp {

// Shared element storage; its count is the number of arrays that share it.
class array_data : public ReferenceCounted {
 public:
  array_data(void* memory, int elementSize, int count, bool owns)
      : memory(memory), elementSize(elementSize), count(count), owns(owns) {}

  void* memory;
  int elementSize;
  int count;
  bool owns;  // allocated by an array constructor, so the last release destroys and frees it
};

using ArrayClass = NamedClass<"[">;

class array_base : public Object {
 public:
  virtual Class* getClass() const { return new ArrayClass(); }
  // Gives up this array's storage. Answers the element memory when this was the last array on
  // storage it owns: the caller then destroys the elements and frees the block.
  virtual void* discard();

  void* data() const { return m_data ? m_data->memory : nullptr; }

  // References the new record before giving up the old one, so assigning an array to itself,
  // or to an array sharing its storage, frees nothing.
  void setLengthAndData(int n, array_data* record);

  int length = 0;

 protected:
  array_base() = default;
  array_base(array_base const& other) : Object(other), length(other.length), m_data(other.m_data) {
    INCREF(m_data);
  }
  array_base& operator=(array_base const& other) {
    setLengthAndData(other.length, other.m_data);
    return *this;
  }
  ~array_base() override;

  array_data* m_data = nullptr;
};

namespace detail {

inline void* allocateElements(std::size_t bytes, std::size_t align) {
  if (align > __STDCPP_DEFAULT_NEW_ALIGNMENT__) return ::operator new(bytes, std::align_val_t(align));
  return ::operator new(bytes);
}

inline void freeElements(void* p, std::size_t align) {
  if (align > __STDCPP_DEFAULT_NEW_ALIGNMENT__) {
    ::operator delete(p, std::align_val_t(align));
  } else {
    ::operator delete(p);
  }
}

}  // namespace detail

template <class T>
class array : public array_base {
 public:
  array() = default;

  // Value-initialised elements: numbers 0, pointers null, counted pointers null, nested arrays
  // empty, structures default-made. A length of 0 or less gives an empty array.
  explicit array(int n) {
    if (n <= 0) return;
    T* elems = static_cast<T*>(detail::allocateElements(sizeof(T) * static_cast<std::size_t>(n), alignof(T)));
    for (int i = 0; i < n; ++i) new (elems + i) T();
    setLengthAndData(n, new array_data(elems, static_cast<int>(sizeof(T)), n, true));
  }

  // Wraps the caller's memory without copying; no array ever frees it.
  array(int const* p, int n) requires std::same_as<T, int> {
    if (n <= 0 || !p) return;
    setLengthAndData(n, new array_data(const_cast<int*>(p), 4, n, false));
  }

  array(array const& other) : array_base(other) {}
  array& operator=(array const& other) {
    array_base::operator=(other);
    return *this;
  }
  ~array() override { discard(); }

  void* discard() override {
    int n = length;
    T* elems = static_cast<T*>(array_base::discard());
    if (elems) {
      for (int i = 0; i < n; ++i) elems[i].~T();
      detail::freeElements(elems, alignof(T));
    }
    return nullptr;
  }

  T& operator[](int i) { return static_cast<T*>(data())[i]; }
  T const& operator[](int i) const { return static_cast<T const*>(data())[i]; }

  bool operator==(T const* p) const { return data() == p; }
  bool operator!=(T const* p) const { return data() != p; }
};

// Runs the wrapping constructor on storage the caller provides.
inline void array_c1_ptr(array<int>* target, int const* p, int n) { new (target) array<int>(p, n); }

// rows arrays of cols zeroed elements each; every row has storage of its own.
template <class T>
array<array<T>> array2D(int rows, int cols) {
  array<array<T>> out(rows);
  for (int r = 0; r < rows; ++r) out[r] = array<T>(cols);
  return out;
}

}  // namespace midp
