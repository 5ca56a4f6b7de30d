#include "gui/accessible_roles.h"

#include <QAccessibleWidget>
#include <QWidget>

namespace zentrova {
namespace {

QAccessibleInterface* ProgramAccessible(const QString& className, QObject* object) {
    if (className == QLatin1String("zentrova::MainWindow") && object != nullptr &&
        object->isWidgetType()) {
        // The window role, which AT-SPI presents as a frame.
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
    }
    return nullptr;
}

}  // namespace

void InstallAccessibleRoles() {
    static const bool installed = [] {
        QAccessible::installFactory(ProgramAccessible);
        return true;
    }();
    (void)installed;
}

}  // namespace zentrova
