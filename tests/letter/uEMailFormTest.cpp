// The mail form itself: its resource, its creation values and its release.
#include "QtPrinters.h"
#include "RowName.h"
#include "core/ClassRegistry.h"
#include "letter/uEMail.h"
#include "widgets/Application.h"
#include "widgets/RichEdit.h"

#include <QEventLoop>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

namespace {

// Checks the form straight after construction: with no parent it is a top-level window that stays
// hidden until shown, and its controls already have fixed geometry inside two group boxes.
TEST(MailForm, IsBuiltAsItsResourceAndStaysHidden)
{
    const auto form = std::make_unique<Tform_email>();
    EXPECT_EQ(form->objectName(), QStringLiteral("form_email"));
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Enviar e-mail"));
    EXPECT_EQ(form->parent(), nullptr);
    EXPECT_FALSE(form->isVisible());
    // The window is 483 by 356; the two group boxes below cover heights 105 and 224, so together
    // they fill y 0 to 329 of it.
    EXPECT_EQ(form->size(), QSize(483, 356));
    EXPECT_TRUE(form->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(form->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_EQ(form->font().family(), QStringLiteral("MS Sans Serif"));
    EXPECT_EQ(form->font().pixelSize(), 10);

    EXPECT_EQ(form->GroupBox1->parent(), form.get());
    EXPECT_EQ(form->GroupBox1->title(), QStringLiteral("Dados do email"));
    EXPECT_EQ(form->GroupBox1->geometry(), QRect(0, 0, 483, 105));
    EXPECT_EQ(form->GroupBox3->parent(), form.get());
    EXPECT_EQ(form->GroupBox3->title(), QStringLiteral("Mensagem"));
    // GroupBox3 starts at y 105, right where GroupBox1's 105-pixel height ends, and shares its
    // full width.
    EXPECT_EQ(form->GroupBox3->geometry(), QRect(0, 105, 483, 224));

    // One control of GroupBox1 with the text it must show and the place it must stand.
    struct Placed {
        QWidget* control;
        QString text;
        QRect geometry; // an empty size: only the position counts
    };
    // Each label stands 13 pixels above its edit (21 over 34, 60 over 73), and both edits are 416
    // wide.
    for (const Placed& placed : {Placed {form->lblPara, QStringLiteral("Para"), QRect(20, 21, 0, 0)},
             Placed {form->EdtPara, QString(), QRect(20, 34, 416, 19)},
             Placed {form->lblAssunto, QStringLiteral("Assunto"), QRect(20, 60, 0, 0)},
             Placed {form->EdtAssunto, QString(), QRect(20, 73, 416, 19)}}) {
        // The four controls share this loop, so the trace names the control that failed.
        SCOPED_TRACE(placed.control->objectName().toStdString());
        EXPECT_EQ(placed.control->parent(), form->GroupBox1);
        EXPECT_EQ(placed.control->pos(), placed.geometry.topLeft());
        // A zero-sized rectangle is empty, so only the edits have their size checked.
        if (!placed.geometry.isEmpty()) {
            EXPECT_EQ(placed.control->size(), placed.geometry.size());
        }
        // A control that is not a label is one of the two edits, which start with no text.
        if (const auto* label = qobject_cast<QLabel*>(placed.control)) {
            EXPECT_EQ(label->text(), placed.text);
        } else {
            EXPECT_TRUE(qobject_cast<QLineEdit*>(placed.control)->text().isEmpty());
        }
    }
    // Tab order: the subject first, then the recipient.
    EXPECT_EQ(form->EdtAssunto->nextInFocusChain(), form->EdtPara);

    platform::RichEdit* mensagem = form->mensagem;
    EXPECT_EQ(mensagem->objectName(), QStringLiteral("mensagem"));
    EXPECT_EQ(mensagem->parent(), form->GroupBox3);
    // mensagem fills exactly the inside of GroupBox3, its rectangle less the contents margins.
    EXPECT_EQ(mensagem->geometry(), form->GroupBox3->contentsRect());
    EXPECT_EQ(mensagem->font().family(), QStringLiteral("Courier New"));
    EXPECT_TRUE(mensagem->font().fixedPitch());
    EXPECT_EQ(mensagem->font().pixelSize(), 8);
    // With wrapping off, each rendered row of the letter stays on a single line however wide it
    // is.
    EXPECT_EQ(mensagem->lineWrapMode(), QTextEdit::NoWrap);
    EXPECT_EQ(mensagem->lineWidth(), 1);
    // The text edit starts empty; nothing is rendered into it at construction.
    EXPECT_EQ(mensagem->Lines.Count(), 0);

    // GroupBox3 draws its text in the form's window colour over a blue background, while GroupBox1
    // takes the button colour with black text.
    const QColor windowColour = form->palette().color(QPalette::Window);
    EXPECT_EQ(windowColour, form->palette().color(QPalette::Base));
    EXPECT_EQ(form->GroupBox1->palette().color(QPalette::Window), form->palette().color(QPalette::Button));
    EXPECT_EQ(form->GroupBox1->palette().color(QPalette::WindowText), QColor(Qt::black));
    EXPECT_EQ(form->GroupBox3->palette().color(QPalette::Window), QColor(0, 89, 179));
    EXPECT_EQ(form->GroupBox3->palette().color(QPalette::WindowText), windowColour);
}

// The form places its controls itself instead of running its layouts, which it runs once shown: both
// must come to the same places.
TEST(MailForm, LayoutsKeepThePlacesTheControlsWereGiven)
{
    // Records where the constructor put each control, then runs both layouts and expects every
    // control to stay put.
    const auto form = std::make_unique<Tform_email>();
    const QList<QWidget*> controls {form->GroupBox1, form->GroupBox3, form->mensagem, form->lblPara,
        form->EdtPara, form->lblAssunto, form->EdtAssunto};
    QList<QRect> given;
    for (const QWidget* control : controls)
        given.append(control->geometry());
    // Asserted first so that activate() is never called through a null layout.
    ASSERT_TRUE(form->layout());
    ASSERT_TRUE(form->GroupBox3->layout());
    // activate() returns true only when the layout was actually redone, so the comparison below
    // follows a real layout pass.
    EXPECT_TRUE(form->layout()->activate());
    EXPECT_TRUE(form->GroupBox3->layout()->activate());
    for (qsizetype i = 0; i < controls.size(); ++i)
        EXPECT_EQ(controls.at(i)->geometry(), given.at(i)) << controls.at(i)->objectName().toStdString();
    // Running the layouts must not resize the window either.
    EXPECT_EQ(form->size(), QSize(483, 356));
}

// The mail component's values right after construction, before anything is sent.
TEST(MailForm, MailComponentHoldsTheResourceValuesAndTheCreationOptions)
{
    const auto form = std::make_unique<Tform_email>();
    const platform::SmtpMail& mail = form->ACBrMail1;
    EXPECT_EQ(mail.Host, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(mail.Port, QStringLiteral("25"));
    EXPECT_TRUE(mail.Username.isEmpty());
    EXPECT_TRUE(mail.Password.isEmpty());
    // Set on by FormCreate.
    EXPECT_TRUE(mail.SetTLS);
    EXPECT_TRUE(mail.SetSSL);
    EXPECT_TRUE(mail.ReadingConfirmation);
    // One attempt only: a failed send is not retried by the component.
    EXPECT_EQ(mail.Attempts, 1);
    EXPECT_TRUE(mail.DefaultCharset == platform::MailCharset::UTF_8);
    EXPECT_TRUE(mail.IDECharset == platform::MailCharset::CP1252);
    EXPECT_FALSE(mail.IsHTML);
    EXPECT_EQ(mail.TimeOut, 0);
    // No recipient is set until a letter is sent.
    EXPECT_TRUE(mail.toList().isEmpty());
}

TEST(MailForm, ClassIsEnteredByName)
{
    // The registry maps the class's name to the form's meta object, so the form can be found by
    // name alone.
    EXPECT_EQ(
        platform::ClassRegistry::findClass(QStringLiteral("Tform_email")), &Tform_email::staticMetaObject);
}

// ---- release ---------------------------------------------------------------------------------------

struct ReleaseCase {
    const char* name;
    // True: the release happens inside a timer callback of a running QEventLoop; false: with no
    // loop running.
    bool insideEventLoop;
    bool byClose; // FormClose releases the form
    // Lets gtest print a case by its name instead of its bytes.
    friend void PrintTo(const ReleaseCase& row, std::ostream* out) { printRowName(row, out); }
};

class MailFormRelease : public ::testing::TestWithParam<ReleaseCase> { };

// Whichever way it is released, the form must still exist right after the call and be gone once
// pending messages are processed, with the global form_email cleared.
TEST_P(MailFormRelease, FormIsGoneOncePendingMessagesAreProcessed)
{
    const ReleaseCase& c = GetParam();
    // QPointer turns null when the form is deleted, so its existence can be checked without
    // touching a dead object.
    QPointer<Tform_email> form;
    bool ran = false;
    bool aliveRightAfter = false;
    const auto releaseAndProcess = [&] {
        form = new Tform_email;
        form_email = form;
        if (c.byClose)
            form->close();
        else
            form->Release();
        // A release that deleted the form at once would make this false.
        aliveRightAfter = !form.isNull();
        platform::Application::processMessages();
        ran = true;
    };
    // A zero-delay timer runs the step only once loop.exec() has started, so the release really
    // happens inside the loop.
    if (c.insideEventLoop) {
        QEventLoop loop;
        QTimer::singleShot(0, &loop, [&] {
            releaseAndProcess();
            loop.quit();
        });
        // A guard: a step that never runs fails below instead of hanging.
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        loop.exec();
    } else {
        releaseAndProcess();
    }
    // If only the guard timer fired, the checks below would test a form never created.
    ASSERT_TRUE(ran);
    EXPECT_TRUE(aliveRightAfter) << "the release was not deferred";
    EXPECT_TRUE(form.isNull()) << "the form outlived processMessages()";
    EXPECT_EQ(form_email, nullptr);
    // Deleting through a null pointer does nothing, so this only cleans up a form that outlived
    // the test; resetting form_email keeps later tests from seeing it.
    delete form.data();
    form_email = nullptr;
}

// All four combinations of release call and event loop, each named by its name field.
INSTANTIATE_TEST_SUITE_P(Cases, MailFormRelease,
    ::testing::Values(ReleaseCase {"release_outside_an_event_loop", false, false},
        ReleaseCase {"release_inside_an_event_loop", true, false},
        ReleaseCase {"close_outside_an_event_loop", false, true},
        ReleaseCase {"close_inside_an_event_loop", true, true}),
    RowName());

} // namespace
