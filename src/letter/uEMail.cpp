#include "letter/uEMail.h"

#include "core/ClassRegistry.h"
#include "core/Clock.h"
#include "core/Exception.h"
#include "mail/MailAddress.h"
#include "mail/SmtpError.h"
#include "text/CodePage1252.h"
#include "widgets/Application.h"
#include "widgets/MessageBox.h"
#include "widgets/RichEdit.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>

Tform_email* form_email = nullptr;

namespace {

// The unit enters the form's class at program start and removes it at the end.
struct Registration {
    Registration() { platform::ClassRegistry::registerClass(Tform_email::staticMetaObject); }
    ~Registration() { platform::ClassRegistry::unregisterClass(Tform_email::staticMetaObject); }
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;
};
const Registration registration;

template <typename Control> Control* make(QWidget* parent, const char* name)
{
    auto* control = new Control(parent);
    control->setObjectName(QString::fromLatin1(name));
    return control;
}

// Sizes a label to its text as adjustSize() does, measuring each text once per font: measuring
// shapes the text, and every form has the same labels in the same font.
void fitToText(QLabel* label)
{
    static QFont measuredIn;
    static QHash<QString, QSize> sizes;
    if (label->font() != measuredIn) {
        measuredIn = label->font();
        sizes.clear();
    }
    if (const auto found = sizes.constFind(label->text()); found != sizes.constEnd()) {
        label->resize(*found);
        return;
    }
    label->adjustSize();
    sizes.insert(label->text(), label->size());
}

// Grows the same row of both arrays together: if the second cannot grow, the first is shrunk back,
// so that the arrays keep one shape even when memory runs out.
template <typename Cells, typename Styles> void growBoth(Cells& cells, Styles& styles, std::size_t size)
{
    if (cells.size() >= size)
        return;
    const std::size_t before = cells.size();
    cells.resize(size);
    try {
        styles.resize(size);
    } catch (...) {
        cells.resize(before);
        throw;
    }
}

} // namespace

Tform_email::Tform_email()
{
    createControls();
    FormCreate();
    // Every control asked to be polished by the style as it was made. A form that is shown is polished
    // as it shows; one that only sends its letter would be polished for nothing at the next pass of the
    // event loop.
    QCoreApplication::removePostedEvents(this, QEvent::PolishRequest);
    for (QWidget* control : findChildren<QWidget*>())
        QCoreApplication::removePostedEvents(control, QEvent::PolishRequest);
}

Tform_email::~Tform_email()
{
    if (form_email == this)
        form_email = nullptr;
}

void Tform_email::createControls()
{
    setObjectName(QStringLiteral("form_email"));
    setWindowTitle(QStringLiteral("Enviar e-mail"));
    // System menu and minimize, no maximize.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
        | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    // Set before the controls are made, so that they inherit it.
    static const QFont formFont = [] {
        QFont font(QStringLiteral("MS Sans Serif"));
        font.setPixelSize(10);
        return font;
    }();
    setFont(formFont);
    const QPalette standard = palette();
    const QColor windowColour = standard.color(QPalette::Base);
    QPalette formPalette = standard;
    formPalette.setColor(QPalette::Window, windowColour);
    setPalette(formPalette);
    setAutoFillBackground(true);

    GroupBox1 = make<QGroupBox>(this, "GroupBox1");
    GroupBox1->setTitle(QStringLiteral("Dados do email"));
    QPalette framePalette = standard;
    framePalette.setColor(QPalette::Window, standard.color(QPalette::Button));
    framePalette.setColor(QPalette::WindowText, Qt::black);
    framePalette.setColor(QPalette::Text, Qt::black);
    GroupBox1->setPalette(framePalette);
    GroupBox1->setAutoFillBackground(true);
    GroupBox1->setFixedHeight(105);

    lblPara = make<QLabel>(GroupBox1, "lblPara");
    lblPara->setText(QStringLiteral("Para"));
    lblPara->move(20, 21);
    fitToText(lblPara);
    EdtPara = make<QLineEdit>(GroupBox1, "EdtPara");
    EdtPara->setGeometry(20, 34, 416, 19);
    lblAssunto = make<QLabel>(GroupBox1, "lblAssunto");
    lblAssunto->setText(QStringLiteral("Assunto"));
    lblAssunto->move(20, 60);
    fitToText(lblAssunto);
    EdtAssunto = make<QLineEdit>(GroupBox1, "EdtAssunto");
    EdtAssunto->setGeometry(20, 73, 416, 19);

    GroupBox3 = make<QGroupBox>(this, "GroupBox3");
    GroupBox3->setTitle(QStringLiteral("Mensagem"));
    QPalette messagePalette = standard;
    messagePalette.setColor(QPalette::Window, QColor(0, 89, 179));
    // The caption in the window colour; styles read it from either role.
    messagePalette.setColor(QPalette::WindowText, windowColour);
    messagePalette.setColor(QPalette::Text, windowColour);
    GroupBox3->setPalette(messagePalette);
    GroupBox3->setAutoFillBackground(true);
    GroupBox3->setFixedHeight(224);

    mensagem = make<platform::RichEdit>(GroupBox3, "mensagem");
    // Its own colours, not the caption's it would inherit.
    mensagem->setPalette(standard);
    QFont pageFont = mensagem->font();
    pageFont.setPixelSize(8);
    mensagem->setFont(pageFont);
    mensagem->setLineWidth(1);
    auto* messageLayout = new QVBoxLayout(GroupBox3);
    messageLayout->setContentsMargins(0, 0, 0, 0);
    messageLayout->addWidget(mensagem);

    // Both frames aligned to the top, full width, one below the other.
    auto* formLayout = new QVBoxLayout(this);
    formLayout->setContentsMargins(0, 0, 0, 0);
    formLayout->setSpacing(0);
    formLayout->addWidget(GroupBox1);
    formLayout->addWidget(GroupBox3);
    formLayout->addStretch();

    setTabOrder(EdtAssunto, EdtPara);
    setTabOrder(EdtPara, mensagem);

    resize(483, 356);
    // The controls take the places the layouts give them, without running the layouts: the form is
    // never shown, and measuring every control for them would cost each letter more than the rest
    // of its form. Shown, the form runs its layouts, which come to the same places.
    GroupBox1->setGeometry(0, 0, width(), GroupBox1->minimumHeight());
    GroupBox3->setGeometry(0, GroupBox1->height(), width(), GroupBox3->minimumHeight());
    mensagem->setGeometry(GroupBox3->contentsRect());

    // The mail component as the form resource stores it, whatever the component's own defaults.
    ACBrMail1.Host = QStringLiteral("127.0.0.1");
    ACBrMail1.Port = QStringLiteral("25");
    ACBrMail1.Username.clear();
    ACBrMail1.Password.clear();
    ACBrMail1.SetSSL = false;
    ACBrMail1.SetTLS = false;
    ACBrMail1.ReadingConfirmation = false;
    ACBrMail1.Attempts = 1;
    ACBrMail1.DefaultCharset = platform::MailCharset::UTF_8;
    ACBrMail1.IDECharset = platform::MailCharset::CP1252;
}

// ---- the page -----------------------------------------------------------------------------------

void Tform_email::FormCreate()
{
    LinhasCabecalho = 0;
    Linha_Posicionada = 1;
    NumeroColunas = 0;
    NumeroLinhas = 0;
    Matriz.assign(1, std::vector<std::uint8_t>(1, 0));
    Matriz_Estilos.assign(1, std::vector<TFontStyles>(1));

    ACBrMail1.SetTLS = true;
    ACBrMail1.SetSSL = true;
    ACBrMail1.ReadingConfirmation = true;
}

void Tform_email::TextOut(std::int32_t Linha, std::int32_t Coluna, const QString& Texto, TFontStyles Estilo)
{
    // The page has no row below 0; no caller names one.
    if (Linha < 0)
        return;
    const std::int64_t firstColumn = Coluna;
    const std::int64_t lastColumn = std::min<std::int64_t>(firstColumn + Texto.size() - 1, MaxColumn);
    const std::int32_t columns
        = std::max(NumeroColunas, static_cast<std::int32_t>(std::max<std::int64_t>(lastColumn, 0)));

    // Grow first, so that running out of memory leaves the counters as they were.
    const auto rows = static_cast<std::size_t>(Linha) + 1;
    growBoth(Matriz, Matriz_Estilos, rows);
    const auto width = static_cast<std::size_t>(columns) + 1;
    for (std::size_t row = 0; row < rows; ++row)
        growBoth(Matriz[row], Matriz_Estilos[row], width);
    NumeroColunas = columns;
    NumeroLinhas = std::max(NumeroLinhas, Linha);

    auto& cells = Matriz[rows - 1];
    auto& styles = Matriz_Estilos[rows - 1];
    for (qsizetype k = 0; k < Texto.size(); ++k) {
        const std::int64_t column = firstColumn + k;
        // Cell 0 is never written.
        if (column < 1)
            continue;
        if (column > MaxColumn)
            break;
        const auto index = static_cast<std::size_t>(column);
        cells[index] = platform::cp1252::fromChar(Texto.at(k)).value_or(std::uint8_t {'?'});
        styles[index] = Estilo;
    }
}

void Tform_email::ColocaNoRichEdit(std::int32_t primeiraLinha)
{
    const auto first = static_cast<std::size_t>(std::max<std::int32_t>(primeiraLinha, 0));
    const std::size_t last = std::min<std::size_t>(LastRenderedRow, Matriz.size() - 1);
    for (std::size_t row = first; row <= last && row < Matriz.size(); ++row) {
        const auto& cells = Matriz[row];
        const auto& styles = Matriz_Estilos[row];
        // A row narrower than the page gives a shorter line.
        const std::size_t columns = std::min<std::size_t>(
            static_cast<std::size_t>(NumeroColunas), cells.empty() ? 0 : cells.size() - 1);
        QString line;
        line.reserve(static_cast<qsizetype>(columns));
        for (std::size_t column = 1; column <= columns; ++column) {
            const QChar character = platform::cp1252::toChar(cells[column]);
            line.append(character.isNull() ? QLatin1Char(' ') : character);
        }
        const int lineIndex = mensagem->Lines.Count();
        mensagem->Lines.Add(line);

        // The cell at index i of line sits at position start + i less one for each CR LF pair
        // before it, which the rich edit keeps as a single break; the cells of a break put no
        // character into the text and keep no style.
        const int start = mensagem->positionOfLine(lineIndex);
        int collapsed = 0;
        for (qsizetype i = 0; i < line.size(); ++i) {
            if (platform::RichEdit::isLineBreak(line.at(i))) {
                if (line.at(i) == QLatin1Char('\r') && i + 1 < line.size()
                    && line.at(i + 1) == QLatin1Char('\n')) {
                    ++i;
                    ++collapsed;
                }
                continue;
            }
            const TFontStyles style = styles[static_cast<std::size_t>(i) + 1];
            if (style.empty())
                continue;
            mensagem->setSelStart(start + static_cast<int>(i) - collapsed);
            mensagem->setSelLength(1);
            mensagem->SelAttributes.setStyle(style);
        }
    }
    Ultima_LinhaMemo = static_cast<std::int32_t>(
        std::max<std::int64_t>(std::int64_t {primeiraLinha} - 1, LastRenderedRow));

    if (mensagem->Lines.Count() > 0)
        mensagem->Lines.replace(0, mensagem->Lines.at(0));
    else
        mensagem->setSelStart(0);
}

// ---- the form's life ----------------------------------------------------------------------------

void Tform_email::Release()
{
    deleteLater();
}

void Tform_email::FormShow()
{
    enviar();
}

void Tform_email::FormClose()
{
    Release();
}

void Tform_email::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // In the centre of the screen.
    if (const QScreen* screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
    platform::Application::guarded([this] { FormShow(); });
}

void Tform_email::closeEvent(QCloseEvent* event)
{
    platform::Application::guarded([this] { FormClose(); });
    event->accept();
}

// ---- sending ------------------------------------------------------------------------------------

namespace {

// The recipient field as enviar hands it over: a field without ";" goes whole, for the component to
// trim and split at "," or "|"; a field with ";" goes segment by segment, each trimmed of blanks and
// control characters, the empty ones skipped.
QStringList recipientsOf(const QString& field)
{
    if (!field.contains(QLatin1Char(';')))
        return {field};
    QStringList segments;
    for (const QString& segment : field.split(QLatin1Char(';'))) {
        const QString address = platform::MailAddress::trimmed(segment);
        if (!address.isEmpty())
            segments << address;
    }
    return segments;
}

// The error file of enviarSemMensagemErro, named after the day, in the current folder: rewritten with
// each failure, in the ERP platform's code page.
void writeErrorFile(const QString& para, const QString& error)
{
    const QDate today = platform::currentDate();
    const QString name = QStringLiteral("ERRO_ENVIO_EMAIL_%1-%2-%3.TXT")
                             .arg(QString::number(today.day()), QString::number(today.month()),
                                 QString::number(today.year()));
    QFile file(name);
    const QByteArray line = platform::cp1252::encode(QStringLiteral("Erro no envio do email para ") + para
        + QStringLiteral(" Erro: ") + error + QStringLiteral("\r\n"));
    const bool written = file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && file.write(line) == line.size() && file.flush();
    file.close();
    if (!written)
        throw platform::InOutError(
            QStringLiteral("Unable to write to %1").arg(QDir::current().absoluteFilePath(name)));
}

} // namespace

void Tform_email::assemble(Recipients recipients)
{
    ColocaNoRichEdit(Linha_Posicionada);
    ACBrMail1.From = ACBrMail1.Username;
    ACBrMail1.FromName = NOMEEMPRESA;
    ACBrMail1.clearAddresses();
    addRecipients(ACBrMail1, EdtPara->text(), recipients);
    ACBrMail1.Subject = EdtAssunto->text();
    ACBrMail1.AltBody = mensagem->Lines.toStringList();
}

void Tform_email::addRecipients(platform::SmtpMail& mail, const QString& para, Recipients recipients)
{
    const bool split = recipients != Recipients::FieldWhole;
    for (const QString& address : split ? recipientsOf(para) : QStringList {para})
        mail.AddAddress(address, QString());
    // A field without an address (blank, or only separators) would send the letter to the copy alone
    // and count it as delivered: the customer would never get it.
    const QStringList& to = mail.toList();
    if (std::all_of(to.cbegin(), to.cend(), [](const QString& entry) { return entry.isEmpty(); }))
        throw platform::InvalidAddressError(
            platform::bilingual("uEMail", "The recipient field holds no address"));
    if (recipients == Recipients::FieldSplitWithCopyToSender)
        mail.AddAddress(mail.Username, QStringLiteral("COPIA DE EMAIL"));
}

void Tform_email::checarEnderecos(const QString& para, const QString& remetente)
{
    platform::SmtpMail mail;
    mail.Username = remetente;
    addRecipients(mail, para, Recipients::FieldSplitWithCopyToSender);
    // As composeMessage() checks the sender, without composing a message.
    if (platform::MailAddress(platform::MailAddress::trimmed(remetente)).isEmpty())
        throw platform::InvalidAddressError(
            platform::bilingual("MailAddress", "Invalid e-mail address \"\": the sender's address is empty"));
}

bool Tform_email::enviar()
{
    erroEnvio.clear();
    falhaEnvio.reset();
    assemble(Recipients::FieldSplitWithCopyToSender);
    // Only the dialogue is guarded: an address that cannot be sent safely (InvalidAddressError, raised
    // before any byte is sent) reaches the caller.
    try {
        ACBrMail1.Send(false);
    } catch (const platform::SmtpError& error) {
        // What to do about a refusal whose meaning is known follows the server's words.
        const auto withAdvice = [](QString text, const QString& advice) {
            if (!advice.isEmpty())
                text += (text.endsWith(QLatin1String("\r\n")) ? QString() : QStringLiteral("\r\n")) + advice;
            return text;
        };
        erroEnvio = withAdvice(error.message(), error.adviceText());
        falhaEnvio = error;
        if (OnSendError)
            OnSendError(erroEnvio);
        // The box in Portuguese; erroEnvio, for the log, in the reader's language.
        if (!error.interrupted())
            platform::showMessage(QStringLiteral("Erro ao enviar email.Erro:")
                + withAdvice(error.messageInPortuguese(), error.adviceInPortuguese()));
        return false;
    }
    // A QUIT left unanswered after the server took the message (ACBrMail1.lastWarning()) is no
    // failure: the letter was delivered, and reporting it would have it sent again.
    platform::Application::processMessages();
    return true;
}

QByteArray Tform_email::previa()
{
    assemble(Recipients::FieldSplitWithCopyToSender);
    return ACBrMail1.composeMessage();
}

void Tform_email::enviarTeste()
{
    assemble(Recipients::FieldSplit);
    ACBrMail1.Send(false);
    platform::Application::processMessages();
}

bool Tform_email::enviarSemMensagemErro()
{
    assemble(Recipients::FieldWhole);
    try {
        ACBrMail1.Send(false);
    } catch (const platform::SmtpError& error) {
        writeErrorFile(EdtPara->text(), error.message());
        return false;
    }
    platform::Application::processMessages();
    return true;
}
