/*
 * Offers the GPS control to Qt Designer and adds a "Properties..." entry to its task menu.
 * Designer calls initialize with its form editor core, which registers a PropertiesMenuFactory
 * with the extension manager. When a task menu is wanted for a selected object, the factory makes
 * a PropertiesMenu for a CVEXAWidget and declines anything else. Triggering its action opens the
 * property page.
 */
#include "control/designer/VexaDesignerPlugin.h"

#include <QAction>
#include <QExtensionFactory>
#include <QExtensionManager>
#include <QIcon>
#include <QtDesigner/QDesignerFormEditorInterface>
#include <QtDesigner/QDesignerTaskMenuExtension>

#include "control/module/Module.h"
#include "control/FaceDialogs.h"
#include "control/VEXAWidget.h"

namespace vexa {
namespace {

// "Properties..." on the control's task menu.
class PropertiesMenu : public QObject, public QDesignerTaskMenuExtension {
    Q_OBJECT
    Q_INTERFACES(QDesignerTaskMenuExtension)

public:
    // The action is both a member and a child of this object. As a member it is destroyed first
    // and leaves the child list, so it is not deleted twice.
    explicit PropertiesMenu(QObject* parent) : QObject(parent), action_(tr("Properties..."), this) {
        connect(&action_, &QAction::triggered, this, [] { ShowPropertyPage(); });
    }
    // The interface's methods are const but hand out a mutable QAction, hence the cast.
    QAction* preferredEditAction() const override { return const_cast<QAction*>(&action_); }
    QList<QAction*> taskActions() const override { return {const_cast<QAction*>(&action_)}; }

private:
    QAction action_;
};

class PropertiesMenuFactory : public QExtensionFactory {
public:
    explicit PropertiesMenuFactory(QExtensionManager* parent) : QExtensionFactory(parent) {}

protected:
    QObject* createExtension(QObject* object, const QString& iid, QObject* parent) const override {
        // Null means this factory has nothing to offer for the object or the interface.
        if (iid != Q_TYPEID(QDesignerTaskMenuExtension) || !qobject_cast<CVEXAWidget*>(object))
            return nullptr;
        return new PropertiesMenu(parent);
    }
};

}  // namespace

VexaDesignerPlugin::VexaDesignerPlugin(QObject* parent) : QObject(parent) {}

// Must match the class attribute in domXml, by which Designer ties the XML to this plugin.
QString VexaDesignerPlugin::name() const { return QStringLiteral("vexa::CVEXAWidget"); }
QString VexaDesignerPlugin::group() const { return QStringLiteral("GPS"); }
QString VexaDesignerPlugin::toolTip() const {
    // The length is passed along because a string_view does not promise a terminator.
    return QString::fromLatin1(kStringControlName.data(), static_cast<int>(kStringControlName.size()));
}
QString VexaDesignerPlugin::whatsThis() const {
    return tr("Connects the form to a GPS receiver: tracking, fixes, logs and waypoints. "
              "Invisible at run time.");
}
QString VexaDesignerPlugin::includeFile() const { return QStringLiteral("vexa/VEXAWidget.h"); }

QIcon VexaDesignerPlugin::icon() const { return QIcon(QStringLiteral(":/vexa/toolbox.png")); }

QWidget* VexaDesignerPlugin::createWidget(QWidget* parent) { return new CVEXAWidget(parent, true); }

void VexaDesignerPlugin::initialize(QDesignerFormEditorInterface* core) {
    if (initialized_) return;
    initialized_ = true;
    if (!core) return;
    // The manager is the factory's parent and so deletes it.
    if (QExtensionManager* manager = core->extensionManager())
        manager->registerExtensions(new PropertiesMenuFactory(manager),
                                    Q_TYPEID(QDesignerTaskMenuExtension));
}

QString VexaDesignerPlugin::domXml() const {
    return QStringLiteral(
        "<ui language=\"c++\">\n"
        " <widget class=\"vexa::CVEXAWidget\" name=\"vexa\">\n"
        "  <property name=\"geometry\"><rect><x>0</x><y>0</y><width>32</width><height>32</height></rect></property>\n"
        " </widget>\n"
        "</ui>\n");
}

}  // namespace vexa

#include "VexaDesignerPlugin.moc"
