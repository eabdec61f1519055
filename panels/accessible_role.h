// The role assistive technology reads for widgets whose class gives them the wrong
// one: a top-level QWidget reads as a bare filler and a QFrame as a window frame,
// where a screen reader expects a window, named groupings of controls and so on.
#pragma once

#include <QAccessible>
#include <QMetaObject>

namespace tomq {

// Every widget of the class (or of a class derived from it that has no role of its
// own here) reads as `role`. By class, not by widget: Qt makes a widget's interface
// as early as the first accessibility event of its construction and keeps it.
void setAccessibleRole(const QMetaObject& widgetClass, QAccessible::Role role);

}  // namespace tomq
