#include "run/ErpDatabase.h"

#include "core/Exception.h"
#include "core/Translation.h"
#include "db/DbError.h"
#include "text/CodePage1252.h"
#include "text/RegionalFormats.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QStringList>
#include <QTimeZone>

#include <algorithm>
#include <cstdlib>
#include <limits>

using platform::DbFieldType;

namespace {
// The selection is shown line by line in the run's error message, trailing empty lines included.
QStringList selectionSql()
{
    return {
        QStringLiteral("select distinct cliente.codigo,"),
        QStringLiteral("cliente.razao,"),
        QStringLiteral("cliente.email,"),
        QStringLiteral("produto.nome as nomeproduto,"),
        QStringLiteral("(select ordem_servico.data_encerrado from ordem_servico"),
        QStringLiteral("        where ordem_servico.cliente = o.cliente"),
        QStringLiteral("        and ordem_servico.status = 'F'"),
        QStringLiteral("        and ordem_servico.comunicadorevisao = 'N'"),
        QStringLiteral("        order by ordem_servico.data_encerrado desc limit 1) as encerrado"),
        QStringLiteral("from ordem_servico o"),
        QStringLiteral("left outer join cliente on cliente.codigo = o.cliente"),
        QStringLiteral("left outer join produto on produto.codigo = o.produto"),
        QStringLiteral("where o.comunicadorevisao = 'N'"),
        QStringLiteral("and o.status = 'F'"),
        QStringLiteral("and cliente.ativo = 'S'"),
        QStringLiteral("and cliente.email <> \"\""),
        QStringLiteral("and not exists( select ordem_servico.cliente from ordem_servico"),
        QStringLiteral("where ordem_servico.comunicadorevisao = 'N'"),
        QStringLiteral("and DATEDIFF(CURRENT_DATE, ordem_servico.data_encerrado) <= 330"),
        QStringLiteral("and ordem_servico.status = 'F'"),
        QStringLiteral("and ordem_servico.cliente = o.cliente"),
        QStringLiteral("order by ordem_servico.data_encerrado desc limit 1)"),
        QStringLiteral("order by cliente.razao"),
        QString(),
        QString(),
    };
}

QStringList parametersSql()
{
    return {
        QStringLiteral("select razao, fantasia, boleto"),
        QStringLiteral("from parametros"),
    };
}

QStringList userSql()
{
    return {
        QStringLiteral("select usuario.login, cliente.email"),
        QStringLiteral("from usuario"),
        QStringLiteral("join cliente on cliente.usuario = usuario.codigo"),
        QStringLiteral("where usuario.codigo = :usuario"),
        QStringLiteral("and cliente.opcao = 'FUNCIONARIO'"),
        QStringLiteral("and cliente.ativo = 'S'"),
    };
}

// A whole number in decimal: an optional sign and digits, within 32 bits. Leading blanks are allowed,
// as the ERP's platform allowed them; anything after the digits is not.
std::int32_t toInteger(const QString& text)
{
    qsizetype i = 0;
    while (i < text.size() && text.at(i) == QLatin1Char(' '))
        ++i;
    const QStringView number = QStringView(text).sliced(i);
    bool ok = !number.isEmpty();
    for (qsizetype j = 0; ok && j < number.size(); ++j) {
        const QChar c = number.at(j);
        const bool sign = j == 0 && (c == QLatin1Char('+') || c == QLatin1Char('-'));
        ok = sign || (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
    }
    const qlonglong value = ok ? number.toLongLong(&ok) : 0;
    if (!ok || value < std::numeric_limits<std::int32_t>::min()
        || value > std::numeric_limits<std::int32_t>::max())
        throw platform::ConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text));
    return static_cast<std::int32_t>(value);
}

// GET_LOCK names are server-wide; the database's name keeps two ERPs on one server apart, within the
// server's 64-character limit.
const QString runLockName = QStringLiteral("left(concat('remetron.lembretes.', database()), 64)");

// The LIKE pattern (escape character "!") that finds an agenda note as this program wrote it on any
// computer: its closing date, which ends the note, written with whatever date separator that
// computer's regional settings gave; and without regard to blanks at its end, which a CHAR column
// drops. The column's collation compares the rest, as "=" would.
QString padraoDaNota(QString nota, QChar separador)
{
    while (nota.endsWith(QLatin1Char(' ')))
        nota.chop(1);
    const qsizetype data = std::max<qsizetype>(0, nota.size() - 10);
    QString padrao;
    padrao.reserve(nota.size() + 8);
    for (qsizetype i = 0; i < nota.size(); ++i) {
        const QChar c = nota.at(i);
        if (i >= data && c == separador)
            padrao += QLatin1Char('_');
        else if (c == QLatin1Char('!') || c == QLatin1Char('%') || c == QLatin1Char('_'))
            padrao += QLatin1Char('!') + c;
        else
            padrao += c;
    }
    return padrao + QLatin1Char('%');
}

void requireValid(const QDate& date)
{
    if (!date.isValid())
        throw platform::DbError(platform::bilingual(
            "ErpDatabase", "The closing date of a bookkeeping statement is not a valid date"));
}
} // namespace

ErpDatabase::ErpDatabase(const QLocale& locale)
    : qordem(con, QStringLiteral("qordem"))
    , qparametros(con, QStringLiteral("qparametros"))
    , qusuario(con, QStringLiteral("qusuario"))
    , Qaux(con, QStringLiteral("Qaux"))
    , qordemcodigo(qordem, QStringLiteral("qordemcodigo"), QStringLiteral("codigo"), DbFieldType::Integer, 0,
          {.required = true})
    , qordemrazao(qordem, QStringLiteral("qordemrazao"), QStringLiteral("razao"), DbFieldType::String, 50)
    , qordememail(qordem, QStringLiteral("qordememail"), QStringLiteral("email"), DbFieldType::String, 150)
    , qordemnomeproduto(qordem, QStringLiteral("qordemnomeproduto"), QStringLiteral("nomeproduto"),
          DbFieldType::String, 100)
    , qordemencerrado(qordem, QStringLiteral("qordemencerrado"), QStringLiteral("encerrado"),
          DbFieldType::Date, 0, {.readOnly = true})
    , qparametrosrazao(qparametros, QStringLiteral("qparametrosrazao"), QStringLiteral("razao"),
          DbFieldType::String, 50, {.required = true})
    , qparametrosfantasia(qparametros, QStringLiteral("qparametrosfantasia"), QStringLiteral("fantasia"),
          DbFieldType::String, 50)
    , qparametrosboleto(
          qparametros, QStringLiteral("qparametrosboleto"), QStringLiteral("boleto"), DbFieldType::Integer)
    , qusuariologin(
          qusuario, QStringLiteral("qusuariologin"), QStringLiteral("login"), DbFieldType::String, 30)
    , qusuarioemail(
          qusuario, QStringLiteral("qusuarioemail"), QStringLiteral("email"), DbFieldType::String, 150)
    , m_runLock(con, QStringLiteral("runLock"))
    , m_runLockTaken(m_runLock, QStringLiteral("runLockTaken"), QStringLiteral("taken"), DbFieldType::String)
    , m_estado(con, QStringLiteral("estado"))
    , m_estadoValor(m_estado, QStringLiteral("estadoValor"), QStringLiteral("Value"), DbFieldType::String)
    , m_consulta(con, QStringLiteral("consulta"))
    , m_consultaValor(
          m_consulta, QStringLiteral("consultaValor"), QStringLiteral("valor"), DbFieldType::String)
    , m_entregas(con, QStringLiteral("entregas"))
    , m_entregaId(m_entregas, QStringLiteral("entregaId"), QStringLiteral("message_id"), DbFieldType::String)
    , m_entregaCliente(
          m_entregas, QStringLiteral("entregaCliente"), QStringLiteral("cliente"), DbFieldType::Integer)
    , m_entregaProduto(
          m_entregas, QStringLiteral("entregaProduto"), QStringLiteral("produto"), DbFieldType::String)
    , m_entregaEncerrado(
          m_entregas, QStringLiteral("entregaEncerrado"), QStringLiteral("encerrado"), DbFieldType::Date)
    , m_entregaPara(m_entregas, QStringLiteral("entregaPara"), QStringLiteral("para"), DbFieldType::String)
    , m_entregaUsuario(
          m_entregas, QStringLiteral("entregaUsuario"), QStringLiteral("usuario"), DbFieldType::Integer)
    , m_entregaHistorico(
          m_entregas, QStringLiteral("entregaHistorico"), QStringLiteral("historico"), DbFieldType::Integer)
    , m_entregaEmpresa(
          m_entregas, QStringLiteral("entregaEmpresa"), QStringLiteral("empresa"), DbFieldType::Integer)
    , m_entregaMomento(
          m_entregas, QStringLiteral("entregaMomento"), QStringLiteral("momento"), DbFieldType::String)
    , m_agenda(con, QStringLiteral("agendaDesde"))
    , m_agendaCliente(
          m_agenda, QStringLiteral("agendaCliente"), QStringLiteral("cliente"), DbFieldType::Integer)
    , m_agendaMomento(
          m_agenda, QStringLiteral("agendaMomento"), QStringLiteral("momento"), DbFieldType::String)
    , m_agendaAgora(m_agenda, QStringLiteral("agendaAgora"), QStringLiteral("agora"), DbFieldType::String)
    , m_locale(locale)
{
    qordem.setSql(selectionSql());
    qparametros.setSql(parametersSql());
    qusuario.setSql(userSql());
    // Its statements carry escaped text, in which a ':' is text and no parameter.
    Qaux.setParamCheck(false);
}

void ErpDatabase::ConectarBanco(const QString& host, const QString& banco, const QString& porta,
    const QString& user, const QString& password)
{
    con.Disconnect();
    con.setHostName(host);
    con.setDatabase(banco);
    con.setPort(toInteger(porta));
    con.setUser(user);
    con.setPassword(password);
    con.Connect();
}

void ErpDatabase::AbrirConsultas(std::int32_t usuario)
{
    qparametros.Open();
    qusuario.Close();
    qusuario.setParameter(QStringLiteral("usuario"), usuario);
    qusuario.Open();
    qordem.Close();
    qordem.Open();
    qordem.First();
}

void ErpDatabase::InserirAgenda(std::int32_t codigo, const QString& nomeproduto, const QDate& encerrado,
    std::int32_t usuario, std::int32_t historico, std::int32_t empresa)
{
    requireValid(encerrado);
    inserirAgenda(codigo, notaAgenda(nomeproduto, encerrado), usuario, historico, empresa,
        QStringLiteral("current_date"), QStringLiteral("current_time"));
}

bool ErpDatabase::RegistrarEntregue(std::int32_t codigo, const QString& nomeproduto, const QDate& encerrado,
    std::int32_t usuario, std::int32_t historico, std::int32_t empresa, const QDateTime& entregue)
{
    requireValid(encerrado);
    if (!entregue.isValid())
        throw platform::DbError(
            platform::bilingual("ErpDatabase", "The moment of a letter's delivery is not known"));
    const QString nota = notaAgenda(nomeproduto, encerrado);
    // The server's own time zone turns the moment into its date and time, as current_date and
    // current_time would have at delivery.
    const QString momento = QStringLiteral("from_unixtime(%1)").arg(entregue.toSecsSinceEpoch());
    // A statement the client gave up on (a lost connection, a time limit) may have run all the same.
    // The row is known by what identifies the reminder (customer, and product and closing date as the
    // note carries them) in a row dated after that closing date, never by a day around the moment of
    // delivery: the row's date is the server's, the moment the program's, and their clocks may differ.
    const bool registrada
        = valor(QStringLiteral("select cast(exists(select 1 from agenda where cliente = %1 "
                               "and observacao like %2 escape '!' and data > \"%3\") as char) as valor")
                  .arg(QString::number(codigo),
                      con.quoted(
                          padraoDaNota(nota, platform::regional::dateSeparator(m_locale)), QLatin1Char('"')),
                      platform::regional::formatDate(QStringLiteral("yyyy-mm-dd"), encerrado, m_locale)))
        == QLatin1String("1");
    if (!registrada)
        inserirAgenda(codigo, nota, usuario, historico, empresa, QStringLiteral("date(%1)").arg(momento),
            QStringLiteral("time(%1)").arg(momento));
    MarcarOrdensComunicadas(codigo, encerrado);
    return !registrada;
}

QString ErpDatabase::notaAgenda(const QString& nomeproduto, const QDate& encerrado)
{
    const QString nota = QStringLiteral("Equipamento: ") + nomeproduto
        + QStringLiteral(" data ultima revisão: ")
        + platform::regional::formatDate(QStringLiteral("dd/mm/yyyy"), encerrado, m_locale)
        + QLatin1Char(' ');
    if (m_notaCharset.isEmpty() || m_notaCaracteres <= 0)
        return nota;
    qint64 caracteres = 0;
    bool cabe = true;
    for (const QChar c : nota) {
        if (c.isLowSurrogate())
            continue;
        ++caracteres;
        // Whether the column's character set holds it, for the sets this is known of without asking.
        if (c.unicode() < 0x80 || m_notaCharset == QLatin1String("utf8mb4"))
            continue;
        if (m_notaCharset == QLatin1String("latin1"))
            cabe = cabe && platform::cp1252::fromChar(c).has_value();
        else if (m_notaCharset == QLatin1String("utf8mb3") || m_notaCharset == QLatin1String("utf8"))
            cabe = cabe && !c.isSurrogate();
        else
            cabe = false;
    }
    const qint64 octetos = m_notaCharset.startsWith(QLatin1String("utf8")) ? nota.toUtf8().size()
        : m_notaCharset == QLatin1String("latin1")                         ? caracteres
                                                                           : -1;
    if (cabe && caracteres <= m_notaCaracteres && octetos >= 0
        && (m_notaOctetos <= 0 || octetos <= m_notaOctetos))
        return nota;
    // The server converts to the column's character set ("?" for what it lacks) and counts as the
    // column does; the cut is on characters, then on bytes for a column measured in bytes.
    qint64 limite = m_notaCaracteres;
    for (;;) {
        const QString convertida
            = QStringLiteral("convert(left(%1, %2) using %3)")
                  .arg(con.quoted(nota, QLatin1Char('"')), QString::number(limite), m_notaCharset);
        const QString resposta
            = valor(QStringLiteral("select concat(octet_length(%1), ':', convert(%1 using utf8mb4)) as valor")
                    .arg(convertida));
        const qsizetype separador = resposta.indexOf(QLatin1Char(':'));
        const qint64 octetosConvertidos = resposta.left(separador).toLongLong();
        if (m_notaOctetos <= 0 || octetosConvertidos <= m_notaOctetos || limite <= 0)
            return resposta.mid(separador + 1);
        limite -= std::max<qint64>(1, (octetosConvertidos - m_notaOctetos) / 4);
    }
}

void ErpDatabase::lerColunaObservacao()
{
    m_notaCaracteres = 0;
    m_notaOctetos = 0;
    m_notaCharset.clear();
    const QString definicao = valor(QStringLiteral(
        "select coalesce((select concat_ws(':', character_maximum_length, character_octet_length, "
        "character_set_name) from information_schema.columns where table_schema = database() and "
        "table_name = 'agenda' and column_name = 'observacao'), '') as valor"));
    const QStringList partes = definicao.split(QLatin1Char(':'));
    if (partes.size() != 3)
        return;
    m_notaCaracteres = partes.at(0).toLongLong();
    m_notaOctetos = partes.at(1).toLongLong();
    // A name the server gave, spliced back into its own SQL: letters, digits and "_" only.
    static const QRegularExpression nome(QStringLiteral("^[A-Za-z0-9_]+$"));
    if (nome.match(partes.at(2)).hasMatch())
        m_notaCharset = partes.at(2);
}

bool ErpDatabase::conexaoViva()
{
    return con.Ping();
}

bool ErpDatabase::respondeuHaPouco() const
{
    return con.answeredWithin(std::chrono::seconds(1));
}

void ErpDatabase::reconectar()
{
    con.Disconnect();
    con.Connect();
}

void ErpDatabase::inserirAgenda(std::int32_t codigo, const QString& nota, std::int32_t usuario,
    std::int32_t historico, std::int32_t empresa, const QString& dia, const QString& hora)
{
    // The note goes in escaped by the connection (its character set and the server's escaping mode), never
    // spliced raw: a quote or a backslash in a product name cannot end or rewrite the statement.
    execute(QStringLiteral(
                "insert into agenda(data, cliente, data_agenda, hora_agenda, usuario, ativo, observacao, "
                "historico, empresa)values(")
        + dia + QStringLiteral(", ") + QString::number(codigo) + QLatin1Char(',') + dia + QStringLiteral(", ")
        + hora + QLatin1Char(',') + QString::number(usuario) + QStringLiteral(",\"S\", ")
        + con.quoted(nota, QLatin1Char('"')) + QLatin1Char(',') + QString::number(historico)
        + QLatin1Char(',') + QString::number(empresa) + QLatin1Char(')'));
}

QString ErpDatabase::valor(const QString& sql)
{
    m_consulta.Close();
    m_consulta.setParamCheck(false);
    m_consulta.setSql({sql});
    m_consulta.Open();
    const QString resultado = m_consultaValor.asString();
    m_consulta.Close();
    return resultado;
}

void ErpDatabase::MarcarOrdensComunicadas(std::int32_t codigo, const QDate& encerrado)
{
    requireValid(encerrado);
    execute(QStringLiteral("update ordem_servico set comunicadorevisao = \"S\"  where cliente = ")
        + QString::number(codigo) + QStringLiteral(" and ordem_servico.data_encerrado <= \"")
        + platform::regional::formatDate(QStringLiteral("yyyy-mm-dd"), encerrado, m_locale)
        + QLatin1Char('"'));
}

ErpDatabase::Servidor ErpDatabase::identidadeServidor()
{
    const QString resposta = valor(QStringLiteral("select concat(@@hostname, ':', @@port) as valor"));
    const qsizetype separador = resposta.lastIndexOf(QLatin1Char(':'));
    bool ok = false;
    const int port = resposta.mid(separador + 1).toInt(&ok);
    if (separador <= 0 || !ok)
        throw platform::DbError(
            platform::bilingual("ErpDatabase", "The database server did not tell its name and port"));
    return {resposta.left(separador), port};
}

std::optional<QString> ErpDatabase::identidadeErp(QString* porque)
{
    try {
        return lerIdentidadeErp();
    } catch (const platform::DbError& error) {
        // No such table, no grant on it, not the table the program makes, or no usable row in it.
        static const QList<unsigned int> semTabela {1044, 1142, 1146, 1054, 0};
        if (!semTabela.contains(error.code()))
            throw;
        if (porque != nullptr)
            *porque = error.message();
        return std::nullopt;
    }
}

namespace {

// It names a file: letters, digits and "-" only.
bool identidadeUsavel(const QString& identidade)
{
    static const QRegularExpression nome(QStringLiteral("^[A-Za-z0-9-]{8,36}$"));
    return nome.match(identidade).hasMatch();
}

} // namespace

std::optional<QString> ErpDatabase::identidadeErpExistente()
{
    try {
        const QString identidade
            = valor(QStringLiteral("select erp_id as valor from remetron_erp_identity where id = 1"));
        if (identidadeUsavel(identidade))
            return identidade;
    } catch (const platform::DbError& error) {
        static const QList<unsigned int> semTabela {1044, 1142, 1146, 1054};
        if (!semTabela.contains(error.code()))
            throw;
    }
    return std::nullopt;
}

QString ErpDatabase::lerIdentidadeErp()
{
    const QString existe
        = valor(QStringLiteral("select cast(count(*) as char) as valor from information_schema.tables where "
                               "table_schema = database() and table_name = 'remetron_erp_identity'"));
    if (existe != QLatin1String("1"))
        execute(
            QStringLiteral("create table if not exists remetron_erp_identity (id tinyint not null primary "
                           "key, erp_id char(36) character set ascii not null, created_at bigint not null) "
                           "character set utf8mb4"));
    const auto ler = [this] {
        return valor(QStringLiteral("select erp_id as valor from remetron_erp_identity where id = 1"));
    };
    QString identidade = ler();
    if (identidade.isEmpty()) {
        // One row, whichever computer comes first: the key makes a second insert do nothing.
        execute(QStringLiteral("insert ignore into remetron_erp_identity(id, erp_id, created_at) "
                               "values(1, uuid(), unix_timestamp())"));
        identidade = ler();
    }
    if (!identidadeUsavel(identidade))
        throw platform::DbError(
            platform::bilingual("ErpDatabase", "The table remetron_erp_identity holds no usable identity"));
    return identidade;
}

bool ErpDatabase::cartaDesteErp(std::int32_t codigo, const QString& nomeproduto, const QDate& encerrado)
{
    requireValid(encerrado);
    return valor(QStringLiteral(
               "select cast(exists(select 1 from ordem_servico where cliente = %1 and status = "
               "'F' and data_encerrado = \"%2\") and exists(select 1 from ordem_servico "
               "join produto on produto.codigo = ordem_servico.produto where "
               "ordem_servico.cliente = %1 and produto.nome = %3) as char) as valor")
                   .arg(QString::number(codigo), encerrado.toString(Qt::ISODate),
                       con.quoted(nomeproduto, QLatin1Char('"'))))
        == QLatin1String("1");
}

bool ErpDatabase::prepararEntregas()
{
    const QString existe
        = valor(QStringLiteral("select cast(count(*) as char) as valor from information_schema.tables where "
                               "table_schema = database() and table_name = 'remetron_delivered_letters'"));
    if (existe != QLatin1String("1"))
        execute(QStringLiteral(
            "create table if not exists remetron_delivered_letters ("
            "message_id varchar(250) character set ascii not null primary key, cliente int not null, "
            "produto text character set utf8mb4 not null, encerrado date not null, "
            "para text character set utf8mb4 not null, usuario int not null, historico int not null, "
            "empresa int not null, delivered_at bigint not null) character set utf8mb4"));
    return true;
}

QList<ErpDatabase::Entrega> ErpDatabase::entregasPendentes()
{
    m_entregas.Close();
    m_entregas.setParamCheck(false);
    m_entregas.setSql({QStringLiteral("select message_id, cliente, produto, encerrado, para, usuario, "
                                      "historico, empresa, cast(delivered_at as char) as momento "
                                      "from remetron_delivered_letters order by delivered_at, message_id")});
    m_entregas.Open();
    QList<Entrega> entregas;
    for (m_entregas.First(); !m_entregas.Eof(); m_entregas.Next()) {
        entregas.append(Entrega {m_entregaId.asString().toLatin1(), m_entregaCliente.asInteger(),
            m_entregaProduto.asString(), m_entregaEncerrado.asDate(), m_entregaPara.asString(),
            m_entregaUsuario.asInteger(), m_entregaHistorico.asInteger(), m_entregaEmpresa.asInteger(),
            QDateTime::fromSecsSinceEpoch(m_entregaMomento.asString().toLongLong(), QTimeZone::utc())});
    }
    m_entregas.Close();
    return entregas;
}

void ErpDatabase::anotarEntrega(const Entrega& entrega)
{
    requireValid(entrega.encerrado);
    execute(QStringLiteral("insert ignore into remetron_delivered_letters(message_id, cliente, produto, "
                           "encerrado, para, usuario, historico, empresa, delivered_at) values(%1, %2, %3, "
                           "\"%4\", %5, %6, %7, %8, %9)")
            .arg(con.quoted(QString::fromLatin1(entrega.messageId)), QString::number(entrega.codigo),
                con.quoted(entrega.produto), entrega.encerrado.toString(Qt::ISODate),
                con.quoted(entrega.para), QString::number(entrega.usuario),
                QString::number(entrega.historico), QString::number(entrega.empresa),
                QString::number(entrega.entregue.toSecsSinceEpoch())));
}

void ErpDatabase::esquecerEntregas(const QList<QByteArray>& messageIds)
{
    // In statements of a few hundred: a run's letters are forgotten in a few round trips.
    constexpr qsizetype porVez = 500;
    for (qsizetype inicio = 0; inicio < messageIds.size(); inicio += porVez) {
        QStringList ids;
        for (const QByteArray& id : messageIds.mid(inicio, porVez))
            ids.append(con.quoted(QString::fromLatin1(id)));
        execute(QStringLiteral("delete from remetron_delivered_letters where message_id in (%1)")
                .arg(ids.join(QLatin1Char(','))));
    }
}

QList<ErpDatabase::CartaNaAgenda> ErpDatabase::cartasNaAgendaDoDia(
    const QDateTime& agora, std::int32_t usuario, std::int32_t empresa)
{
    // The rows carry the server's clock: the day is the server's, and each moment is moved by how
    // far this program's clock is from it. The date alone first, which an index on it can serve.
    m_agenda.Close();
    m_agenda.setParamCheck(false);
    m_agenda.setSql({QStringLiteral(
        "select cliente, cast(unix_timestamp(timestamp(data, hora_agenda)) as char) as momento, "
        "cast(unix_timestamp() as char) as agora from agenda where usuario = %1 and empresa = %2 and "
        "cliente is not null and observacao like 'Equipamento: %' and data >= date(now() - interval 1 day) "
        "and timestamp(data, hora_agenda) > now() - interval 1 day")
            .arg(QString::number(usuario), QString::number(empresa))});
    m_agenda.Open();
    QList<CartaNaAgenda> cartas;
    for (m_agenda.First(); !m_agenda.Eof(); m_agenda.Next()) {
        const qint64 atraso = agora.toSecsSinceEpoch() - m_agendaAgora.asString().toLongLong();
        cartas.append({m_agendaCliente.asInteger(),
            QDateTime::fromSecsSinceEpoch(
                m_agendaMomento.asString().toLongLong() + atraso, QTimeZone::utc())});
    }
    m_agenda.Close();
    return cartas;
}

bool ErpDatabase::tryLockRun(std::chrono::seconds wait)
{
    m_runLock.Close();
    // As text: GET_LOCK gives 1, 0 when another connection holds the lock, or NULL on an error.
    m_runLock.setSql({QStringLiteral("select cast(get_lock(%1, %2) as char) as taken")
            .arg(runLockName, QString::number(wait.count()))});
    m_runLock.Open();
    if (m_runLockTaken.isNull())
        throw platform::DbError(
            platform::bilingual("ErpDatabase", "The server could not take the run's lock"));
    const bool taken = m_runLockTaken.asString() == QLatin1String("1");
    m_runLock.Close();
    if (taken)
        m_bloqueio = {valor(QStringLiteral("select cast(connection_id() as char) as valor")).toLongLong(),
            inicioDoServidor()};
    return taken;
}

qint64 ErpDatabase::inicioDoServidor()
{
    // SHOW needs no grant, on MariaDB and MySQL alike.
    const qint64 agora = valor(QStringLiteral("select cast(unix_timestamp() as char) as valor")).toLongLong();
    m_estado.Close();
    m_estado.setParamCheck(false);
    m_estado.setSql({QStringLiteral("show global status like 'Uptime'")});
    m_estado.Open();
    const qint64 ligado = m_estadoValor.asString().toLongLong();
    m_estado.Close();
    return agora - ligado;
}

ErpDatabase::DonoDoBloqueio ErpDatabase::donoDoBloqueio()
{
    const QString dono
        = valor(QStringLiteral("select cast(is_used_lock(%1) as char) as valor").arg(runLockName));
    if (dono.isEmpty())
        return DonoDoBloqueio::Ninguem;
    if (m_bloqueio.conexao == 0 || dono.toLongLong() != m_bloqueio.conexao)
        return DonoDoBloqueio::Outro;
    // The start is the server's clock less its uptime, both whole seconds read apart: they may differ
    // by a second between two readings of one server, and by far more across a restart.
    return std::abs(inicioDoServidor() - m_bloqueio.inicioServidor) <= 2 ? DonoDoBloqueio::ConexaoPerdida
                                                                         : DonoDoBloqueio::Outro;
}

void ErpDatabase::encerrarConexaoPerdida()
{
    execute(QStringLiteral("kill connection %1").arg(m_bloqueio.conexao));
}

void ErpDatabase::unlockRun() noexcept
{
    try {
        m_runLock.Close();
        m_runLock.setSql({QStringLiteral("do release_lock(%1)").arg(runLockName)});
        m_bloqueio = {};
        m_runLock.ExecSQL();
    } catch (...) {
    }
}

void ErpDatabase::execute(const QString& statement)
{
    Qaux.Close();
    Qaux.setSql({statement});
    Qaux.ExecSQL();
}

const std::vector<ErpDatabase::Privilege>& ErpDatabase::privilegesNeeded()
{
    static const std::vector<Privilege> rows {
        {"SELECT", "ordem_servico", QT_TRANSLATE_NOOP("ErpDatabase", "the selection of the customers due")},
        {"SELECT", "cliente", QT_TRANSLATE_NOOP("ErpDatabase", "the selection of the customers due")},
        {"SELECT", "produto", QT_TRANSLATE_NOOP("ErpDatabase", "the selection of the customers due")},
        {"SELECT", "parametros",
            QT_TRANSLATE_NOOP("ErpDatabase", "the company's name that signs the letters")},
        {"SELECT", "usuario", QT_TRANSLATE_NOOP("ErpDatabase", "the ERP user of the agenda rows")},
        {"INSERT", "agenda", QT_TRANSLATE_NOOP("ErpDatabase", "the follow-up row of a delivered letter")},
        {"SELECT", "agenda",
            QT_TRANSLATE_NOOP("ErpDatabase", "recording later a letter an earlier run delivered")},
        {"UPDATE", "ordem_servico", QT_TRANSLATE_NOOP("ErpDatabase", "marking the orders as communicated")},
        {"SELECT", "remetron_delivered_letters",
            QT_TRANSLATE_NOOP("ErpDatabase", "knowing the letters other computers delivered")},
        {"INSERT", "remetron_delivered_letters",
            QT_TRANSLATE_NOOP("ErpDatabase", "telling other computers of a delivered letter")},
        {"DELETE", "remetron_delivered_letters",
            QT_TRANSLATE_NOOP("ErpDatabase", "forgetting a delivered letter once recorded")},
        {"SELECT", "remetron_erp_identity",
            QT_TRANSLATE_NOOP("ErpDatabase", "the ERP's identity, which names its delivery journal")},
        {"INSERT", "remetron_erp_identity",
            QT_TRANSLATE_NOOP("ErpDatabase", "giving the ERP its identity at the first run")},
    };
    return rows;
}

std::vector<ErpDatabase::Privilege> ErpDatabase::privilegesMissing()
{
    // information_schema names the grantee 'user'@'host', as CURRENT_USER() gives it unquoted; the host
    // part holds no "@".
    const QString grantee = QStringLiteral(
        "concat('''', left(current_user(), length(current_user()) - length(substring_index(current_user(), "
        "'@', -1)) - 1), '''@''', substring_index(current_user(), '@', -1), '''')");
    std::vector<Privilege> missing;
    for (const Privilege& row : privilegesNeeded()) {
        const QString privilege = con.quoted(QString::fromLatin1(row.privilege), QLatin1Char('\''));
        const QString table = con.quoted(QString::fromLatin1(row.table), QLatin1Char('\''));
        const QString held = valor(QStringLiteral(
            "select cast((exists(select 1 from information_schema.user_privileges where grantee = "
            "%1 and privilege_type = %2) or exists(select 1 from "
            "information_schema.schema_privileges where grantee = %1 and privilege_type = %2 "
            "and database() like table_schema) or exists(select 1 from "
            "information_schema.table_privileges where grantee = %1 and privilege_type = %2 "
            "and table_schema = database() and table_name = %3)) as char) as valor")
                .arg(grantee, privilege, table));
        if (held != QLatin1String("1"))
            missing.push_back(row);
    }
    return missing;
}
