// The message box on a real X server, where Qt's placement and the style's button icons differ from
// the offscreen platform. Registered to run under Xvfb with QT_QPA_PLATFORM=xcb.
#include "RowName.h"
#include "X11Tools.h"
#include "widgets/Application.h"
#include "widgets/MessageBox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

namespace {

class MessageBoxOnX11 : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Silently passing elsewhere would hide that these checks never ran.
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"))
            << "run under xvfb-run with QT_QPA_PLATFORM=xcb";
    }
};

// Waits, handling events, until `done` holds or the limit passes.
bool waitUntil(const std::function<bool()>& done, int limitMs = 5000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > limitMs)
            return false;
        QTest::qWait(20);
    }
    return true;
}

QString windowId(const QWidget& widget)
{
    return QString::number(widget.winId());
}

struct PlacementRow {
    const char* name;
    QString text;
    friend void PrintTo(const PlacementRow& row, std::ostream* out) { printRowName(row, out); }
};

const PlacementRow placementRows[] = {
    {"Short", QStringLiteral("Erro")},
    {"Long",
        QStringLiteral("Erro ao enviar email.Erro:SMTP Error: Unable to send MailTo.\r\n"
                       "550 5.1.1 <cliente@exemplo.com.br>: Recipient address rejected: User unknown")},
    {"SeveralLines", QStringLiteral("Emails com problema:\nAna (ana@x.com.br)\nBruno (b@y.com.br)\nCarla")},
};

class Placement : public MessageBoxOnX11, public ::testing::WithParamInterface<PlacementRow> { };

TEST_P(Placement, IsCentredOnTheScreenWithoutAnyIcon)
{
    platform::MessageBox box(GetParam().text);
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    const QPoint screenCentre = box.screen()->geometry().center();

    // Where the X server has put the window.
    std::optional<QRect> onServer;
    ASSERT_TRUE(waitUntil([&] {
        onServer = X11Tools::geometry(windowId(box));
        return onServer && onServer->size() == box.size();
    }));
    EXPECT_LE((onServer->center() - screenCentre).manhattanLength(), 2)
        << onServer->x() << "," << onServer->y() << " " << onServer->width() << "x" << onServer->height();
    EXPECT_LE((box.frameGeometry().center() - screenCentre).manhattanLength(), 2);

    EXPECT_EQ(
        X11Tools::property(windowId(box), QStringLiteral("_NET_WM_NAME")), QStringLiteral("\"Remetron\""));
    EXPECT_EQ(box.icon(), QMessageBox::NoIcon);
    EXPECT_TRUE(box.iconPixmap().isNull());
    ASSERT_EQ(box.buttons().size(), 1);
    // The style gives dialog buttons an icon under xcb; this box has none anywhere.
    EXPECT_TRUE(box.buttons().first()->icon().isNull());
}

INSTANTIATE_TEST_SUITE_P(Texts, Placement, ::testing::ValuesIn(placementRows), RowName());

// ---- boxes within the screen -----------------------------------------------------------------
// Registered twice: at the screen's own scale and with QT_SCALE_FACTOR=2, both on 1024x768.

QString failureList(int customers)
{
    QString text = QStringLiteral("Emails com problema:");
    for (int i = 1; i <= customers; ++i)
        text += QStringLiteral("\nCliente %1 Refrigera\u00E7\u00E3o Ltda (cliente%1@exemplo.com.br)").arg(i);
    return text;
}

// The connection error with the server's text about a long statement.
QString sqlError()
{
    QString text = QStringLiteral(
        "Erro: You have an error in your SQL syntax; check the manual that corresponds to your MariaDB "
        "server version for the right syntax to use near '");
    for (int i = 1; i <= 40; ++i)
        text += QStringLiteral(
            "AND o.codigo_%1 = (SELECT MAX(x.codigo) FROM ordem_servico x WHERE x.cliente = "
            "o.cliente AND x.situacao = \"ENCERRADA\")\n")
                    .arg(i);
    return text + QStringLiteral("' at line 1");
}

struct FitRow {
    const char* name;
    QString text;
    bool scrolls;
    friend void PrintTo(const FitRow& row, std::ostream* out) { printRowName(row, out); }
};

const FitRow fitRows[] = {
    {"Short", QStringLiteral("Erro"), false},
    {"NinetyNineFailures", failureList(99), true},
    {"SqlError", sqlError(), true},
};

class FitsTheScreen : public MessageBoxOnX11, public ::testing::WithParamInterface<FitRow> { };

TEST_P(FitsTheScreen, TextScrollsAndOkStaysVisible)
{
    const FitRow& row = GetParam();
    platform::MessageBox box(row.text);
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    const QScreen* screen = box.screen();
    const qreal scale = box.devicePixelRatio();
    const QRect physical(QPoint(0, 0), screen->geometry().size() * scale);

    // As the X server has it, in the screen's own pixels.
    std::optional<QRect> onServer;
    ASSERT_TRUE(waitUntil([&] {
        onServer = X11Tools::geometry(windowId(box));
        return onServer && onServer->size() == box.size() * scale;
    })) << "scale "
        << scale;
    EXPECT_TRUE(physical.contains(*onServer))
        << onServer->x() << "," << onServer->y() << " " << onServer->width() << "x" << onServer->height();
    EXPECT_TRUE(screen->availableGeometry().contains(box.frameGeometry()));

    QAbstractButton* ok = box.button(QMessageBox::Ok);
    ASSERT_NE(ok, nullptr);
    EXPECT_TRUE(ok->isVisible());
    EXPECT_TRUE(screen->availableGeometry().contains(QRect(ok->mapToGlobal(QPoint(0, 0)), ok->size())));
    EXPECT_TRUE(box.rect().contains(QRect(ok->mapTo(&box, QPoint(0, 0)), ok->size())));

    // The text itself, the caption and what Ctrl+C copies do not change.
    EXPECT_EQ(box.text(), row.text);
    EXPECT_EQ(box.windowTitle(), QStringLiteral("Remetron"));
    EXPECT_TRUE(box.clipboardText().contains(row.text));
    auto* scroll = box.findChild<QScrollArea*>(QStringLiteral("MessageBoxScroll"));
    EXPECT_EQ(scroll != nullptr, row.scrolls);
    if (scroll != nullptr) {
        EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        const auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), row.text);
    }

    // Return still closes it with OK.
    box.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&box));
    QTest::keyClick(&box, Qt::Key_Return);
    EXPECT_TRUE(waitUntil([&] { return !box.isVisible(); }));
    EXPECT_EQ(box.clickedButton(), ok);
}

INSTANTIATE_TEST_SUITE_P(Texts, FitsTheScreen, ::testing::ValuesIn(fitRows), RowName());

// The whole path a user takes: the box shown by showMessage, Ctrl+C and Return typed on the keyboard
// of the X server.
TEST_F(MessageBoxOnX11, CtrlCFromTheKeyboardCopiesCaptionAndTextAndReturnClosesIt)
{
    const QString text = QStringLiteral("Unable to write to /srv/remetron/ERP.INI");
    const QString expected
        = QStringLiteral("---------------------------\nRemetron\n---------------------------\n"
                         "Unable to write to /srv/remetron/ERP.INI\n"
                         "---------------------------\n");
    QGuiApplication::clipboard()->setText(QStringLiteral("antes"));
    bool typed = false;
    QString copied;

    QTimer::singleShot(0, [&] {
        QWidget* box = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            box = QApplication::activeModalWidget();
            return box != nullptr && box->windowHandle() != nullptr && box->windowHandle()->isExposed();
        }));
        box->activateWindow();
        ASSERT_TRUE(waitUntil([&] { return QGuiApplication::focusWindow() == box->windowHandle(); }));
        ASSERT_TRUE(X11Tools::xdotool({QStringLiteral("key"), QStringLiteral("ctrl+c")}));
        waitUntil([&] { return QGuiApplication::clipboard()->text() == expected; });
        copied = QGuiApplication::clipboard()->text();
        typed = X11Tools::xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    });
    // Should the keys go astray, the box is closed here and the test fails instead of hanging.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] {
        ADD_FAILURE() << "the box did not close on Return";
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            box->done(QMessageBox::Ok);
    });
    guard.start(20000);

    platform::showMessage(text);
    EXPECT_TRUE(guard.isActive());
    EXPECT_TRUE(typed);
    EXPECT_EQ(copied.toStdString(), expected.toStdString());
}

} // namespace
