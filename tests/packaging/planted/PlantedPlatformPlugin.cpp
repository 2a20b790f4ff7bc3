// A platform plugin as an attacker would plant it: Qt reads its keys without loading it, and loads it
// when one of them is the platform asked for.
#include "PlantedMarker.h"

#include <QObject>

REMETRON_PLANTED_MARKER("platforms")

class PlantedPlatformPlugin : public QObject {
    Q_OBJECT
    Q_PLUGIN_METADATA(
        IID "org.qt-project.Qt.QPA.QPlatformIntegrationFactoryInterface.5.3" FILE "platform.json")
};

#include "PlantedPlatformPlugin.moc"
