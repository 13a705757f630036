// The kinds and event types every control shares: alignment and anchors, the shift state
// of keys and mouse buttons, and the key, mouse and drag events.
#pragma once

#include <QChar>
#include <cstdint>
#include <functional>

#include "platform/runtime/Classes.h"
#include "platform/runtime/TypInfo.h"
#include "platform/system/Sets.h"

// The order of the enumerators matters, because EnumInfo lists their names in the same order and a
// name's position is its value: alClient is 5, the sixth name.
enum TAlign : uint8_t { alNone, alTop, alBottom, alLeft, alRight, alClient, alCustom };
template <>
inline const TEnumInfo& EnumInfo<TAlign>() {
  static const TEnumInfo info{"TAlign", {"alNone", "alTop", "alBottom", "alLeft", "alRight", "alClient", "alCustom"}};
  return info;
}

// TAnchors is a set of these kinds, and a control starts with akLeft and akTop. Realign moves or
// stretches a control only by the akRight and akBottom members together with their opposite sides.
enum TAnchorKind : uint8_t { akLeft, akTop, akRight, akBottom };
template <>
inline const TEnumInfo& EnumInfo<TAnchorKind>() {
  static const TEnumInfo info{"TAnchorKind", {"akLeft", "akTop", "akRight", "akBottom"}};
  return info;
}
using TAnchors = TSet<TAnchorKind, 8>;

// The first three flags are modifier keys and the next three are mouse buttons held down.
// TShiftState can carry any combination of them.
enum TShiftStateFlag : uint8_t { ssShift, ssAlt, ssCtrl, ssLeft, ssRight, ssMiddle, ssDouble };
template <>
inline const TEnumInfo& EnumInfo<TShiftStateFlag>() {
  static const TEnumInfo info{"TShiftStateFlag",
                              {"ssShift", "ssAlt", "ssCtrl", "ssLeft", "ssRight", "ssMiddle", "ssDouble"}};
  return info;
}
using TShiftState = TSet<TShiftStateFlag, 16>;

// ButtonOf in Controls.cpp maps every mouse button other than right and middle to mbLeft.
enum TMouseButton : uint8_t { mbLeft, mbRight, mbMiddle };
// The key events pass Key by reference, DragOver passes Accept by reference and StartDrag passes
// DragObject by reference, so a handler can change them and the caller reads the new value.
enum TDragState : uint8_t { dsDragEnter, dsDragLeave, dsDragMove };

using TKeyEvent = std::function<void(TObject* Sender, uint16_t& Key, TShiftState Shift)>;
using TKeyPressEvent = std::function<void(TObject* Sender, QChar& Key)>;
using TMouseEvent = std::function<void(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y)>;
using TMouseMoveEvent = std::function<void(TObject* Sender, TShiftState Shift, int32_t X, int32_t Y)>;
using TDragOverEvent =
    std::function<void(TObject* Sender, TObject* Source, int32_t X, int32_t Y, TDragState State, bool& Accept)>;
using TDragDropEvent = std::function<void(TObject* Sender, TObject* Source, int32_t X, int32_t Y)>;
using TStartDragEvent = std::function<void(TObject* Sender, TObject*& DragObject)>;
using TEndDragEvent = std::function<void(TObject* Sender, TObject* Target, int32_t X, int32_t Y)>;

