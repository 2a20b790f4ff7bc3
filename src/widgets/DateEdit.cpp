#include "widgets/DateEdit.h"

#include "text/RegionalFormats.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionComboBox>

namespace platform {

DateEdit::DateEdit(QWidget* parent)
    : QDateEdit(parent)
{
    setCalendarPopup(true);
    const QString separator = regional::dateSeparator();
    // Quoted, since QDateEdit would read a separator that is a letter as part of the format.
    const QString quoted = QLatin1Char('\'') + separator + QLatin1Char('\'');
    setDisplayFormat(QStringLiteral("dd") + quoted + QStringLiteral("MM") + quoted + QStringLiteral("yyyy"));
}

bool DateEdit::focusNextPrevChild(bool next)
{
    return QWidget::focusNextPrevChild(next);
}

} // namespace platform

namespace platform {

void DateEdit::keyPressEvent(QKeyEvent* event)
{
    const bool opens = (event->key() == Qt::Key_Down && event->modifiers() == Qt::AltModifier)
        || (event->key() == Qt::Key_F4 && event->modifiers() == Qt::NoModifier);
    if (!opens || !calendarPopup()) {
        QDateEdit::keyPressEvent(event);
        return;
    }
    // QDateEdit opens its calendar only from a press on its arrow button, so the key presses it.
    // Drawn and hit-tested as an editable combo box while the calendar is on.
    QStyleOptionComboBox option;
    option.initFrom(this);
    option.editable = true;
    option.frame = hasFrame();
    option.subControls = QStyle::SC_All;
    const QRect arrow = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, this);
    const QPointF at = arrow.center();
    QMouseEvent press(
        QEvent::MouseButtonPress, at, mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    mousePressEvent(&press);
    event->accept();
}

} // namespace platform
