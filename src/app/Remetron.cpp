#include "app/Remetron.h"

#include "app/DatabaseLogin.h"
#include "app/ProgramLog.h"
#include "app/Settings.h"
#include "core/Clock.h"
#include "core/StopSignal.h"
#include "run/ErpDatabase.h"
#include "run/ReminderRun.h"
#include "run/RunWindow.h"
#include "widgets/Application.h"
#include "widgets/DateEdit.h"
#include "widgets/Edit.h"
#include "widgets/Memo.h"
#include "widgets/MessageBox.h"
#include "widgets/NumericEdit.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFont>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>

#include <algorithm>
#include <utility>

TForm_Remetron* Form_Remetron = nullptr;

namespace {
// Shown until the settings are loaded; ERP.INI's value takes its place.
const char* const placeholderMailPassword = "senha";

// The window's fields as the run reads them, each at the moment the run asks.
class FieldsForTheRun : public RunWindow {
public:
    explicit FieldsForTheRun(TForm_Remetron& form)
        : m_form(form)
    {
    }

    QString host() const override { return m_form.host->text(); }
    QString banco() const override { return m_form.banco->text(); }
    QString porta() const override { return m_form.porta->text(); }
    QString usuarioBanco() const override { return m_form.Edit1->text(); }
    QString senhaBanco() const override { return m_form.senha->text(); }
    QDate dataBase() const override { return m_form.DateEdit1->date(); }
    std::int32_t usuario() const override { return m_form.usuario->asInteger(); }
    std::int32_t empresa() const override { return m_form.empresa->asInteger(); }
    std::int32_t historico() const override { return m_form.historico->asInteger(); }
    QString hostemail() const override { return m_form.hostemail->text(); }
    QString portaemail() const override { return m_form.portaemail->text(); }
    QString usuarioemail() const override { return m_form.usuarioemail->text(); }
    QString senhaemail() const override { return m_form.senhaemail->text(); }
    bool ssl() const override { return m_form.ssl->isChecked(); }
    bool tls() const override { return m_form.tls->isChecked(); }
    auth::OAuthSettings oauth() const override { return m_form.oauth; }
    SendingLimitKeys limites() const override { return m_form.limites; }
    QString assunto() const override { return m_form.assunto->text(); }
    QString titulo() const override { return m_form.titulo->text(); }
    QString rodape() const override { return m_form.rodape->text(); }
    void fecharJanela() override { m_form.close(); }

private:
    TForm_Remetron& m_form;
};

TForm_Remetron::TestSeams& seams()
{
    static TForm_Remetron::TestSeams value;
    return value;
}

template <typename Control> Control* make(QWidget* parent, const char* name)
{
    auto* control = new Control(parent);
    control->setObjectName(QString::fromLatin1(name));
    return control;
}

QLabel* makeLabel(QWidget* parent, const char* name, const QString& caption)
{
    auto* label = make<QLabel>(parent, name);
    label->setText(caption);
    return label;
}

// Labels size themselves to their caption, as on the ERP's platform: the design's font is replaced by
// whatever the system has, whose captions may be wider.
QSize labelSize(const QLabel* label, int designWidth = 0)
{
    const QSize hint = label->sizeHint();
    return {std::max(hint.width(), designWidth), std::max(hint.height(), 13)};
}

// A label just left of its control, ending a few pixels before it, its text on the control's line.
void placeLeftOf(QLabel* label, QWidget* control)
{
    const QSize size = labelSize(label);
    label->setGeometry(
        std::max(0, control->x() - 4 - size.width()), control->y() + 4, size.width(), size.height());
    label->setBuddy(control);
}

// A label above its control, at the design's top.
void placeAbove(QLabel* label, QWidget* control, int top)
{
    const QSize size = labelSize(label);
    label->setGeometry(control->x(), top, size.width(), size.height());
    label->setBuddy(control);
}
} // namespace

TForm_Remetron::TForm_Remetron(QWidget* parent)
    : QWidget(parent,
          // A title bar without buttons: no system menu, no minimise, maximise or close button.
          Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("Form_Remetron"));
    setWindowTitle(QStringLiteral("Remetron para revisão"));
    setFont(QFont(QStringLiteral("MS Sans Serif"), 8));
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);
    setFixedSize(647, 431);
    createControls();
    placeControls();
    orderTabs();
    FormCreate();
}

TForm_Remetron::~TForm_Remetron() = default;

// Created in tab order, so that the focus chain starts right even before orderTabs() fixes it.
void TForm_Remetron::createControls()
{
    empresa = make<platform::NumericEdit>(this, "empresa");
    empresa->setValue(1);
    usuario = make<platform::NumericEdit>(this, "usuario");
    usuario->setValue(1);
    banco = make<platform::Edit>(this, "banco");
    host = make<platform::Edit>(this, "host");
    host->setText(QStringLiteral("localhost"));
    porta = make<platform::Edit>(this, "porta");
    porta->setText(QStringLiteral("3306"));
    Edit1 = make<platform::Edit>(this, "Edit1");
    Edit1->setLowerCase(true);
    Edit1->setText(QString::fromLatin1(DatabaseLogin::user));
    senha = make<platform::Edit>(this, "senha");
    senha->setLowerCase(true);
    senha->setPasswordChar(QLatin1Char('*'));
    senha->setText(QString::fromLatin1(DatabaseLogin::password));
    DateEdit1 = make<platform::DateEdit>(this, "DateEdit1");
    hostemail = make<platform::Edit>(this, "hostemail");
    hostemail->setText(QStringLiteral("smtp.gmail.com"));
    portaemail = make<platform::Edit>(this, "portaemail");
    portaemail->setText(QStringLiteral("465"));
    usuarioemail = make<platform::Edit>(this, "usuarioemail");
    usuarioemail->setLowerCase(true);
    senhaemail = make<platform::Edit>(this, "senhaemail");
    senhaemail->setPasswordChar(QLatin1Char('*'));
    senhaemail->setText(QString::fromLatin1(placeholderMailPassword));
    ssl = make<QCheckBox>(this, "ssl");
    ssl->setText(QStringLiteral("SSL"));
    tls = make<QCheckBox>(this, "tls");
    tls->setText(QStringLiteral("TLS"));
    assunto = make<platform::Memo>(this, "assunto");
    // One line high: a scroll bar would not fit.
    assunto->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    titulo = make<platform::Memo>(this, "titulo");
    rodape = make<platform::Memo>(this, "rodape");
    Button1 = make<QPushButton>(this, "Button1");
    Button1->setText(QStringLiteral("Fechar"));
    ProgressBar1 = make<QProgressBar>(this, "ProgressBar1");
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);
    Button3 = make<QPushButton>(this, "Button3");
    Button3->setText(QStringLiteral("Disparar"));
    historico = make<platform::NumericEdit>(this, "historico");
    historico->setValue(1);

    Label1 = makeLabel(this, "Label1", QStringLiteral("Empresa:"));
    Label2 = makeLabel(this, "Label2", QStringLiteral("Usuário"));
    Label3 = makeLabel(this, "Label3", QStringLiteral("Banco:"));
    Label4 = makeLabel(this, "Label4", QStringLiteral("Host:"));
    Label5 = makeLabel(this, "Label5", QStringLiteral("Usuario:"));
    Label6 = makeLabel(this, "Label6", QStringLiteral("Senha:"));
    Label7 = makeLabel(this, "Label7", QStringLiteral("Porta"));
    Label8 = makeLabel(this, "Label8", QStringLiteral("Data base:"));
    Label9 = makeLabel(this, "Label9", QStringLiteral("Mensagem titulo"));
    Label10 = makeLabel(this, "Label10", QStringLiteral("Assunto email"));
    Label11 = makeLabel(this, "Label11", QStringLiteral("Mensagem rodapé"));
    Label12 = makeLabel(this, "Label12", QStringLiteral("Host:"));
    Label13 = makeLabel(this, "Label13", QStringLiteral("Usuario:"));
    Label14 = makeLabel(this, "Label14", QStringLiteral("Porta"));
    Label15 = makeLabel(this, "Label15", QStringLiteral("Configuração Email"));
    Label16 = makeLabel(this, "Label16", QStringLiteral("Senha:"));
    Label17 = makeLabel(this, "Label17", QStringLiteral("Histórico"));

    // The database and the mail server each have a "Host:", "Porta", "Usuario:" and "Senha:": a screen
    // reader says which block a field belongs to.
    const struct {
        QWidget* control;
        const char16_t* name;
    } accessibleNames[] = {
        {banco, u"Banco de dados: nome"},
        {host, u"Banco de dados: host"},
        {porta, u"Banco de dados: porta"},
        {Edit1, u"Banco de dados: usu\u00E1rio"},
        {senha, u"Banco de dados: senha"},
        {hostemail, u"Servidor de email: host"},
        {portaemail, u"Servidor de email: porta"},
        {usuarioemail, u"Servidor de email: usu\u00E1rio"},
        {senhaemail, u"Servidor de email: senha"},
        {ssl, u"Servidor de email: SSL"},
        {tls, u"Servidor de email: TLS"},
        {ProgressBar1, u"Progresso do envio"},
    };
    for (const auto& named : accessibleNames)
        named.control->setAccessibleName(QString::fromUtf16(named.name));

    connect(Button1, &QPushButton::clicked, this,
        [this] { platform::Application::guarded([this] { Button1Click(); }); });
    connect(Button3, &QPushButton::clicked, this,
        [this] { platform::Application::guarded([this] { Button3Click(); }); });
}

// Fixed positions of the design (client coordinates), no layouts: the window cannot be resized.
void TForm_Remetron::placeControls()
{
    const struct {
        QWidget* control;
        int left, top, width, height;
    } places[] = {
        {ProgressBar1, 0, 0, 647, 16},
        {empresa, 78, 21, 65, 21},
        {usuario, 78, 45, 65, 21},
        {historico, 78, 69, 65, 21},
        {banco, 78, 101, 121, 21},
        {host, 78, 125, 121, 21},
        {porta, 78, 149, 121, 21},
        {Edit1, 78, 173, 121, 21},
        {senha, 78, 197, 121, 21},
        {DateEdit1, 78, 221, 120, 21},
        {hostemail, 78, 265, 121, 21},
        {portaemail, 78, 289, 121, 21},
        {usuarioemail, 78, 310, 121, 21},
        {senhaemail, 78, 337, 121, 21},
        {ssl, 79, 364, 97, 17},
        {tls, 79, 380, 97, 17},
        {assunto, 232, 41, 369, 24},
        {titulo, 232, 88, 369, 93},
        {rodape, 232, 208, 369, 93},
        {Button3, 284, 323, 75, 25},
        {Button1, 420, 323, 75, 25},
    };
    for (const auto& place : places)
        place.control->setGeometry(place.left, place.top, place.width, place.height);

    placeLeftOf(Label1, empresa);
    placeLeftOf(Label2, usuario);
    placeLeftOf(Label17, historico);
    placeLeftOf(Label3, banco);
    placeLeftOf(Label4, host);
    placeLeftOf(Label7, porta);
    placeLeftOf(Label5, Edit1);
    placeLeftOf(Label6, senha);
    placeLeftOf(Label8, DateEdit1);
    placeLeftOf(Label12, hostemail);
    placeLeftOf(Label14, portaemail);
    placeLeftOf(Label13, usuarioemail);
    placeLeftOf(Label16, senhaemail);
    placeAbove(Label10, assunto, 27);
    placeAbove(Label9, titulo, 71);
    placeAbove(Label11, rodape, 191);
    // The section label above the SMTP block.
    const QSize section = labelSize(Label15, 91);
    Label15->setGeometry(79, 247, section.width(), section.height());
}

void TForm_Remetron::orderTabs()
{
    QWidget* const order[]
        = {empresa, usuario, banco, host, porta, Edit1, senha, DateEdit1, hostemail, portaemail, usuarioemail,
            senhaemail, ssl, tls, assunto, titulo, rodape, Button1, ProgressBar1, Button3, historico};
    for (std::size_t i = 1; i < std::size(order); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
}

void TForm_Remetron::setSeamsForTesting(TestSeams replacement)
{
    seams() = std::move(replacement);
}

void TForm_Remetron::FormCreate()
{
    if (const auto& beforeLoad = seams().beforeLoad)
        beforeLoad(*this);
    Settings::load(*this);
    DateEdit1->setDate(platform::currentDate());
}

void TForm_Remetron::FormShow()
{
    platform::Application::processMessages();
    DispararEmails();
}

void TForm_Remetron::FormClose()
{
    Settings::save(*this);
}

void TForm_Remetron::Button1Click()
{
    close();
}

void TForm_Remetron::Button3Click()
{
    DispararEmails();
}

void TForm_Remetron::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A window system's show (a restore from the task bar) is not a show of the form: the run must
    // not start again.
    if (event->spontaneous())
        return;
    platform::Application::guarded([this] { FormShow(); });
    // Nobody is there to use the settings screen: a run that did not end the program ends it now,
    // with its status, even when the settings cannot be saved.
    if (platform::unattended() && !platform::Application::terminated()) {
        close();
        if (!platform::Application::terminated())
            platform::Application::terminate();
    }
}

int TForm_Remetron::exitStatus() const
{
    if (const int signal = m_stoppedBy != 0 ? m_stoppedBy : platform::StopSignal::received())
        return ExitStatus::stoppedBy(signal);
    if (m_settingsUnreadable)
        return platform::unattended() ? ExitStatus::CouldNotStart : ExitStatus::Complete;
    if (!m_run)
        return ExitStatus::Complete;
    const int status = m_run->exitStatus();
    return status == ExitStatus::CouldNotStart && !platform::unattended() ? ExitStatus::Complete : status;
}

void TForm_Remetron::stopBySignal(int signal)
{
    if (QWidget* box = QApplication::activeModalWidget())
        box->close();
    // The run stops itself at its next safe point, or returns before it (DispararEmails ends then).
    if (m_run && m_run->running())
        return;
    endByStopSignal(signal);
}

void TForm_Remetron::endByStopSignal(int signal)
{
    if (platform::Application::terminated())
        return;
    m_stoppedBy = signal;
    qCWarning(lcApp).noquote()
        << QCoreApplication::translate("TForm_Remetron", "Program stopped by signal %1").arg(signal);
    close();
    if (!platform::Application::terminated())
        platform::Application::terminate();
}

void TForm_Remetron::closeEvent(QCloseEvent* event)
{
    bool saved = false;
    platform::Application::guarded([this, &saved] {
        FormClose();
        saved = true;
    });
    if (!saved) {
        event->ignore();
        return;
    }
    event->accept();
    platform::Application::terminate();
}

RunWindow& TForm_Remetron::fieldsForTheRunWritable()
{
    if (!m_runWindow)
        m_runWindow = std::make_unique<FieldsForTheRun>(*this);
    return *m_runWindow;
}

const RunWindow& TForm_Remetron::fieldsForTheRun()
{
    return fieldsForTheRunWritable();
}

void TForm_Remetron::DispararEmails()
{
    if (const auto& run = seams().run) {
        run(*this);
        return;
    }
    // Its defaults name servers of nobody's choosing: with the office's file unreadable, nothing is
    // connected to.
    if (const platform::Bilingual problem = Settings::readProblem(); !problem.isEmpty()) {
        m_settingsUnreadable = true;
        qCWarning(lcApp).noquote() << QCoreApplication::translate(
            "TForm_Remetron", "Run not started: the settings file cannot be read: %1")
                                          .arg(problem.reader());
        platform::showMessage(
            QStringLiteral("Erro: o arquivo de configurações não pode ser lido; nada foi enviado.\r\r")
            + problem.portuguese());
        return;
    }
    m_settingsUnreadable = false;
    if (!m_run) {
        m_database = std::make_unique<ErpDatabase>();
        m_run = std::make_unique<ReminderRun>(fieldsForTheRunWritable(), *m_database);
    }
    m_run->DispararEmails();
    // A signal that came while the run could not start, or ended at a box, still ends the program.
    if (const int signal = platform::StopSignal::received())
        endByStopSignal(signal);
}
