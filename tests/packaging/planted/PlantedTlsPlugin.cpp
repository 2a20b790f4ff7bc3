// A TLS backend as an attacker would plant it: Qt loads every TLS backend it finds once TLS is used.
#include "PlantedMarker.h"

#include <QObject>

REMETRON_PLANTED_MARKER("tls")

class PlantedTlsPlugin : public QObject {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QTlsBackend")
};

#include "PlantedTlsPlugin.moc"
