#pragma once

#include "auth/OAuthProvider.h"
#include "run/SendingPace.h"

#include <QDate>
#include <QString>

#include <cstdint>

// What the reminder run needs of the main window: its fields, each read at the moment the run needs it
// (a run started with "Disparar" sees what the user typed up to then), and its closing.
class RunWindow {
public:
    virtual ~RunWindow() = default;

    // The database connection.
    virtual QString host() const = 0;
    virtual QString banco() const = 0;
    virtual QString porta() const = 0;
    virtual QString usuarioBanco() const = 0;
    virtual QString senhaBanco() const = 0;
    // The run does nothing when this date falls on a Sunday.
    virtual QDate dataBase() const = 0;
    // The ERP codes of the agenda row, the numeric edits' values truncated toward zero.
    virtual std::int32_t usuario() const = 0;
    virtual std::int32_t empresa() const = 0;
    virtual std::int32_t historico() const = 0;
    // The mail server and the sending mailbox.
    virtual QString hostemail() const = 0;
    virtual QString portaemail() const = 0;
    virtual QString usuarioemail() const = 0;
    virtual QString senhaemail() const = 0;
    virtual bool ssl() const = 0;
    virtual bool tls() const = 0;
    // The OAuth 2.0 keys of the log-in; none by default, which is today's password log-in.
    virtual auth::OAuthSettings oauth() const { return {}; }
    // LIMITEMINUTO and LIMITEDIA; absent by default, which leaves the provider's published limits.
    virtual SendingLimitKeys limites() const { return {}; }
    // The letter's subject, opening and closing texts, line breaks included.
    virtual QString assunto() const = 0;
    virtual QString titulo() const = 0;
    virtual QString rodape() const = 0;

    // Closes the main window: its close handler saves the settings and the program ends. A close that
    // fails (the settings cannot be saved) is reported by the window itself and leaves it open.
    virtual void fecharJanela() = 0;
};
