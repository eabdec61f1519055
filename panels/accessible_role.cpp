#include "panels/accessible_role.h"

#include <QAccessibleWidget>
#include <QHash>
#include <QWidget>

namespace tomq {

namespace {

QHash<QString, QAccessible::Role>& roles() {
  static QHash<QString, QAccessible::Role> byClass;
  return byClass;
}

// Qt asks with the most derived class name first, then with its base classes' names,
// so a role given here wins over what a base class would give.
QAccessibleInterface* roleFactory(const QString& className, QObject* object) {
  if (!object || !object->isWidgetType()) return nullptr;
  const auto it = roles().constFind(className);
  if (it == roles().constEnd()) return nullptr;
  return new QAccessibleWidget(static_cast<QWidget*>(object), *it);
}

}  // namespace

void setAccessibleRole(const QMetaObject& widgetClass, QAccessible::Role role) {
  static const bool installed = [] {
    QAccessible::installFactory(roleFactory);
    return true;
  }();
  (void)installed;
  roles().insert(QString::fromLatin1(widgetClass.className()), role);
}

}  // namespace tomq
