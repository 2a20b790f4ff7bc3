<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="pt_BR" sourcelanguage="en">
<context>
    <name>AccessToken</name>
    <message>
        <source>no sign-in yet for %1 with %2: sign in once, as the user that runs the program: %3</source>
        <translation>ainda não foi feito o login de %1 em %2: faça o login uma vez, como o usuário que executa o programa: %3</translation>
    </message>
    <message>
        <source>the stored sign-in is for %1, not for USUARIOEMAIL %2: sign in as %2: %3</source>
        <translation>o login guardado é de %1, não do USUARIOEMAIL %2: faça o login como %2: %3</translation>
    </message>
    <message>
        <source>the token server gave a token for %1, not for USUARIOEMAIL %2: sign in as %2: %3</source>
        <translation>o servidor de tokens deu um token para %1, não para o USUARIOEMAIL %2: faça o login como %2: %3</translation>
    </message>
</context>
<context>
    <name>Check</name>
    <message>
        <source>Settings: %1</source>
        <translation>Configurações: %1</translation>
    </message>
    <message>
        <source>the file cannot be read: %1; a run connects to nothing</source>
        <translation>o arquivo não pode ser lido: %1; uma execução não se conecta a nada</translation>
    </message>
    <message>
        <source>the file is missing: a run uses the built-in defaults</source>
        <translation>o arquivo não existe: uma execução usa os valores padrão embutidos</translation>
    </message>
    <message>
        <source>read</source>
        <translation>lido</translation>
    </message>
    <message>
        <source>%1 is empty: a run does nothing</source>
        <translation>%1 está vazio: uma execução não faz nada</translation>
    </message>
    <message>
        <source>today is a Sunday: a run started today does nothing</source>
        <translation>hoje é domingo: uma execução iniciada hoje não faz nada</translation>
    </message>
    <message>
        <source>Database: %1:%2/%3 as %4</source>
        <translation>Banco de dados: %1:%2/%3 como %4</translation>
    </message>
    <message>
        <source>not tried: HOST or BANCO is empty</source>
        <translation>não testado: HOST ou BANCO está vazio</translation>
    </message>
    <message>
        <source>connected</source>
        <translation>conectado</translation>
    </message>
    <message>
        <source>cannot connect: %1</source>
        <translation>não foi possível conectar: %1</translation>
    </message>
    <message>
        <source>the account lacks the %1 privilege on %2.%3, needed for %4</source>
        <translation>a conta não tem o privilégio %1 em %2.%3, necessário para %4</translation>
    </message>
    <message>
        <source>the account holds every privilege a run needs</source>
        <translation>a conta tem todos os privilégios de que uma execução precisa</translation>
    </message>
    <message>
        <source>cannot read the account&apos;s privileges: %1</source>
        <translation>não foi possível ler os privilégios da conta: %1</translation>
    </message>
    <message>
        <source>cannot read the customers due: %1</source>
        <translation>não foi possível ler os clientes pendentes: %1</translation>
    </message>
    <message>
        <source>%1  %2  &lt;%3&gt;  closed %4  %5</source>
        <translation>%1  %2  &lt;%3&gt;  encerrada em %4  %5</translation>
    </message>
    <message>
        <source>%1 letter(s) due, to %2 customer(s)</source>
        <translation>%1 carta(s) pendente(s), para %2 cliente(s)</translation>
    </message>
    <message>
        <source>%1 more row(s) without a closing date: a run sends them no letter</source>
        <translation>mais %1 linha(s) sem data de encerramento: uma execução não envia carta a elas</translation>
    </message>
    <message>
        <source>OAuth 2.0 sign-in</source>
        <translation>Login OAuth 2.0</translation>
    </message>
    <message>
        <source>OAuth 2.0 sign-in: %1%2, client %3, token endpoint %4</source>
        <translation>Login OAuth 2.0: %1%2, cliente %3, endpoint de token %4</translation>
    </message>
    <message>
        <source> (app-only)</source>
        <translation> (só o aplicativo)</translation>
    </message>
    <message>
        <source>signed in%1 on %2, kept in %3</source>
        <translation>login feito%1 em %2, guardado em %3</translation>
    </message>
    <message>
        <source> as %1</source>
        <translation> como %1</translation>
    </message>
    <message>
        <source>access token obtained for %1; it expires at %2</source>
        <translation>token de acesso obtido para %1; ele expira em %2</translation>
    </message>
    <message>
        <source>implicit TLS</source>
        <translation>TLS implícito</translation>
    </message>
    <message>
        <source>no TLS</source>
        <translation>sem TLS</translation>
    </message>
    <message>
        <source>Mail server: %1:%2, %3, as %4%5</source>
        <translation>Servidor de email: %1:%2, %3, como %4%5</translation>
    </message>
    <message>
        <source> with OAuth 2.0</source>
        <translation> com OAuth 2.0</translation>
    </message>
    <message>
        <source>not tried: there is no access token to log in with</source>
        <translation>não testado: não há token de acesso para fazer o login</translation>
    </message>
    <message>
        <source>USUARIOEMAIL cannot be the sender: %1</source>
        <translation>USUARIOEMAIL não pode ser o remetente: %1</translation>
    </message>
    <message>
        <source>AUTH %1 accepted</source>
        <translation>AUTH %1 aceito</translation>
    </message>
    <message>
        <source>; nothing sent</source>
        <translation>; nada enviado</translation>
    </message>
    <message>
        <source>the server offers no STARTTLS: the session, password and letters go unencrypted</source>
        <translation>o servidor não oferece STARTTLS: a sessão, a senha e as cartas vão sem criptografia</translation>
    </message>
    <message>
        <source>the session, password and letters go unencrypted</source>
        <translation>a sessão, a senha e as cartas vão sem criptografia</translation>
    </message>
    <message>
        <source>the server offers no AUTH here: the letters would go without logging in, and a server that needs a log-in refuses them</source>
        <translation>o servidor não oferece AUTH aqui: as cartas iriam sem login, e um servidor que exige login as recusa</translation>
    </message>
    <message>
        <source>QUIT was not answered as it should: %1</source>
        <translation>o QUIT não foi respondido como deveria: %1</translation>
    </message>
    <message>
        <source>Remetron %1: checking the settings; nothing is sent, recorded or saved.</source>
        <translation>Remetron %1: testando as configurações; nada é enviado, registrado ou salvo.</translation>
    </message>
    <message>
        <source>%1 problem(s) found: a run would not do all of its work.</source>
        <translation>%1 problema(s) encontrado(s): uma execução não faria todo o seu trabalho.</translation>
    </message>
    <message>
        <source>All is well, but today is a Sunday: a run started today sends nothing. %1 letter(s) are due now.</source>
        <translation>Está tudo certo, mas hoje é domingo: uma execução iniciada hoje não envia nada. %1 carta(s) pendente(s) agora.</translation>
    </message>
    <message>
        <source>All is well: a run now would send %1 letter(s).</source>
        <translation>Está tudo certo: uma execução agora enviaria %1 carta(s).</translation>
    </message>
</context>
<context>
    <name>CommandLine</name>
    <message>
        <source>Unknown option &apos;%1&apos;.</source>
        <translation>Opção desconhecida: &apos;%1&apos;.</translation>
    </message>
    <message>
        <source>--%1 takes no value</source>
        <translation>--%1 não aceita valor</translation>
    </message>
    <message>
        <source>--send-test needs the ADDRESS to send the test letter to</source>
        <translation>--send-test precisa do ENDEREÇO para o qual enviar a carta de teste</translation>
    </message>
    <message>
        <source>the arguments cannot be read</source>
        <translation>os argumentos não podem ser lidos</translation>
    </message>
    <message>
        <source>unexpected argument &apos;%1&apos;</source>
        <translation>argumento inesperado: &apos;%1&apos;</translation>
    </message>
    <message>
        <source>--%1 goes with --sign-in only</source>
        <translation>--%1 só pode ser usado com --sign-in</translation>
    </message>
    <message>
        <source>--%1 and --%2 go one at a time</source>
        <translation>--%1 e --%2 devem ser usados um de cada vez</translation>
    </message>
    <message>
        <source>Usage: remetron [--check | --preview [FOLDER] | --send-test ADDRESS |
                 --sign-in [--consent] [--app-secret] | --unattended | --help | --version]

Sends the day&apos;s review reminder letters to the ERP&apos;s customers, records them in the ERP and
closes itself. Started without arguments it does just that, with the settings of ERP.INI in
its own folder; it needs a display.

  --unattended   run with nobody at the screen (a systemd timer, cron): no box waits, each
                 box&apos;s text goes to the run log, no display is needed, and a run that cannot
                 start ends the program at once
  --check        try the settings without sending or recording anything: read ERP.INI, connect
                 to the database and list the customers due, log in to the mail server and log
                 out again; exit status 0 when all is well, 1 otherwise; needs no display
  --preview [FOLDER]
                 write each letter a run would send now as a .eml file, one per customer and
                 product, into FOLDER (by default a new folder in ~/.local/state/remetron/),
                 to open in a mail reader; sends and records nothing; exit status 0, or 1 with
                 the reason; needs no display
  --send-test ADDRESS
                 send one letter, the first due customer&apos;s (a sample letter when none is
                 due), to ADDRESS alone: no customer gets it, no copy goes to the sending
                 mailbox, nothing is recorded in the ERP or the delivery journal, and the run
                 log says it was a test; exit status 0, or 1 with the reason; needs no display
  --sign-in      with AUTENTICACAOEMAIL=OAUTH2: sign the mailbox USUARIOEMAIL in to its OAuth 2.0
                 provider, once, as the user that runs the program, and keep the refresh token in
                 the token store; prints an address to open in a browser (and a code); needs no
                 display; exit status 0 when signed in, 1 otherwise
  --consent      with --sign-in: ask the user to consent again (prompt=consent)
  --app-secret   with --sign-in: read the application&apos;s client secret from standard input into
                 the token store (app-only access, or a client that needs its secret)
  -h, --help     show this help and exit
  -V, --version  show the version and exit

Exit status of a run: 0 every due letter delivered and recorded (or none due, or a Sunday,
or another copy running); 3 some letters failed; 4 some delivered letters are not recorded;
5 with --unattended, the run could not start (a setting missing, the database unreachable,
the journal unwritable); 128+N stopped by signal N (SIGTERM, SIGHUP, SIGINT).

Each run is recorded in ~/.local/state/remetron/run.log (under $XDG_STATE_HOME when set) and
on standard error. The language of these lines follows LC_ALL, LC_MESSAGES or LANG (pt: Brazilian
Portuguese, anything else: English). See remetron(1).
</source>
        <translation>Uso: remetron [--check | --preview [PASTA] | --send-test ENDEREÇO |
              --sign-in [--consent] [--app-secret] | --unattended | --help | --version]

Envia as cartas de lembrete de revisão do dia aos clientes do ERP, registra-as no ERP e
se fecha. Iniciado sem argumentos, faz exatamente isso, com as configurações do ERP.INI da
sua própria pasta; precisa de uma tela.

  --unattended   executa sem ninguém diante da tela (um timer do systemd, o cron): nenhuma
                 caixa de mensagem espera, o texto de cada uma vai para o log de execução,
                 não é preciso tela, e uma execução que não consegue começar encerra o
                 programa na hora
  --check        testa as configurações sem enviar nem registrar nada: lê o ERP.INI, conecta
                 ao banco de dados e lista os clientes pendentes, faz login no servidor de
                 email e sai de novo; código de saída 0 quando está tudo certo, 1 caso
                 contrário; não precisa de tela
  --preview [PASTA]
                 grava cada carta que uma execução enviaria agora como um arquivo .eml, um
                 por cliente e produto, na PASTA (por padrão, uma pasta nova em
                 ~/.local/state/remetron/), para abrir num programa de email; não envia nem
                 registra nada; código de saída 0, ou 1 com o motivo; não precisa de tela
  --send-test ENDEREÇO
                 envia uma carta, a do primeiro cliente pendente (uma carta de exemplo quando
                 não há nenhum), somente para ENDEREÇO: nenhum cliente a recebe, nenhuma
                 cópia vai para a caixa postal remetente, nada é registrado no ERP nem no
                 diário de envios, e o log de execução diz que foi um teste; código de saída
                 0, ou 1 com o motivo; não precisa de tela
  --sign-in      com AUTENTICACAOEMAIL=OAUTH2: faz o login da caixa postal USUARIOEMAIL no seu
                 provedor OAuth 2.0, uma vez, como o usuário que executa o programa, e guarda
                 o token de atualização no armazenamento de tokens; mostra um endereço para
                 abrir num navegador (e um código); não precisa de tela; código de saída 0
                 quando o login foi feito, 1 caso contrário
  --consent      com --sign-in: pede ao usuário que dê o consentimento de novo
                 (prompt=consent)
  --app-secret   com --sign-in: lê da entrada padrão o segredo de cliente do aplicativo e o
                 guarda no armazenamento de tokens (acesso só do aplicativo, ou um cliente
                 que precisa do seu segredo)
  -h, --help     mostra esta ajuda e sai
  -V, --version  mostra a versão e sai

Código de saída de uma execução: 0 toda carta pendente entregue e registrada (ou nenhuma
pendente, ou um domingo, ou outra cópia em execução); 3 algumas cartas falharam; 4 algumas
cartas entregues não foram registradas; 5 com --unattended, a execução não pôde começar
(uma configuração faltando, o banco de dados inacessível, o diário de envios sem gravação);
128+N interrompida pelo sinal N (SIGTERM, SIGHUP, SIGINT).

Cada execução fica registrada em ~/.local/state/remetron/run.log (em $XDG_STATE_HOME quando
definido) e na saída de erro padrão. O idioma destas linhas segue LC_ALL, LC_MESSAGES ou
LANG (pt: português do Brasil, qualquer outro: inglês). Veja remetron(1).
</translation>
    </message>
    <message>
        <source>remetron: sign-in failed: %1
</source>
        <translation>remetron: o login falhou: %1
</translation>
    </message>
    <message>
        <source>AUTENTICACAOEMAIL is not OAUTH2 in %1: the mail server is logged in to with SENHAEMAIL, and there is nothing to sign in for</source>
        <translation>AUTENTICACAOEMAIL não é OAUTH2 em %1: o login no servidor de email é feito com a SENHAEMAIL, e não há login OAuth 2.0 a fazer</translation>
    </message>
    <message>
        <source>USUARIOEMAIL is empty in %1</source>
        <translation>USUARIOEMAIL está vazio em %1</translation>
    </message>
    <message>
        <source>Signing %1 in to %2 (client %3).
</source>
        <translation>Fazendo o login de %1 em %2 (cliente %3).
</translation>
    </message>
    <message>
        <source>Signed in for the mailbox %1%2.
</source>
        <translation>Login feito para a caixa postal %1%2.
</translation>
    </message>
    <message>
        <source> (USUARIOEMAIL; the server did not name the mailbox)</source>
        <translation> (USUARIOEMAIL; o servidor não informou a caixa postal)</translation>
    </message>
    <message>
        <source>Kept in %1.
</source>
        <translation>Guardado em %1.
</translation>
    </message>
    <message>
        <source>Try it with: remetron --check
</source>
        <translation>Teste com: remetron --check
</translation>
    </message>
</context>
<context>
    <name>DbConnection</name>
    <message>
        <source>Invalid port number %1: a port lies between 0 and 65535</source>
        <translation>Número de porta inválido %1: uma porta fica entre 0 e 65535</translation>
    </message>
    <message>
        <source>The database client could not allocate a connection</source>
        <translation>O cliente do banco de dados não conseguiu alocar uma conexão</translation>
    </message>
    <message>
        <source>A string literal is quoted with &quot; or &apos;, not %1</source>
        <translation>Um texto literal fica entre &quot; ou &apos;, não entre %1</translation>
    </message>
    <message>
        <source>%1: the database connection is not open</source>
        <translation>%1: a conexão com o banco de dados não está aberta</translation>
    </message>
</context>
<context>
    <name>DbError</name>
    <message>
        <source>access denied</source>
        <translation>acesso negado</translation>
    </message>
    <message>
        <source>database not found</source>
        <translation>banco de dados não encontrado</translation>
    </message>
    <message>
        <source>host not found</source>
        <translation>servidor não encontrado</translation>
    </message>
    <message>
        <source>timed out</source>
        <translation>tempo esgotado</translation>
    </message>
    <message>
        <source>connection refused</source>
        <translation>conexão recusada</translation>
    </message>
    <message>
        <source>no route to the host</source>
        <translation>sem rota até o servidor</translation>
    </message>
    <message>
        <source>cannot connect</source>
        <translation>não foi possível conectar</translation>
    </message>
    <message>
        <source>connection lost</source>
        <translation>conexão perdida</translation>
    </message>
</context>
<context>
    <name>DbField</name>
    <message>
        <source>an integer</source>
        <translation>um número inteiro</translation>
    </message>
    <message>
        <source>a text</source>
        <translation>um texto</translation>
    </message>
    <message>
        <source>a date</source>
        <translation>uma data</translation>
    </message>
    <message>
        <source>%1: cannot read field &apos;%2&apos;: the query is not open</source>
        <translation>%1: não é possível ler o campo &apos;%2&apos;: a consulta não está aberta</translation>
    </message>
    <message>
        <source>%1: field &apos;%2&apos; holds %3, not %4</source>
        <translation>%1: o campo &apos;%2&apos; contém %3, não %4</translation>
    </message>
    <message>
        <source>%1: field &apos;%2&apos; holds &apos;%3&apos;, which is not a 32-bit integer</source>
        <translation>%1: o campo &apos;%2&apos; contém &apos;%3&apos;, que não é um número inteiro de 32 bits</translation>
    </message>
</context>
<context>
    <name>DbQuery</name>
    <message>
        <source>a 32-bit integer</source>
        <translation>um número inteiro de 32 bits</translation>
    </message>
    <message>
        <source>text</source>
        <translation>texto</translation>
    </message>
    <message>
        <source>a date</source>
        <translation>uma data</translation>
    </message>
    <message>
        <source>%1: parameter &apos;%2&apos; has no value</source>
        <translation>%1: o parâmetro &apos;%2&apos; não tem valor</translation>
    </message>
    <message>
        <source>%1: the query has no database connection</source>
        <translation>%1: a consulta não tem conexão com o banco de dados</translation>
    </message>
    <message>
        <source>%1: the statement returned no rows to open</source>
        <translation>%1: o comando não retornou linhas para abrir</translation>
    </message>
    <message>
        <source>%1: field &apos;%2&apos; not found: the result has no column &apos;%3&apos;</source>
        <translation>%1: campo &apos;%2&apos; não encontrado: o resultado não tem a coluna &apos;%3&apos;</translation>
    </message>
    <message>
        <source>%1: type mismatch for field &apos;%2&apos;: column &apos;%3&apos; is %4, expected %5</source>
        <translation>%1: tipo incompatível no campo &apos;%2&apos;: a coluna &apos;%3&apos; é %4, esperado %5</translation>
    </message>
    <message>
        <source>%1: field &apos;%2&apos; is required, but column &apos;%3&apos; holds NULL</source>
        <translation>%1: o campo &apos;%2&apos; é obrigatório, mas a coluna &apos;%3&apos; contém NULL</translation>
    </message>
    <message>
        <source>%1: field &apos;%2&apos; holds &apos;%3&apos;, which is not a valid date</source>
        <translation>%1: o campo &apos;%2&apos; contém &apos;%3&apos;, que não é uma data válida</translation>
    </message>
</context>
<context>
    <name>DeliveryJournal</name>
    <message>
        <source>cannot write %1: %2</source>
        <translation>não é possível gravar %1: %2</translation>
    </message>
    <message>
        <source>cannot make %1 durable: %2</source>
        <translation>não é possível garantir a gravação de %1 no disco: %2</translation>
    </message>
    <message>
        <source>cannot make the folder %1 durable: %2</source>
        <translation>não é possível garantir a gravação da pasta %1 no disco: %2</translation>
    </message>
    <message>
        <source>cannot open %1: it is a symbolic link</source>
        <translation>não é possível abrir %1: é um link simbólico</translation>
    </message>
    <message>
        <source>cannot open %1: %2</source>
        <translation>não é possível abrir %1: %2</translation>
    </message>
    <message>
        <source>cannot use %1: %2</source>
        <translation>não é possível usar %1: %2</translation>
    </message>
    <message>
        <source>it is not a regular file</source>
        <translation>não é um arquivo comum</translation>
    </message>
    <message>
        <source>it belongs to another user (uid %1)</source>
        <translation>pertence a outro usuário (uid %1)</translation>
    </message>
    <message>
        <source>other users can write it</source>
        <translation>outros usuários podem gravá-lo</translation>
    </message>
    <message>
        <source>cannot make it private: %1</source>
        <translation>não é possível torná-lo privado: %1</translation>
    </message>
    <message>
        <source>cannot read %1: %2</source>
        <translation>não é possível ler %1: %2</translation>
    </message>
    <message>
        <source>cannot lock %1: %2</source>
        <translation>não é possível bloquear %1: %2</translation>
    </message>
    <message>
        <source>cannot remove %1: %2</source>
        <translation>não é possível remover %1: %2</translation>
    </message>
    <message>
        <source>cannot replace %1: %2</source>
        <translation>não é possível substituir %1: %2</translation>
    </message>
    <message>
        <source>the journal %1 holds no letter %2</source>
        <translation>o diário %1 não contém a carta %2</translation>
    </message>
    <message>
        <source>the delivery journal is not open</source>
        <translation>o diário de envios não está aberto</translation>
    </message>
</context>
<context>
    <name>DueLetters</name>
    <message>
        <source>the settings file cannot be read: %1</source>
        <translation>o arquivo de configurações não pode ser lido: %1</translation>
    </message>
    <message>
        <source>%1 is empty: a run does nothing</source>
        <translation>%1 está vazio: uma execução não faz nada</translation>
    </message>
    <message>
        <source>the letters due cannot be read: %1</source>
        <translation>não foi possível ler as cartas pendentes: %1</translation>
    </message>
</context>
<context>
    <name>ErpDatabase</name>
    <message>
        <source>The closing date of a bookkeeping statement is not a valid date</source>
        <translation>A data de encerramento de um comando de registro não é uma data válida</translation>
    </message>
    <message>
        <source>The moment of a letter&apos;s delivery is not known</source>
        <translation>O momento da entrega de uma carta não é conhecido</translation>
    </message>
    <message>
        <source>The database server did not tell its name and port</source>
        <translation>O servidor de banco de dados não informou seu nome e sua porta</translation>
    </message>
    <message>
        <source>The server could not take the run&apos;s lock</source>
        <translation>O servidor não conseguiu obter o bloqueio da execução</translation>
    </message>
    <message>
        <source>the selection of the customers due</source>
        <translation>a seleção dos clientes pendentes</translation>
    </message>
    <message>
        <source>the company&apos;s name that signs the letters</source>
        <translation>o nome da empresa que assina as cartas</translation>
    </message>
    <message>
        <source>the ERP user of the agenda rows</source>
        <translation>o usuário do ERP dos registros da agenda</translation>
    </message>
    <message>
        <source>the follow-up row of a delivered letter</source>
        <translation>o registro de acompanhamento de uma carta entregue</translation>
    </message>
    <message>
        <source>recording later a letter an earlier run delivered</source>
        <translation>registrar depois uma carta que uma execução anterior entregou</translation>
    </message>
    <message>
        <source>marking the orders as communicated</source>
        <translation>marcar as ordens como comunicadas</translation>
    </message>
    <message>
        <source>knowing the letters other computers delivered</source>
        <translation>conhecer as cartas que outros computadores entregaram</translation>
    </message>
    <message>
        <source>telling other computers of a delivered letter</source>
        <translation>avisar outros computadores de uma carta entregue</translation>
    </message>
    <message>
        <source>forgetting a delivered letter once recorded</source>
        <translation>esquecer uma carta entregue depois de registrada</translation>
    </message>
</context>
<context>
    <name>MailAddress</name>
    <message>
        <source>Invalid e-mail address &quot;&quot;: the sender&apos;s address is empty</source>
        <translation>Endereço de email inválido &quot;&quot;: o endereço do remetente está vazio</translation>
    </message>
    <message>
        <source>Invalid e-mail address &quot;%1&quot;: %2</source>
        <translation>Endereço de email inválido &quot;%1&quot;: %2</translation>
    </message>
    <message>
        <source>it holds a control character</source>
        <translation>contém um caractere de controle</translation>
    </message>
    <message>
        <source>it holds an angle bracket</source>
        <translation>contém um sinal de menor ou maior (&lt; &gt;)</translation>
    </message>
    <message>
        <source>its local part is not ASCII</source>
        <translation>a parte antes da @ não é ASCII</translation>
    </message>
    <message>
        <source>its domain has no ASCII form</source>
        <translation>o domínio não tem forma ASCII</translation>
    </message>
    <message>
        <source>it is longer than %1 characters</source>
        <translation>tem mais de %1 caracteres</translation>
    </message>
</context>
<context>
    <name>MessageBox</name>
    <message>
        <source>Message (no box, unattended): </source>
        <translation>Mensagem (sem caixa, execução autônoma): </translation>
    </message>
    <message>
        <source>Message box: </source>
        <translation>Caixa de mensagem: </translation>
    </message>
</context>
<context>
    <name>OAuthProvider</name>
    <message>
        <source>%1 must be an https address, not &quot;%2&quot;</source>
        <translation>%1 deve ser um endereço https, não &quot;%2&quot;</translation>
    </message>
    <message>
        <source>OAUTH2PROVEDOR must be MICROSOFT, GOOGLE or OUTRO, not &quot;%1&quot;</source>
        <translation>OAUTH2PROVEDOR deve ser MICROSOFT, GOOGLE ou OUTRO, não &quot;%1&quot;</translation>
    </message>
    <message>
        <source>OAUTH2CLIENTE is empty: write the client ID of the office&apos;s application</source>
        <translation>OAUTH2CLIENTE está vazio: escreva o ID de cliente do aplicativo do escritório</translation>
    </message>
    <message>
        <source>OAUTH2TOKEN is empty</source>
        <translation>OAUTH2TOKEN está vazio</translation>
    </message>
    <message>
        <source>OAUTH2ESCOPO is empty</source>
        <translation>OAUTH2ESCOPO está vazio</translation>
    </message>
    <message>
        <source>OAUTH2DISPOSITIVO and OAUTH2AUTORIZACAO are empty: there is no way to sign in</source>
        <translation>OAUTH2DISPOSITIVO e OAUTH2AUTORIZACAO estão vazios: não há como fazer o login</translation>
    </message>
</context>
<context>
    <name>Preview</name>
    <message>
        <source>customer %1 (%2) &lt;%3&gt;, %4</source>
        <translation>cliente %1 (%2) &lt;%3&gt;, %4</translation>
    </message>
    <message>
        <source>%1 is not a folder</source>
        <translation>%1 não é uma pasta</translation>
    </message>
    <message>
        <source>the folder %1 holds files already: name a new or empty folder</source>
        <translation>a pasta %1 já contém arquivos: indique uma pasta nova ou vazia</translation>
    </message>
    <message>
        <source>the folder %1 cannot be made</source>
        <translation>a pasta %1 não pode ser criada</translation>
    </message>
    <message>
        <source>%1 cannot be written: %2</source>
        <translation>%1 não pode ser gravado: %2</translation>
    </message>
    <message>
        <source>Remetron %1: the letters a run would send now, written as files; nothing is sent or recorded.</source>
        <translation>Remetron %1: as cartas que uma execução enviaria agora, gravadas como arquivos; nada é enviado ou registrado.</translation>
    </message>
    <message>
        <source>No preview: %1</source>
        <translation>Sem prévia: %1</translation>
    </message>
    <message>
        <source>Letters: %1</source>
        <translation>Cartas: %1</translation>
    </message>
    <message>
        <source>today is a Sunday: a run started today sends none of these letters</source>
        <translation>hoje é domingo: uma execução iniciada hoje não envia nenhuma destas cartas</translation>
    </message>
    <message>
        <source>%1: a run fails this letter too: %2</source>
        <translation>%1: uma execução também falharia nesta carta: %2</translation>
    </message>
    <message>
        <source>%1 more row(s) without a closing date: a run sends them no letter</source>
        <translation>mais %1 linha(s) sem data de encerramento: uma execução não envia carta a elas</translation>
    </message>
    <message>
        <source>%1: delivered by an earlier run and not recorded yet; a run records it and sends no letter</source>
        <translation>%1: entregue por uma execução anterior e ainda não registrada; uma execução a registra e não envia carta</translation>
    </message>
    <message>
        <source>%1 letter(s) written to %2; %3 letter(s) could not be written, and a run would fail them too.</source>
        <translation>%1 carta(s) gravada(s) em %2; %3 carta(s) não puderam ser gravadas, e uma execução também falharia nelas.</translation>
    </message>
    <message>
        <source>%1 letter(s) written to %2; open them in a mail reader.</source>
        <translation>%1 carta(s) gravada(s) em %2; abra-as num programa de email.</translation>
    </message>
</context>
<context>
    <name>ProgramLog</name>
    <message>
        <source>implicit TLS</source>
        <translation>TLS implícito</translation>
    </message>
    <message>
        <source>STARTTLS when offered</source>
        <translation>STARTTLS quando oferecido</translation>
    </message>
    <message>
        <source>no TLS</source>
        <translation>sem TLS</translation>
    </message>
    <message>
        <source>Remetron %1 started</source>
        <translation>Remetron %1 iniciado</translation>
    </message>
    <message>
        <source>Run log: %1</source>
        <translation>Log de execução: %1</translation>
    </message>
    <message>
        <source>No run log file: %1</source>
        <translation>Sem arquivo de log de execução: %1</translation>
    </message>
    <message>
        <source>Unattended: no box waits, each box&apos;s text is logged</source>
        <translation>Execução autônoma: nenhuma caixa de mensagem espera, o texto de cada uma vai para o log</translation>
    </message>
    <message>
        <source>Settings: %1%2</source>
        <translation>Configurações: %1%2</translation>
    </message>
    <message>
        <source> (missing: the defaults are used)</source>
        <translation> (não existe: são usados os valores padrão)</translation>
    </message>
    <message>
        <source>Database: %1:%2/%3 as %4</source>
        <translation>Banco de dados: %1:%2/%3 como %4</translation>
    </message>
    <message>
        <source>Mail server: %1:%2, %3, as %4%5</source>
        <translation>Servidor de email: %1:%2, %3, como %4%5</translation>
    </message>
    <message>
        <source> with OAuth 2.0</source>
        <translation> com OAuth 2.0</translation>
    </message>
    <message>
        <source>Ended with exit code %1</source>
        <translation>Encerrado com código de saída %1</translation>
    </message>
</context>
<context>
    <name>ReminderRun</name>
    <message>
        <source>no OAuth 2.0 access token: %1</source>
        <translation>sem token de acesso OAuth 2.0: %1</translation>
    </message>
</context>
<context>
    <name>Report</name>
    <message>
        <source>ok</source>
        <translation>ok</translation>
    </message>
    <message>
        <source>note</source>
        <translation>nota</translation>
    </message>
    <message>
        <source>WARNING</source>
        <translation>AVISO</translation>
    </message>
    <message>
        <source>FAILED</source>
        <translation>FALHOU</translation>
    </message>
</context>
<context>
    <name>RichEdit</name>
    <message>
        <source>Line index out of bounds (%1)</source>
        <translation>Índice de linha fora dos limites (%1)</translation>
    </message>
</context>
<context>
    <name>RunLogFile</name>
    <message>
        <source>cannot open %1: %2</source>
        <translation>não é possível abrir %1: %2</translation>
    </message>
    <message>
        <source>cannot make %1 private: %2</source>
        <translation>não é possível tornar %1 privado: %2</translation>
    </message>
    <message>
        <source>cannot keep %1 open: it is being renamed</source>
        <translation>não é possível manter %1 aberto: ele está sendo renomeado</translation>
    </message>
    <message>
        <source>cannot write to %1: %2</source>
        <translation>não é possível gravar em %1: %2</translation>
    </message>
</context>
<context>
    <name>RunLogHandler</name>
    <message>
        <source>The run log cannot be written: %1</source>
        <translation>O log de execução não pode ser gravado: %1</translation>
    </message>
</context>
<context>
    <name>Settings</name>
    <message>
        <source>%1 is a folder</source>
        <translation>%1 é uma pasta</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>%1 is larger than %2 bytes</source>
        <translation>%1 tem mais de %2 bytes</translation>
    </message>
</context>
<context>
    <name>SmtpClient</name>
    <message>
        <source>%1 (refused: &lt;%2&gt;)</source>
        <translation>%1 (recusado: &lt;%2&gt;)</translation>
    </message>
    <message>
        <source>Data received before the TLS handshake</source>
        <translation>Dados recebidos antes da negociação TLS</translation>
    </message>
    <message>
        <source>the server offers neither XOAUTH2 nor OAUTHBEARER (it offers %1)</source>
        <translation>o servidor não oferece XOAUTH2 nem OAUTHBEARER (oferece %1)</translation>
    </message>
    <message>
        <source> (the server&apos;s status: %1)</source>
        <translation> (situação informada pelo servidor: %1)</translation>
    </message>
</context>
<context>
    <name>SmtpMail</name>
    <message>
        <source>invalid port &quot;%1&quot;</source>
        <translation>porta inválida &quot;%1&quot;</translation>
    </message>
</context>
<context>
    <name>SmtpReplyParser</name>
    <message>
        <source>reply line longer than %1 bytes</source>
        <translation>linha de resposta com mais de %1 bytes</translation>
    </message>
    <message>
        <source>reply line without a reply code</source>
        <translation>linha de resposta sem código de resposta</translation>
    </message>
    <message>
        <source>reply line without a separator after its code</source>
        <translation>linha de resposta sem separador depois do código</translation>
    </message>
    <message>
        <source>reply lines with different codes</source>
        <translation>linhas de resposta com códigos diferentes</translation>
    </message>
    <message>
        <source>reply of more than %1 lines</source>
        <translation>resposta com mais de %1 linhas</translation>
    </message>
</context>
<context>
    <name>StateFolder</name>
    <message>
        <source>cannot create the folder %1</source>
        <translation>não é possível criar a pasta %1</translation>
    </message>
    <message>
        <source>cannot make the folder %1 private</source>
        <translation>não é possível tornar a pasta %1 privada</translation>
    </message>
</context>
<context>
    <name>SystemError</name>
    <message>
        <source>Permission denied</source>
        <translation>Permissão negada</translation>
    </message>
    <message>
        <source>Operation not permitted</source>
        <translation>Operação não permitida</translation>
    </message>
    <message>
        <source>No such file or directory</source>
        <translation>Arquivo ou pasta inexistente</translation>
    </message>
    <message>
        <source>No space left on device</source>
        <translation>Não há espaço livre no dispositivo</translation>
    </message>
    <message>
        <source>Disk quota exceeded</source>
        <translation>Cota de disco excedida</translation>
    </message>
    <message>
        <source>Read-only file system</source>
        <translation>Sistema de arquivos somente para leitura</translation>
    </message>
    <message>
        <source>Input/output error</source>
        <translation>Erro de entrada/saída</translation>
    </message>
    <message>
        <source>Is a directory</source>
        <translation>É uma pasta</translation>
    </message>
    <message>
        <source>Not a directory</source>
        <translation>Não é uma pasta</translation>
    </message>
    <message>
        <source>File exists</source>
        <translation>O arquivo já existe</translation>
    </message>
    <message>
        <source>File name too long</source>
        <translation>Nome de arquivo longo demais</translation>
    </message>
    <message>
        <source>Too many levels of symbolic links</source>
        <translation>Níveis demais de links simbólicos</translation>
    </message>
    <message>
        <source>Too many open files</source>
        <translation>Arquivos abertos demais</translation>
    </message>
    <message>
        <source>Too many open files in system</source>
        <translation>Arquivos abertos demais no sistema</translation>
    </message>
    <message>
        <source>File too large</source>
        <translation>Arquivo grande demais</translation>
    </message>
    <message>
        <source>Device or resource busy</source>
        <translation>Dispositivo ou recurso ocupado</translation>
    </message>
    <message>
        <source>Resource temporarily unavailable</source>
        <translation>Recurso temporariamente indisponível</translation>
    </message>
    <message>
        <source>Interrupted system call</source>
        <translation>Chamada de sistema interrompida</translation>
    </message>
    <message>
        <source>Cannot allocate memory</source>
        <translation>Não há memória suficiente</translation>
    </message>
    <message>
        <source>Invalid argument</source>
        <translation>Argumento inválido</translation>
    </message>
    <message>
        <source>No locks available</source>
        <translation>Não há bloqueios disponíveis</translation>
    </message>
    <message>
        <source>Connection refused</source>
        <translation>Conexão recusada</translation>
    </message>
    <message>
        <source>Connection reset by peer</source>
        <translation>Conexão encerrada pelo outro lado</translation>
    </message>
    <message>
        <source>Software caused connection abort</source>
        <translation>Conexão interrompida pelo software</translation>
    </message>
    <message>
        <source>Connection timed out</source>
        <translation>Tempo de conexão esgotado</translation>
    </message>
    <message>
        <source>No route to host</source>
        <translation>Sem rota até o servidor</translation>
    </message>
    <message>
        <source>Host is down</source>
        <translation>O servidor está fora do ar</translation>
    </message>
    <message>
        <source>Network is unreachable</source>
        <translation>A rede está inacessível</translation>
    </message>
    <message>
        <source>Network is down</source>
        <translation>A rede está fora do ar</translation>
    </message>
    <message>
        <source>Broken pipe</source>
        <translation>Comunicação interrompida (pipe quebrado)</translation>
    </message>
    <message>
        <source>Cannot assign requested address</source>
        <translation>Não é possível atribuir o endereço solicitado</translation>
    </message>
    <message>
        <source>Address family not supported by protocol</source>
        <translation>Família de endereços não suportada pelo protocolo</translation>
    </message>
</context>
<context>
    <name>TForm_Remetron</name>
    <message>
        <source>Program stopped by signal %1</source>
        <translation>Programa interrompido pelo sinal %1</translation>
    </message>
    <message>
        <source>Run not started: the settings file cannot be read: %1</source>
        <translation>Execução não iniciada: o arquivo de configurações não pode ser lido: %1</translation>
    </message>
</context>
<context>
    <name>TestLetter</name>
    <message>
        <source>Remetron %1: a test letter to %2; no customer gets it, and nothing is recorded.</source>
        <translation>Remetron %1: uma carta de teste para %2; nenhum cliente a recebe, e nada é registrado.</translation>
    </message>
    <message>
        <source>Test letter to %1 not sent: %2</source>
        <translation>Carta de teste para %1 não enviada: %2</translation>
    </message>
    <message>
        <source>ADDRESS must be one e-mail address, not a list</source>
        <translation>ENDEREÇO deve ser um único endereço de email, não uma lista</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is no e-mail address</source>
        <translation>&quot;%1&quot; não é um endereço de email</translation>
    </message>
    <message>
        <source>a sample letter (no letter is due)</source>
        <translation>uma carta de exemplo (não há carta pendente)</translation>
    </message>
    <message>
        <source>the letter of customer %1 (%2), product %3, due to %4</source>
        <translation>a carta do cliente %1 (%2), produto %3, destinada a %4</translation>
    </message>
    <message>
        <source>no OAuth 2.0 access token: %1</source>
        <translation>sem token de acesso OAuth 2.0: %1</translation>
    </message>
    <message>
        <source>Test letter to %1: %2; nothing is recorded in the ERP or the delivery journal</source>
        <translation>Carta de teste para %1: %2; nada é registrado no ERP nem no diário de envios</translation>
    </message>
    <message>
        <source>accepted by the server</source>
        <translation>aceita pelo servidor</translation>
    </message>
    <message>
        <source>Test letter to %1 delivered: %2</source>
        <translation>Carta de teste para %1 entregue: %2</translation>
    </message>
    <message>
        <source>Sent to %1: %2</source>
        <translation>Enviada para %1: %2</translation>
    </message>
</context>
<context>
    <name>TlsContext</name>
    <message>
        <source>cannot create a TLS context</source>
        <translation>não foi possível criar um contexto TLS</translation>
    </message>
</context>
<context>
    <name>TlsSocket</name>
    <message>
        <source>Name or service not known</source>
        <translation>Nome ou serviço desconhecido</translation>
    </message>
    <message>
        <source>Temporary failure in name resolution</source>
        <translation>Falha temporária na resolução de nomes</translation>
    </message>
    <message>
        <source>Non-recoverable failure in name resolution</source>
        <translation>Falha irrecuperável na resolução de nomes</translation>
    </message>
    <message>
        <source>The issuer certificate could not be found</source>
        <translation>O certificado do emissor não foi encontrado</translation>
    </message>
    <message>
        <source>The certificate signature could not be decrypted</source>
        <translation>A assinatura do certificado não pôde ser decifrada</translation>
    </message>
    <message>
        <source>The public key in the certificate could not be read</source>
        <translation>A chave pública do certificado não pôde ser lida</translation>
    </message>
    <message>
        <source>The signature of the certificate is invalid</source>
        <translation>A assinatura do certificado é inválida</translation>
    </message>
    <message>
        <source>The certificate is not yet valid</source>
        <translation>O certificado ainda não é válido</translation>
    </message>
    <message>
        <source>The certificate has expired</source>
        <translation>O certificado expirou</translation>
    </message>
    <message>
        <source>The certificate&apos;s notBefore field contains an invalid time</source>
        <translation>O campo notBefore do certificado contém uma data inválida</translation>
    </message>
    <message>
        <source>The certificate&apos;s notAfter field contains an invalid time</source>
        <translation>O campo notAfter do certificado contém uma data inválida</translation>
    </message>
    <message>
        <source>The certificate is self-signed, and untrusted</source>
        <translation>O certificado é autoassinado e não é confiável</translation>
    </message>
    <message>
        <source>The root certificate of the certificate chain is self-signed, and untrusted</source>
        <translation>O certificado raiz da cadeia de certificados é autoassinado e não é confiável</translation>
    </message>
    <message>
        <source>The issuer certificate of a locally looked up certificate could not be found</source>
        <translation>O certificado do emissor de um certificado buscado localmente não foi encontrado</translation>
    </message>
    <message>
        <source>No certificates could be verified</source>
        <translation>Nenhum certificado pôde ser verificado</translation>
    </message>
    <message>
        <source>One of the CA certificates is invalid</source>
        <translation>Um dos certificados de autoridade certificadora é inválido</translation>
    </message>
    <message>
        <source>The basicConstraints path length parameter has been exceeded</source>
        <translation>O comprimento de cadeia permitido em basicConstraints foi excedido</translation>
    </message>
    <message>
        <source>The supplied certificate is unsuitable for this purpose</source>
        <translation>O certificado apresentado não serve para esta finalidade</translation>
    </message>
    <message>
        <source>The root CA certificate is not trusted for this purpose</source>
        <translation>O certificado raiz da autoridade certificadora não é confiável para esta finalidade</translation>
    </message>
    <message>
        <source>The root CA certificate is marked to reject the specified purpose</source>
        <translation>O certificado raiz da autoridade certificadora está marcado para recusar esta finalidade</translation>
    </message>
    <message>
        <source>The current candidate issuer certificate was rejected because its subject name did not match the issuer name of the current certificate</source>
        <translation>O certificado candidato a emissor foi recusado porque o nome do seu titular não corresponde ao nome do emissor do certificado atual</translation>
    </message>
    <message>
        <source>The current candidate issuer certificate was rejected because its issuer name and serial number was present and did not match the authority key identifier of the current certificate</source>
        <translation>O certificado candidato a emissor foi recusado porque o seu nome de emissor e número de série estavam presentes e não correspondem ao identificador de chave da autoridade do certificado atual</translation>
    </message>
    <message>
        <source>The peer certificate is blacklisted</source>
        <translation>O certificado do servidor está na lista de bloqueio</translation>
    </message>
    <message>
        <source>The host name did not match any of the valid hosts for this certificate</source>
        <translation>O nome do servidor não corresponde a nenhum dos nomes válidos deste certificado</translation>
    </message>
    <message>
        <source> (certificate of %1, issued by %2; to trust a private authority, see &quot;Trusting a private mail server&apos;s certificate&quot; in operations.md)</source>
        <translation> (certificado de %1, emitido por %2; para confiar numa autoridade certificadora própria, veja no guia de operação, operations.md, como confiar no certificado de um servidor de email próprio)</translation>
    </message>
    <message>
        <source>Host not found: %1</source>
        <translation>Servidor não encontrado: %1</translation>
    </message>
    <message>
        <source>The address %1 cannot be checked against the certificate</source>
        <translation>O endereço %1 não pode ser conferido com o certificado</translation>
    </message>
    <message>
        <source>The host name %1 cannot be checked against the certificate</source>
        <translation>O nome do servidor %1 não pode ser conferido com o certificado</translation>
    </message>
    <message>
        <source>The remote host closed the connection</source>
        <translation>O servidor remoto fechou a conexão</translation>
    </message>
    <message>
        <source>Error during SSL handshake: %1</source>
        <translation>Erro durante a negociação SSL: %1</translation>
    </message>
    <message>
        <source>Network operation timed out</source>
        <translation>Tempo esgotado na operação de rede</translation>
    </message>
</context>
<context>
    <name>TokenEndpoint</name>
    <message>
        <source>the token server&apos;s address must be https: %1</source>
        <translation>o endereço do servidor de tokens deve ser https: %1</translation>
    </message>
    <message>
        <source>the certificate of the token server %1 is not trusted: %2</source>
        <translation>o certificado do servidor de tokens %1 não é confiável: %2</translation>
    </message>
    <message>
        <source>the token server %1 did not answer within %2 s</source>
        <translation>o servidor de tokens %1 não respondeu em %2 s</translation>
    </message>
    <message>
        <source>the token server %1 cannot be reached: %2</source>
        <translation>o servidor de tokens %1 não pode ser alcançado: %2</translation>
    </message>
    <message>
        <source>this computer&apos;s clock is %1 minutes behind the token server&apos;s: set the clock right (tokens and certificates depend on it)</source>
        <translation>o relógio deste computador está %1 minutos atrasado em relação ao do servidor de tokens: acerte o relógio (tokens e certificados dependem dele)</translation>
    </message>
    <message>
        <source>this computer&apos;s clock is %1 minutes ahead of the token server&apos;s: set the clock right (tokens and certificates depend on it)</source>
        <translation>o relógio deste computador está %1 minutos adiantado em relação ao do servidor de tokens: acerte o relógio (tokens e certificados dependem dele)</translation>
    </message>
    <message>
        <source>the token server %1 answered HTTP %2 with %3, not a token answer</source>
        <translation>o servidor de tokens %1 respondeu HTTP %2 com %3, não com uma resposta de token</translation>
    </message>
    <message>
        <source>no content type</source>
        <translation>nenhum tipo de conteúdo</translation>
    </message>
    <message>
        <source>the token server %1 answered HTTP %2 without an error code</source>
        <translation>o servidor de tokens %1 respondeu HTTP %2 sem código de erro</translation>
    </message>
    <message>
        <source>the sign-in was revoked or has expired (%1): sign in again: remetron --sign-in</source>
        <translation>o login foi revogado ou expirou (%1): faça o login novamente: remetron --sign-in</translation>
    </message>
    <message>
        <source>the token server refused: %1</source>
        <translation>o servidor de tokens recusou: %1</translation>
    </message>
    <message>
        <source>the token server&apos;s answer holds no access token</source>
        <translation>a resposta do servidor de tokens não contém token de acesso</translation>
    </message>
</context>
<context>
    <name>TokenStore</name>
    <message>
        <source>the token store file %1 cannot be written: %2</source>
        <translation>o arquivo %1 do armazenamento de tokens não pode ser gravado: %2</translation>
    </message>
    <message>
        <source>the token store file %1 cannot be replaced: %2</source>
        <translation>o arquivo %1 do armazenamento de tokens não pode ser substituído: %2</translation>
    </message>
    <message>
        <source>the token store folder cannot be made: %1</source>
        <translation>a pasta do armazenamento de tokens não pode ser criada: %1</translation>
    </message>
    <message>
        <source>the token store folder %1 cannot be made: %2</source>
        <translation>a pasta %1 do armazenamento de tokens não pode ser criada: %2</translation>
    </message>
    <message>
        <source>the token store entry in the keyring is damaged</source>
        <translation>o registro do armazenamento de tokens no chaveiro está danificado</translation>
    </message>
    <message>
        <source>the token store file %1 cannot be read: %2</source>
        <translation>o arquivo %1 do armazenamento de tokens não pode ser lido: %2</translation>
    </message>
    <message>
        <source>the token store file %1 is not a private file of this user (it must be mode 0600): sign in again: remetron --sign-in</source>
        <translation>o arquivo %1 do armazenamento de tokens não é um arquivo privado deste usuário (deve ter o modo 0600): faça o login novamente: remetron --sign-in</translation>
    </message>
    <message>
        <source>the token store file %1 is damaged: sign in again: remetron --sign-in</source>
        <translation>o arquivo %1 do armazenamento de tokens está danificado: faça o login novamente: remetron --sign-in</translation>
    </message>
</context>
<context>
    <name>uEMail</name>
    <message>
        <source>The recipient field holds no address</source>
        <translation>O campo de destinatário não contém endereço</translation>
    </message>
</context>
</TS>
