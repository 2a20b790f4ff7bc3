#include "run/ReminderRun.h"

#include "letter/uEMail.h"
#include "platform/Application.h"
#include "platform/Clock.h"
#include "platform/Exception.h"
#include "platform/MessageBox.h"
#include "platform/RegionalFormats.h"
#include "run/ErpDatabase.h"
#include "run/RunWindow.h"

#include <QLineEdit>

#include <utility>

namespace {

// Sets a flag for the lifetime of the scope, whatever way it is left.
class Flag {
public:
    explicit Flag(bool& flag)
        : m_flag(flag)
    {
        m_flag = true;
    }
    ~Flag() { m_flag = false; }
    Flag(const Flag&) = delete;
    Flag& operator=(const Flag&) = delete;

private:
    bool& m_flag;
};

// The mail form of one letter: created without owner, held in the unit's instance variable while it
// exists, and released (deferred) when the letter is done, also when an error abandons the run.
class MailFormOfOneLetter {
public:
    MailFormOfOneLetter()
        : m_form(new Tform_email())
    {
        form_email = m_form;
    }
    ~MailFormOfOneLetter()
    {
        m_form->Release();
        form_email = nullptr;
    }
    MailFormOfOneLetter(const MailFormOfOneLetter&) = delete;
    MailFormOfOneLetter& operator=(const MailFormOfOneLetter&) = delete;

    Tform_email& operator*() const { return *m_form; }
    Tform_email* operator->() const { return m_form; }

private:
    Tform_email* m_form;
};

// The run's lock on the database server, given back however the run ends: a window left open after
// an error must not keep the other copies from running.
class RunLock {
public:
    explicit RunLock(ErpDatabase& database)
        : m_database(database)
    {
    }
    ~RunLock() { release(); }
    RunLock(const RunLock&) = delete;
    RunLock& operator=(const RunLock&) = delete;

    bool take() { return m_held = m_database.tryLockRun(); }
    void release() noexcept
    {
        if (m_held)
            m_database.unlockRun();
        m_held = false;
    }

private:
    ErpDatabase& m_database;
    bool m_held = false;
};

} // namespace

ReminderRun::ReminderRun(RunWindow& window, ErpDatabase& database)
    : m_window(window)
    , m_database(database)
{
}

QString ReminderRun::openingErrorMessage(const QString& error, const QStringList& sql)
{
    QString message = QStringLiteral("Erro: ") + error + QStringLiteral("\r\rsql: ");
    for (const QString& line : sql)
        message += line + QStringLiteral("\r\n");
    return message;
}

void ReminderRun::DispararEmails()
{
    // A nested run would walk the customers anew and close the queries the outer run is reading.
    if (m_running)
        return;
    const Flag running(m_running);

    if (m_window.host().isEmpty() || m_window.banco().isEmpty() || m_window.usuarioemail().isEmpty())
        return;
    if (m_window.dataBase().dayOfWeek() == Qt::Sunday)
        return;

    RunLock lock(m_database);
    try {
        m_database.ConectarBanco(m_window.host(), m_window.banco(), m_window.porta(), m_window.usuarioBanco(),
            m_window.senhaBanco());
        platform::Application::processMessages();
        // Another copy of the program is sending this ERP's reminders: its selection holds these
        // customers too.
        if (!lock.take())
            return;
        m_database.AbrirConsultas(m_window.usuario());
    } catch (const std::exception& error) {
        // The box waits for a user who may be long in coming.
        lock.release();
        platform::showMessage(openingErrorMessage(platform::messageOf(error), m_database.qordem.sql()));
        return;
    }

    platform::Application::processMessages();
    QString falhas;
    while (!m_database.qordem.Eof()) {
        platform::Application::processMessages();

        // Without a closing date there is no last review to report, and the orders could never be
        // marked: the customer would get the same letter on every run.
        if (m_database.qordemencerrado.isNull()) {
            m_database.qordem.Next();
            continue;
        }

        bool entregue = false;
        {
            const MailFormOfOneLetter form;
            form->EdtPara->setText(m_database.qordememail.asString());
            form->EdtAssunto->setText(m_window.assunto());
            form->ACBrMail1.Host = m_window.hostemail();
            form->ACBrMail1.Port = m_window.portaemail();
            form->ACBrMail1.Username = m_window.usuarioemail();
            form->ACBrMail1.Password = m_window.senhaemail();
            form->ACBrMail1.SetSSL = m_window.ssl();
            form->ACBrMail1.SetTLS = m_window.tls();
            form->ACBrMail1.Subject = m_window.assunto();
            escreverCarta(*form);
            form->NOMEEMPRESA = m_database.qparametrosfantasia.asString();
            try {
                entregue = form->enviar();
            } catch (const std::exception&) {
                entregue = false;
            }
        }

        // Only a delivered letter is recorded, so that the next run tries the others again.
        if (entregue) {
            m_database.InserirAgenda(m_database.qordemcodigo.asInteger(),
                m_database.qordemnomeproduto.asString(), m_database.qordemencerrado.asDate(),
                m_window.usuario(), m_window.historico(), m_window.empresa());
            m_database.MarcarOrdensComunicadas(
                m_database.qordemcodigo.asInteger(), m_database.qordemencerrado.asDate());
        } else {
            falhas += QLatin1Char(',') + m_database.qordemrazao.asString() + QStringLiteral(" (")
                + m_database.qordememail.asString() + QLatin1Char(')');
        }
        m_database.qordem.Next();
    }

    m_database.qordem.Close();
    // Every delivered letter is recorded: another copy may select what is left while the box waits.
    lock.release();
    if (!falhas.isEmpty())
        platform::showMessage(QStringLiteral("Emails com problema: ") + falhas.mid(1));
    m_window.fecharJanela();
}

void ReminderRun::escreverCarta(Tform_email& form)
{
    const TFontStyles regular;
    std::int32_t linha = 0;
    const auto write = [&](std::int32_t advance, const QString& texto) {
        linha += advance;
        form.TextOut(linha, 1, texto, regular);
    };
    write(2, m_window.titulo());
    write(2,
        QStringLiteral("RELATORIO GERADO: ")
            + platform::regional::formatDateTime(
                QStringLiteral("dd/mm/yyyy hh:mm"), platform::currentDateTime()));
    write(3, QStringLiteral("Olá ") + m_database.qordemrazao.asString() + QLatin1Char(','));
    write(2, QStringLiteral("Informamos que o prazo para revisão de seu equipamento está chegando ao fim."));
    write(1,
        QStringLiteral("Última revisão em ")
            + platform::regional::formatDate(
                QStringLiteral("dd/mm/yyyy"), m_database.qordemencerrado.asDate()));
    write(1, QStringLiteral("Equipamento: ") + m_database.qordemnomeproduto.asString());
    write(3, m_window.rodape());
    write(2,
        QStringLiteral("Relatório gerado automaticamente pela central da ")
            + m_database.qparametrosfantasia.asString());
}
