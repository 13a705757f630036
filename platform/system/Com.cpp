/*
 * Provides the task allocator, a single static IMalloc object backed by malloc and free.
 * CoTaskMemAlloc, CoTaskMemRealloc, CoTaskMemFree and CoGetMalloc all forward to that one object.
 */
#include "platform/system/Com.h"

#include <malloc.h>

#include <cstdlib>

namespace {

// The one process-wide task allocator. It lives for the whole process, so its reference
// count never frees it.
class TTaskAllocator final : public IMalloc {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IMalloc) {
      *ppv = static_cast<IMalloc*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  // The counts are fixed, because the object is never deleted.
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  // A request for zero bytes still gets a distinct block of one byte.
  void* Alloc(size_t cb) override { return std::malloc(cb == 0 ? 1 : cb); }
  // A new size of zero frees the block and returns null.
  void* Realloc(void* pv, size_t cb) override {
    if (cb == 0) {
      std::free(pv);
      return nullptr;
    }
    return std::realloc(pv, cb);
  }
  void Free(void* pv) override { std::free(pv); }
  size_t GetSize(void* pv) override { return pv ? malloc_usable_size(pv) : static_cast<size_t>(-1); }
  // Any non-null pointer gets -1 because the allocator cannot tell which blocks are its own. Null
  // gets 0.
  int DidAlloc(void* pv) override { return pv ? -1 : 0; }  // cannot tell: "don't know"
  void HeapMinimize() override {}
};

TTaskAllocator& TaskAllocator() {
  static TTaskAllocator allocator;
  return allocator;
}

}  // namespace

void* CoTaskMemAlloc(size_t cb) { return TaskAllocator().Alloc(cb); }
void* CoTaskMemRealloc(void* pv, size_t cb) { return TaskAllocator().Realloc(pv, cb); }
void CoTaskMemFree(void* pv) { TaskAllocator().Free(pv); }

HRESULT CoGetMalloc(DWORD memContext, IMalloc** ppMalloc) {
  if (!ppMalloc) return E_POINTER;
  // Any other context is refused, and the out pointer is cleared.
  if (memContext != 1) {  // MEMCTX_TASK
    *ppMalloc = nullptr;
    return E_INVALIDARG;
  }
  *ppMalloc = &TaskAllocator();
  return S_OK;
}
