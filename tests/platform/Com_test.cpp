/*
 * Tests the COM-style layer: four interfaces with IIDs and parent chains, one class TBoth that
 * implements two of them through TComObject, and checks of QueryInterface, ComPtr reference
 * counting, the task allocator and the HRESULT macros. TBoth's constructor and destructor update
 * liveObjects, so a test can see whether the object was freed when its last reference went away.
 */
#include <gtest/gtest.h>

#include "platform/system/Com.h"

namespace {

// Base names the parent interface. TBoth lists only IAlpha2 and IBeta, yet the test at 43 expects
// As<IAlpha> and As<IUnknown> to succeed.
struct IAlpha : IUnknown {
  using Base = IUnknown;
  ORV_DEFINE_IID(0x11111111, 0x1111, 0x1111, 1, 1, 1, 1, 1, 1, 1, 1)
  virtual int Alpha() = 0;
};
struct IAlpha2 : IAlpha {
  using Base = IAlpha;
  ORV_DEFINE_IID(0x22222222, 0x2222, 0x2222, 2, 2, 2, 2, 2, 2, 2, 2)
  virtual int Alpha2() = 0;
};
struct IBeta : IUnknown {
  using Base = IUnknown;
  ORV_DEFINE_IID(0x33333333, 0x3333, 0x3333, 3, 3, 3, 3, 3, 3, 3, 3)
  virtual int Beta() = 0;
};
// IGamma is implemented by no class here, so every query for it must fail.
struct IGamma : IUnknown {
  using Base = IUnknown;
  ORV_DEFINE_IID(0x44444444, 0x4444, 0x4444, 4, 4, 4, 4, 4, 4, 4, 4)
};

// One per live TBoth object; 0 after a test means the last reference really deleted it.
int liveObjects = 0;

class TBoth final : public TComObject<IAlpha2, IBeta> {
 public:
  TBoth() { ++liveObjects; }
  ~TBoth() override { --liveObjects; }
  int Alpha() override { return 1; }
  int Alpha2() override { return 2; }
  int Beta() override { return 3; }
};

TEST(Com, QueryInterfaceAnswersForEveryInterfaceAndItsBases) {
  {
    // Holding the result as ComPtr<IAlpha2> must already count as exactly one live object.
    ComPtr<IAlpha2> obj = MakeCom<TBoth>();
    EXPECT_EQ(liveObjects, 1);
    ComPtr<IAlpha> a = obj.As<IAlpha>();
    ComPtr<IBeta> b = obj.As<IBeta>();
    ComPtr<IUnknown> u1 = obj.As<IUnknown>();
    // Reached through the IBeta path, so comparing it with u1 checks object identity across both
    // bases.
    ComPtr<IUnknown> u2 = b.As<IUnknown>();
    ASSERT_TRUE(a && b && u1);
    EXPECT_EQ(a->Alpha(), 1);
    EXPECT_EQ(b->Beta(), 3);
    // Object identity: IUnknown is the same pointer from every interface.
    EXPECT_EQ(u1.Get(), u2.Get());
    EXPECT_FALSE(obj.As<IGamma>());
    // A non-null value, so the test can see that a failed QueryInterface writes null into the out
    // parameter.
    void* p = reinterpret_cast<void*>(1);
    EXPECT_EQ(obj->QueryInterface(IGamma::iid, &p), E_NOINTERFACE);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(obj->QueryInterface(IAlpha::iid, nullptr), E_POINTER);
  }
  // Every ComPtr in the block has been released, so the destructor has run.
  EXPECT_EQ(liveObjects, 0);
}

TEST(Com, ComPtrCountsReferencesExactly) {
  auto* raw = new TBoth;
  // Attach adopts the object's initial reference without adding one, so the count stays 1.
  ComPtr<IBeta> p = ComPtr<IBeta>::Attach(raw);
  EXPECT_EQ(raw->RefCount(), 1u);
  {
    ComPtr<IBeta> copy = p;
    EXPECT_EQ(raw->RefCount(), 2u);
    // The move transfers the copy's reference, so the count stays 2 and leaving the block releases
    // only one.
    ComPtr<IBeta> moved = std::move(copy);
    EXPECT_EQ(raw->RefCount(), 2u);
  }
  EXPECT_EQ(raw->RefCount(), 1u);
  IBeta* out = nullptr;
  // A successful QueryInterface adds a reference to the raw out pointer, and Attach at 75 adopts
  // it without adding another.
  p->QueryInterface(IBeta::iid, reinterpret_cast<void**>(&out));
  EXPECT_EQ(raw->RefCount(), 2u);
  ComPtr<IBeta> taken = ComPtr<IBeta>::Attach(out);
  // The object survives this Reset because taken still holds a reference; it dies at 78.
  p.Reset();
  EXPECT_EQ(liveObjects, 1);
  taken.Reset();
  EXPECT_EQ(liveObjects, 0);
}

TEST(Com, TaskAllocatorIsTheShellsAllocator) {
  IMalloc* m = nullptr;
  // Context 1 is accepted, while context 0 gives E_INVALIDARG at 91.
  ASSERT_EQ(CoGetMalloc(1, &m), S_OK);
  void* p = m->Alloc(40);
  ASSERT_NE(p, nullptr);
  EXPECT_GE(m->GetSize(p), 40u);
  p = m->Realloc(p, 4000);
  ASSERT_NE(p, nullptr);
  CoTaskMemFree(p);  // blocks cross freely between the two entry points
  EXPECT_EQ(CoGetMalloc(0, &m), E_INVALIDARG);
  CoTaskMemFree(nullptr);
}

TEST(Com, ResultCodes) {
  EXPECT_TRUE(SUCCEEDED(S_FALSE));
  EXPECT_TRUE(FAILED(E_FAIL));
  // ERROR_FILE_NOT_FOUND is 2, and the result sets the failure bit and the Win32 facility above
  // it. A Win32 code of 0 maps to S_OK.
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), static_cast<HRESULT>(0x80070002u));
  EXPECT_EQ(HRESULT_FROM_WIN32(0), S_OK);
  // HRESULT_CODE takes the low 16 bits, so E_INVALIDARG yields 0x57.
  EXPECT_EQ(HRESULT_CODE(E_INVALIDARG), 0x57);
}

}  // namespace
