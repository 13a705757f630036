// Reference-counted objects with interfaces chosen by identifier, and the task allocator.
//
// An interface is an abstract class deriving from IUnknown that names its identifier as
// `static constexpr IID iid`. Objects implement one or more interfaces through
// TComObject, which supplies the reference count and QueryInterface. Users hold them with
// ComPtr, which calls AddRef and Release for them.
#pragma once

#include <atomic>
#include <tuple>
#include <type_traits>
#include <utility>

#include "platform/system/Types.h"

#define ORV_DEFINE_IID(l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8) \
  static constexpr IID iid{l, w1, w2, {b1, b2, b3, b4, b5, b6, b7, b8}};

struct IUnknown {
  ORV_DEFINE_IID(0x00000000, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46)
  virtual HRESULT QueryInterface(REFIID riid, void** ppv) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  virtual ~IUnknown() = default;
};
inline constexpr IID IID_IUnknown = IUnknown::iid;

struct IMalloc : IUnknown {
  ORV_DEFINE_IID(0x00000002, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46)
  virtual void* Alloc(size_t cb) = 0;
  virtual void* Realloc(void* pv, size_t cb) = 0;
  virtual void Free(void* pv) = 0;
  virtual size_t GetSize(void* pv) = 0;
  virtual int DidAlloc(void* pv) = 0;
  virtual void HeapMinimize() = 0;
};
inline constexpr IID IID_IMalloc = IMalloc::iid;

// The task allocator: every block that crosses an interface boundary comes from here.
void* CoTaskMemAlloc(size_t cb);
void* CoTaskMemRealloc(void* pv, size_t cb);
void CoTaskMemFree(void* pv);
HRESULT CoGetMalloc(DWORD memContext, IMalloc** ppMalloc);

// Owning smart pointer for interfaces.
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(std::nullptr_t) {}
  // Takes over a reference that the caller already holds (a freshly created object or an
  // out parameter).
  static ComPtr Attach(T* p) {
    ComPtr r;
    r.FPtr = p;
    return r;
  }
  // Adds a reference of its own.
  explicit ComPtr(T* p) : FPtr(p) {
    if (FPtr) FPtr->AddRef();
  }
  ComPtr(const ComPtr& o) : FPtr(o.FPtr) {
    if (FPtr) FPtr->AddRef();
  }
  ComPtr(ComPtr&& o) noexcept : FPtr(std::exchange(o.FPtr, nullptr)) {}
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  ComPtr(const ComPtr<U>& o) : FPtr(o.Get()) {
    if (FPtr) FPtr->AddRef();
  }
  ~ComPtr() { Reset(); }
  ComPtr& operator=(ComPtr o) noexcept {
    std::swap(FPtr, o.FPtr);
    return *this;
  }

  T* Get() const { return FPtr; }
  T* operator->() const { return FPtr; }
  explicit operator bool() const { return FPtr != nullptr; }
  void Reset() {
    if (T* p = std::exchange(FPtr, nullptr)) p->Release();
  }
  // Gives up the reference to the caller (for out parameters).
  T* Detach() { return std::exchange(FPtr, nullptr); }
  // Address for an out parameter; the old reference is released first.
  T** Put() {
    Reset();
    return &FPtr;
  }
  void** PutVoid() { return reinterpret_cast<void**>(Put()); }

  template <class U>
  ComPtr<U> As() const {
    ComPtr<U> r;
    if (FPtr) FPtr->QueryInterface(U::iid, r.PutVoid());
    return r;
  }

 private:
  T* FPtr = nullptr;
};

template <class T, class U>
bool operator==(const ComPtr<T>& a, const ComPtr<U>& b) { return a.Get() == b.Get(); }

// Implements IUnknown for an object with the interfaces Is... . The object starts with
// one reference, owned by whoever created it (use MakeCom to wrap it in a ComPtr).
template <class... Is>
class TComObject : public Is... {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IUnknown) {
      *ppv = static_cast<IUnknown*>(static_cast<First*>(this));
    } else {
      (TryInterface<Is>(riid, ppv) || ...);
      if (!*ppv) *ppv = QueryExtraInterface(riid);
    }
    if (!*ppv) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++FRefCount; }
  ULONG Release() override {
    ULONG n = --FRefCount;
    if (n == 0) delete this;
    return n;
  }
  ULONG RefCount() const { return FRefCount; }

 protected:
  TComObject() = default;
  ~TComObject() override = default;
  // Further interfaces an object answers for beyond its bases (aggregation, tear-offs).
  // The returned pointer must already be of the asked type; AddRef is done by the caller.
  virtual void* QueryExtraInterface(REFIID) { return nullptr; }

 private:
  using First = std::tuple_element_t<0, std::tuple<Is...>>;
  template <class I>
  bool TryInterface(REFIID riid, void** ppv) {
    return TryChain<I>(static_cast<I*>(this), riid, ppv);
  }
  // Also answers for the bases of an interface (IShellFolder2 answers for IShellFolder).
  template <class I>
  static bool TryChain(I* self, REFIID riid, void** ppv) {
    if (riid == I::iid) {
      *ppv = self;
      return true;
    }
    if constexpr (requires { typename I::Base; }) {
      if constexpr (!std::is_same_v<typename I::Base, IUnknown>)
        return TryChain<typename I::Base>(static_cast<typename I::Base*>(self), riid, ppv);
    }
    return false;
  }
  std::atomic<ULONG> FRefCount{1};
};

template <class T, class... Args>
ComPtr<T> MakeCom(Args&&... args) {
  return ComPtr<T>::Attach(new T(std::forward<Args>(args)...));
}

// Hands a new reference to an interface out through a void** out parameter.
template <class I>
HRESULT ComOut(const ComPtr<I>& p, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (!p) return E_NOINTERFACE;
  return p->QueryInterface(riid, ppv);
}
