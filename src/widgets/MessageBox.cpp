#include "widgets/MessageBox.h"

#include "widgets/Application.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGuiApplication>
#include <QIcon>
#include <QKeySequence>
#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QShowEvent>
#include <QStyle>

#include <algorithm>

Q_LOGGING_CATEGORY(lcBox, "remetron.box", QtInfoMsg)

namespace platform {

MessageBox::MessageBox(const QString& text, QWidget* parent)
    : QMessageBox(QMessageBox::NoIcon, Application::title(), text, QMessageBox::Ok, parent)
{
    setObjectName(QStringLiteral("MessageBox"));
    setTextFormat(Qt::PlainText);
    setWindowModality(Qt::ApplicationModal);
    // QMessageBox handles Ctrl+C itself only on Windows.
    auto* copy = new QShortcut(QKeySequence::Copy, this);
    connect(copy, &QShortcut::activated, this, &MessageBox::copyToClipboard);
}

QString MessageBox::clipboardText() const
{
    const QString rule = QStringLiteral("---------------------------\n");
    return rule + windowTitle() + QLatin1Char('\n') + rule + text() + QLatin1Char('\n') + rule;
}

void MessageBox::copyToClipboard() const
{
    QGuiApplication::clipboard()->setText(clipboardText());
}

bool MessageBox::event(QEvent* event)
{
    // QMessageBox sizes itself to its whole text on every layout request; once the text scrolls, the
    // size set by fitOnScreen() stands.
    if (m_scroll != nullptr && event->type() == QEvent::LayoutRequest)
        return QDialog::event(event);
    return QMessageBox::event(event);
}

void MessageBox::showEvent(QShowEvent* event)
{
    QMessageBox::showEvent(event);
    // Some styles (the one used under xcb among them) give dialog buttons icons; this box has none.
    if (QAbstractButton* ok = button(QMessageBox::Ok))
        ok->setIcon(QIcon());
    if (event->spontaneous())
        return;
    fitOnScreen();
    // Under X11 Qt places a dialog with a guessed frame size; the box goes to the screen's centre,
    // and stays within its available area.
    const QScreen* where = screen() != nullptr ? screen() : QGuiApplication::primaryScreen();
    if (where != nullptr) {
        QRect frame = frameGeometry();
        frame.moveCenter(where->geometry().center());
        const QRect available = where->availableGeometry();
        frame.moveLeft(
            std::max(available.left(), std::min(frame.left(), available.right() - frame.width() + 1)));
        frame.moveTop(
            std::max(available.top(), std::min(frame.top(), available.bottom() - frame.height() + 1)));
        move(frame.topLeft());
    }
}

void MessageBox::fitOnScreen()
{
    const QScreen* where = screen() != nullptr ? screen() : QGuiApplication::primaryScreen();
    auto* grid = qobject_cast<QGridLayout*>(layout());
    auto* label = findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    if (where == nullptr || grid == nullptr || label == nullptr || m_scroll != nullptr)
        return;
    // The window manager's frame is known only once the box is mapped: leave room for a title bar.
    const QRect available = where->availableGeometry();
    const int frameWidth = frameGeometry().width() - width();
    const int frameHeight = std::max(frameGeometry().height() - height(),
        style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this) + 2 * frameWidth);
    const int maxWidth = available.width() - frameWidth;
    const int maxHeight = available.height() - frameHeight;
    if (width() <= maxWidth && height() <= maxHeight)
        return;

    int row = 0;
    int column = 0;
    int rowSpan = 0;
    int columnSpan = 0;
    grid->getItemPosition(grid->indexOf(label), &row, &column, &rowSpan, &columnSpan);
    const QSize before = size();
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("MessageBoxScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    // Keyboard handling stays the box's: Return and Escape close it, Ctrl+C copies.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->setBackgroundRole(QPalette::Window);
    m_scroll->viewport()->setAutoFillBackground(false);
    grid->removeWidget(label);
    m_scroll->setWidget(label);
    label->setAutoFillBackground(false);
    grid->addWidget(m_scroll, row, column, rowSpan, columnSpan);
    const int scrollBar = m_scroll->verticalScrollBar()->sizeHint().width();
    setFixedSize(std::min(before.width() + scrollBar, maxWidth), std::min(before.height(), maxHeight));
}

namespace {
bool& unattendedFlag()
{
    static bool value = false;
    return value;
}
} // namespace

void showMessage(const QString& text)
{
    // The line is in the reader's language; the box's own text, quoted, is Portuguese in every one.
    qCWarning(lcBox).noquote() << (unattendedFlag()
                                          ? QCoreApplication::translate(
                                                "MessageBox", "Message (no box, unattended): ")
                                          : QCoreApplication::translate("MessageBox", "Message box: "))
            + text;
    if (unattendedFlag())
        return;
    MessageBox box(text);
    box.exec();
}

void setUnattended(bool unattended)
{
    unattendedFlag() = unattended;
}

bool unattended()
{
    return unattendedFlag();
}

} // namespace platform
