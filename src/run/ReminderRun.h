#pragma once

#include <QString>

class ErpDatabase;
class RunWindow;
class Tform_email;

// The reminder run: checks the window's settings, connects, selects the customers due for a review
// reminder and, customer by customer, writes the letter on a fresh mail form, sends it and records it in
// the ERP; then lists the customers whose letter failed and closes the main window.
//
// Only a delivered letter is recorded (agenda row, orders marked as communicated): a customer whose
// letter failed is listed at the end and is tried again by the next run. A row without a closing date
// gets no letter, since it has no last review to report and would never be marked.
class ReminderRun {
public:
    ReminderRun(RunWindow& window, ErpDatabase& database);

    // The whole run, in one call. Returns early, doing nothing, when host, banco or usuarioemail is
    // empty, the run date is a Sunday, another run is under way in this program (a "Disparar" handled at
    // one of the run's event-processing points), or another copy of the program is running the same
    // ERP's reminders. A failure to connect or open the queries is shown ("Erro: ...") and ends the run
    // with the window open. Any other error (a failed bookkeeping statement, say) abandons the run at
    // that customer and passes on to the caller, leaving the window open.
    void DispararEmails();

    bool running() const { return m_running; }

    // The message shown when connecting or opening failed: the error, two carriage returns and the
    // selection's SQL, each line followed by CR LF.
    static QString openingErrorMessage(const QString& error, const QStringList& sql);

private:
    // Writes one customer's letter on `form`, rows 2 to 16 of its page.
    void escreverCarta(Tform_email& form);

    RunWindow& m_window;
    ErpDatabase& m_database;
    bool m_running = false;
};
