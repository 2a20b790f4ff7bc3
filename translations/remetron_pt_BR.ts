<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="pt_BR" sourcelanguage="en">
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
    <message>
        <source>OAUTH2ARMAZEM=%1; the application asks for %2</source>
        <translation>OAUTH2ARMAZEM=%1; o aplicativo pede %2</translation>
    </message>
    <message>
        <source>OAUTH2ARMAZEM=%1, OAUTH2FLUXO=%2; a sign-in asks for %3, each of which needs consent</source>
        <translation>OAUTH2ARMAZEM=%1, OAUTH2FLUXO=%2; o login pede %3, e cada um precisa de consentimento</translation>
    </message>
    <message>
        <source>%1 signs in for the mailbox %2: it needs FullAccess and Send As on that mailbox</source>
        <translation>%1 faz o login pela caixa postal %2: precisa de FullAccess e Send As nessa caixa postal</translation>
    </message>
    <message>
        <source>What to do: %1</source>
        <translation>O que fazer: %1</translation>
    </message>
    <message>
        <source>this computer&apos;s delivery journal cannot be read: %1; its letters of the last 24 hours are not counted</source>
        <translation>o diário de envios deste computador não pode ser lido: %1; suas cartas das últimas 24 horas não são contadas</translation>
    </message>
    <message>
        <source>%1: a run does not start</source>
        <translation>%1: uma execução não começa</translation>
    </message>
    <message>
        <source>no sending limits (LIMITEMINUTO, LIMITEDIA): a run sends every letter due at once</source>
        <translation>sem limites de envio (LIMITEMINUTO, LIMITEDIA): uma execução envia de uma vez todas as cartas pendentes</translation>
    </message>
    <message>
        <source>sending limits: %1 (LIMITEMINUTO, LIMITEDIA; this server&apos;s own are not known)</source>
        <translation>limites de envio: %1 (LIMITEMINUTO, LIMITEDIA; os deste servidor não são conhecidos)</translation>
    </message>
    <message>
        <source>sending limits: %1 (LIMITEMINUTO, LIMITEDIA; %2 publishes %3)</source>
        <translation>limites de envio: %1 (LIMITEMINUTO, LIMITEDIA; %2 publica %3)</translation>
    </message>
    <message>
        <source>the letters other computers or accounts delivered in the last 24 hours cannot be counted: %1</source>
        <translation>as cartas que outros computadores ou contas entregaram nas últimas 24 horas não podem ser contadas: %1</translation>
    </message>
    <message>
        <source>%1 letter(s) delivered in the last 24 hours, %2 of them by other computers or accounts; %3 more can go now</source>
        <translation>%1 carta(s) entregue(s) nas últimas 24 horas, %2 delas por outros computadores ou contas; mais %3 podem sair agora</translation>
    </message>
    <message>
        <source>, taking about %1 min at %2 letters a minute</source>
        <translation>, levando cerca de %1 minutos a %2 cartas por minuto</translation>
    </message>
    <message>
        <source>a run now would send all %1 letter(s) due%2</source>
        <translation>uma execução agora enviaria todas as %1 carta(s) pendente(s)%2</translation>
    </message>
    <message>
        <source>a run now would send %1 of the %2 letter(s) due%3; the backlog is through in %4 daily runs, the last on %5 (no run sends on a Sunday)</source>
        <translation>uma execução agora enviaria %1 das %2 carta(s) pendente(s)%3; o acúmulo termina em %4 execuções diárias, a última em %5 (nenhuma execução envia aos domingos)</translation>
    </message>
    <message>
        <source>All is well: a run now would send %1 letter(s); the other %2 wait for the next days, within the sending limits.</source>
        <translation>Está tudo certo: uma execução agora enviaria %1 carta(s); as outras %2 aguardam os próximos dias, dentro dos limites de envio.</translation>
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
        <source>AUTENTICACAOEMAIL is not OAUTH2 in %1: the mail server is logged in to with SENHAEMAIL, and there is nothing to sign in for</source>
        <translation>AUTENTICACAOEMAIL não é OAUTH2 em %1: o login no servidor de email é feito com a SENHAEMAIL, e não há login OAuth 2.0 a fazer</translation>
    </message>
    <message>
        <source>USUARIOEMAIL is empty in %1</source>
        <translation>USUARIOEMAIL está vazio em %1</translation>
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
                 write every letter due now as a .eml file, one per customer and product
                 (the sending limits may spread them over several runs), into FOLDER (by
                 default a new folder in ~/.local/state/remetron/), to open in a mail
                 reader; sends and records nothing; exit status 0, or 1 with the reason;
                 needs no display
  --send-test ADDRESS
                 send one letter, the first due customer&apos;s (a sample letter when none is
                 due), to ADDRESS alone: no customer gets it, no copy goes to the sending
                 mailbox, nothing is recorded in the ERP or the delivery journal, and the run
                 log says it was a test; exit status 0, or 1 with the reason; needs no display
  --sign-in      with AUTENTICACAOEMAIL=OAUTH2: sign the mailbox USUARIOEMAIL in to its OAuth 2.0
                 provider, once, as the user that runs the program, and keep the refresh token in
                 the token store; prints an address to open in a browser (and a code); needs no
                 display (over SSH, paste the address the browser was sent to); exit status 0
                 when signed in, 1 otherwise
  --consent      with --sign-in through the browser (OAUTH2FLUXO=NAVEGADOR): ask the user to
                 consent again (prompt=consent)
  --app-secret   with --sign-in: read the application&apos;s client secret from standard input into
                 the token store (app-only access, or a client that needs its secret)
  -h, --help     show this help and exit
  -V, --version  show the version and exit

Exit status of a run: 0 every due letter delivered and recorded (or none due, or a Sunday,
or another copy running); 3 some letters failed; 4 some delivered letters are not recorded;
5 with --unattended, the run could not start (a setting missing, the database unreachable,
the journal unwritable); 6 the database server still held the run&apos;s lock for its lost
connection and would not let it be ended; 128+N stopped by signal N (SIGTERM, SIGHUP, SIGINT).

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
                 grava todas as cartas pendentes agora como arquivos .eml, um por cliente e
                 produto (os limites de envio podem distribuí-las por várias execuções), na
                 PASTA (por padrão, uma pasta nova em ~/.local/state/remetron/), para abrir
                 num programa de email; não envia nem registra nada; código de saída 0, ou
                 1 com o motivo; não precisa de tela
  --send-test ENDEREÇO
                 envia uma carta, a do primeiro cliente pendente (uma carta de exemplo quando
                 não há nenhum), somente para ENDEREÇO: nenhum cliente a recebe, nenhuma
                 cópia vai para a caixa postal remetente, nada é registrado no ERP nem no
                 diário de envios, e o log de execução diz que foi um teste; código de saída
                 0, ou 1 com o motivo; não precisa de tela
  --sign-in      com AUTENTICACAOEMAIL=OAUTH2: faz o login da caixa postal USUARIOEMAIL no seu
                 provedor OAuth 2.0, uma vez, como o usuário que executa o programa, e guarda
                 o token de atualização no armazenamento de tokens; mostra um endereço para
                 abrir num navegador (e um código); não precisa de tela (por SSH, cole o
                 endereço para o qual o navegador foi enviado); código de saída 0 quando o
                 login foi feito, 1 caso contrário
  --consent      com --sign-in pelo navegador (OAUTH2FLUXO=NAVEGADOR): pede ao usuário que dê
                 o consentimento de novo (prompt=consent)
  --app-secret   com --sign-in: lê da entrada padrão o segredo de cliente do aplicativo e o
                 guarda no armazenamento de tokens (acesso só do aplicativo, ou um cliente
                 que precisa do seu segredo)
  -h, --help     mostra esta ajuda e sai
  -V, --version  mostra a versão e sai

Código de saída de uma execução: 0 toda carta pendente entregue e registrada (ou nenhuma
pendente, ou um domingo, ou outra cópia em execução); 3 algumas cartas falharam; 4 algumas
cartas entregues não foram registradas; 5 com --unattended, a execução não pôde começar
(uma configuração faltando, o banco de dados inacessível, o diário de envios sem gravação);
6 o servidor de banco de dados ainda detinha o bloqueio da execução para a sua conexão
perdida e não deixou encerrá-la; 128+N interrompida pelo sinal N (SIGTERM, SIGHUP, SIGINT).

Cada execução fica registrada em ~/.local/state/remetron/run.log (em $XDG_STATE_HOME quando
definido) e na saída de erro padrão. O idioma destas linhas segue LC_ALL, LC_MESSAGES ou
LANG (pt: português do Brasil, qualquer outro: inglês). Veja remetron(1).
</translation>
    </message>
    <message>
        <source>remetron: sign-in failed: %1</source>
        <translation>remetron: o login falhou: %1</translation>
    </message>
    <message>
        <source>Signing the application in to %1 (client %2) for the mailbox %3.</source>
        <translation>Fazendo o login do aplicativo em %1 (cliente %2) para a caixa postal %3.</translation>
    </message>
    <message>
        <source>Signing %1 in to %2 (client %3) for the mailbox %4.</source>
        <translation>Fazendo o login de %1 em %2 (cliente %3) para a caixa postal %4.</translation>
    </message>
    <message>
        <source>OAUTH2FLUXO=%1, OAUTH2ARMAZEM=%2.</source>
        <translation>OAUTH2FLUXO=%1, OAUTH2ARMAZEM=%2.</translation>
    </message>
    <message>
        <source>Signed in for the mailbox %1 (the server did not name the account).</source>
        <translation>Login feito para a caixa postal %1 (o servidor não informou a conta).</translation>
    </message>
    <message>
        <source>Signed in for the mailbox %1.</source>
        <translation>Login feito para a caixa postal %1.</translation>
    </message>
    <message>
        <source>Signed in as %1 for the mailbox %2.</source>
        <translation>Login feito como %1 para a caixa postal %2.</translation>
    </message>
    <message>
        <source>Kept in %1.</source>
        <translation>Guardado em %1.</translation>
    </message>
    <message>
        <source>Try it with: remetron --check</source>
        <translation>Teste com: remetron --check</translation>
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
    <message>
        <source>The table remetron_erp_identity holds no usable identity</source>
        <translation>A tabela remetron_erp_identity não contém uma identidade utilizável</translation>
    </message>
    <message>
        <source>the ERP&apos;s identity, which names its delivery journal</source>
        <translation>a identidade do ERP, que dá nome ao seu diário de envios</translation>
    </message>
    <message>
        <source>giving the ERP its identity at the first run</source>
        <translation>dar ao ERP a sua identidade na primeira execução</translation>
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
    <name>OAuthError</name>
    <message>
        <source>no sign-in yet for %1 with %2: sign in once, as the user that runs the program: %3 (it is kept in the desktop&apos;s keyring, OAUTH2ARMAZEM=CHAVEIRO)</source>
        <translation>ainda não foi feito o login de %1 em %2: faça o login uma vez, como o usuário que executa o programa: %3 (ele fica guardado no chaveiro da área de trabalho, OAUTH2ARMAZEM=CHAVEIRO)</translation>
    </message>
    <message>
        <source>no sign-in yet for %1 with %2: sign in once, as the user that runs the program: %3 (it is kept in the file %4; one kept in the desktop&apos;s keyring needs OAUTH2ARMAZEM=CHAVEIRO)</source>
        <translation>ainda não foi feito o login de %1 em %2: faça o login uma vez, como o usuário que executa o programa: %3 (ele fica guardado no arquivo %4; um login guardado no chaveiro da área de trabalho precisa de OAUTH2ARMAZEM=CHAVEIRO)</translation>
    </message>
    <message>
        <source>the stored sign-in is for %1, not for %2 %3: sign in as %3: %4</source>
        <translation>o login guardado é de %1, não do %2 %3: faça o login como %3: %4</translation>
    </message>
    <message>
        <source>the token server gave a token for %1, not for %2 %3: sign in as %3: %4</source>
        <translation>o servidor de tokens deu um token para %1, não para o %2 %3: faça o login como %3: %4</translation>
    </message>
    <message>
        <source>the application may not sign in without a secret (%1): in its registration, set Authentication &gt; Allow public client flows to Yes, and register http://localhost under &quot;Mobile and desktop applications&quot;, not &quot;Web&quot;</source>
        <translation>o aplicativo não pode fazer login sem um segredo (%1): no registro dele, em Authentication &gt; Allow public client flows, escolha Yes, e registre http://localhost em &quot;Mobile and desktop applications&quot;, não em &quot;Web&quot;</translation>
    </message>
    <message>
        <source>the application lacks consent for a permission it asks for (%1): an administrator grants consent for every permission it lists (API permissions &gt; Grant admin consent), then sign in again: remetron --sign-in</source>
        <translation>falta ao aplicativo o consentimento para uma permissão que ele pede (%1): um administrador dá o consentimento para todas as permissões listadas (API permissions &gt; Grant admin consent); depois, faça o login novamente: remetron --sign-in</translation>
    </message>
    <message>
        <source>the application takes accounts of its own tenant only (%1): write the tenant&apos;s ID or domain in OAUTH2LOCATARIO</source>
        <translation>o aplicativo só aceita contas do seu próprio locatário (%1): escreva o ID ou o domínio do locatário em OAUTH2LOCATARIO</translation>
    </message>
    <message>
        <source>a Conditional Access policy blocked the sign-in (%1): sign in through the browser (OAUTH2FLUXO=NAVEGADOR), since such policies often block device codes, or have an administrator allow the application</source>
        <translation>uma política de Acesso Condicional bloqueou o login (%1): faça o login pelo navegador (OAUTH2FLUXO=NAVEGADOR), já que essas políticas costumam bloquear códigos de dispositivo, ou peça a um administrador que libere o aplicativo</translation>
    </message>
    <message>
        <source>the application&apos;s client secret has expired (%1): make a new one in its registration (Certificates &amp; secrets) and store it: remetron --sign-in --app-secret</source>
        <translation>o segredo de cliente do aplicativo expirou (%1): crie um novo no registro dele (Certificates &amp; secrets) e guarde-o: remetron --sign-in --app-secret</translation>
    </message>
    <message>
        <source>the tenant does not know the application (%1): check OAUTH2CLIENTE and OAUTH2LOCATARIO</source>
        <translation>o locatário não conhece o aplicativo (%1): confira OAUTH2CLIENTE e OAUTH2LOCATARIO</translation>
    </message>
    <message>
        <source>the tenant was not found (%1): write the tenant&apos;s ID, or one of its verified domains, in OAUTH2LOCATARIO</source>
        <translation>o locatário não foi encontrado (%1): escreva o ID do locatário, ou um dos seus domínios verificados, em OAUTH2LOCATARIO</translation>
    </message>
    <message>
        <source>the sign-in was declined on the provider&apos;s page (%1): run remetron --sign-in again and accept</source>
        <translation>o login foi recusado na página do provedor (%1): execute remetron --sign-in novamente e aceite</translation>
    </message>
    <message>
        <source>the sign-in or the consent was refused (%1): run remetron --sign-in again and accept; where users may not consent, an administrator grants consent first</source>
        <translation>o login ou o consentimento foi recusado (%1): execute remetron --sign-in novamente e aceite; onde os usuários não podem dar consentimento, um administrador o dá antes</translation>
    </message>
    <message>
        <source>the provider did not recognise the code (%1): run remetron --sign-in again and enter the new code exactly as shown</source>
        <translation>o provedor não reconheceu o código (%1): execute remetron --sign-in novamente e digite o novo código exatamente como aparece</translation>
    </message>
    <message>
        <source>the code expired before the sign-in was finished (%1): run remetron --sign-in again and finish within the time shown</source>
        <translation>o código expirou antes de o login terminar (%1): execute remetron --sign-in novamente e termine dentro do prazo mostrado</translation>
    </message>
    <message>
        <source>the sign-in was revoked or has expired (%1): sign in again: remetron --sign-in</source>
        <translation>o login foi revogado ou expirou (%1): faça o login novamente: remetron --sign-in</translation>
    </message>
    <message>
        <source>the provider wants the account to sign in again in person, for multi-factor authentication or a new policy (%1): remetron --sign-in</source>
        <translation>o provedor quer que a conta faça o login de novo em pessoa, por causa da autenticação multifator ou de uma nova política (%1): remetron --sign-in</translation>
    </message>
    <message>
        <source>the provider does not know the application or its secret (%1): check OAUTH2CLIENTE, and store the secret again if it has one: remetron --sign-in --app-secret</source>
        <translation>o provedor não conhece o aplicativo ou o seu segredo (%1): confira OAUTH2CLIENTE e, se o aplicativo tiver um segredo, guarde-o novamente: remetron --sign-in --app-secret</translation>
    </message>
    <message>
        <source>the provider does not allow a scope asked for (%1): check OAUTH2ESCOPO and the permissions the application&apos;s registration lists</source>
        <translation>o provedor não permite um escopo pedido (%1): confira OAUTH2ESCOPO e as permissões listadas no registro do aplicativo</translation>
    </message>
    <message>
        <source>the Google Workspace administrator does not allow this application (%1): trust it in the Admin console, Security &gt; Access and data control &gt; API controls</source>
        <translation>o administrador do Google Workspace não permite este aplicativo (%1): marque-o como confiável no Admin console, Security &gt; Access and data control &gt; API controls</translation>
    </message>
    <message>
        <source>the application is Internal to another Google Workspace organisation (%1): sign in with an account of that organisation, or make the application External</source>
        <translation>o aplicativo é Internal de outra organização do Google Workspace (%1): faça o login com uma conta dessa organização, ou torne o aplicativo External</translation>
    </message>
    <message>
        <source>the token server refused (%1)</source>
        <translation>o servidor de tokens recusou (%1)</translation>
    </message>
    <message>
        <source>%1 must be an https address, not &quot;%2&quot;</source>
        <translation>%1 deve ser um endereço https, não &quot;%2&quot;</translation>
    </message>
    <message>
        <source>app-only access (OAUTH2APLICATIVO=1) needs the tenant&apos;s ID or domain in OAUTH2LOCATARIO, not &quot;%1&quot;</source>
        <translation>o acesso só do aplicativo (OAUTH2APLICATIVO=1) precisa do ID ou do domínio do locatário em OAUTH2LOCATARIO, não de &quot;%1&quot;</translation>
    </message>
    <message>
        <source>OAUTH2LOCATARIO is empty and USUARIOEMAIL has no domain: write the tenant&apos;s ID or domain in OAUTH2LOCATARIO</source>
        <translation>OAUTH2LOCATARIO está vazio e USUARIOEMAIL não tem domínio: escreva o ID ou o domínio do locatário em OAUTH2LOCATARIO</translation>
    </message>
    <message>
        <source>OAUTH2PROVEDOR must be MICROSOFT, GOOGLE or OUTRO, not &quot;%1&quot;</source>
        <translation>OAUTH2PROVEDOR deve ser MICROSOFT, GOOGLE ou OUTRO, não &quot;%1&quot;</translation>
    </message>
    <message>
        <source>OAUTH2ARMAZEM must be ARQUIVO or CHAVEIRO, not &quot;%1&quot;</source>
        <translation>OAUTH2ARMAZEM deve ser ARQUIVO ou CHAVEIRO, não &quot;%1&quot;</translation>
    </message>
    <message>
        <source>OAUTH2FLUXO must be DISPOSITIVO or NAVEGADOR, not &quot;%1&quot;</source>
        <translation>OAUTH2FLUXO deve ser DISPOSITIVO ou NAVEGADOR, não &quot;%1&quot;</translation>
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
        <source>OAUTH2CONTA names the account that signs in, and with OAUTH2APLICATIVO=1 none does: remove one of the two</source>
        <translation>OAUTH2CONTA indica a conta que faz o login, e com OAUTH2APLICATIVO=1 nenhuma conta faz: remova um dos dois</translation>
    </message>
    <message>
        <source>Google&apos;s device flow does not allow the mail scope: remove OAUTH2FLUXO, or write OAUTH2FLUXO=NAVEGADOR</source>
        <translation>o fluxo de dispositivo do Google não permite o escopo de email: remova OAUTH2FLUXO, ou escreva OAUTH2FLUXO=NAVEGADOR</translation>
    </message>
    <message>
        <source>OAUTH2FLUXO=DISPOSITIVO needs the device authorization endpoint in OAUTH2DISPOSITIVO</source>
        <translation>OAUTH2FLUXO=DISPOSITIVO precisa do endpoint de autorização de dispositivo em OAUTH2DISPOSITIVO</translation>
    </message>
    <message>
        <source>OAUTH2DISPOSITIVO and OAUTH2AUTORIZACAO are empty: there is no way to sign in</source>
        <translation>OAUTH2DISPOSITIVO e OAUTH2AUTORIZACAO estão vazios: não há como fazer o login</translation>
    </message>
    <message>
        <source>--consent works with the browser sign-in only (OAUTH2FLUXO=NAVEGADOR): the device code flow cannot ask for consent again, and app-only access has nobody to ask; an administrator can grant consent in the application&apos;s registration instead</source>
        <translation>--consent só funciona com o login pelo navegador (OAUTH2FLUXO=NAVEGADOR): o fluxo de código de dispositivo não pode pedir o consentimento de novo, e o acesso só do aplicativo não tem a quem pedir; em vez disso, um administrador pode dar o consentimento no registro do aplicativo</translation>
    </message>
    <message>
        <source>no client secret on standard input</source>
        <translation>nenhum segredo de cliente na entrada padrão</translation>
    </message>
    <message>
        <source>OAUTH2APLICATIVO=1 needs the application&apos;s client secret: remetron --sign-in --app-secret, with the secret on standard input</source>
        <translation>OAUTH2APLICATIVO=1 precisa do segredo de cliente do aplicativo: remetron --sign-in --app-secret, com o segredo na entrada padrão</translation>
    </message>
    <message>
        <source>signed in as %1, but %2 is %3: sign in as %3, or write %1 in %2; nothing was stored</source>
        <translation>o login foi feito como %1, mas %2 é %3: faça o login como %3, ou escreva %1 em %2; nada foi guardado</translation>
    </message>
    <message>
        <source>Google issued no refresh token, so runs could not renew the access: remove the program&apos;s access at https://myaccount.google.com/permissions and sign in again; nothing was stored</source>
        <translation>o Google não emitiu um token de atualização, e as execuções não poderiam renovar o acesso: remova o acesso do programa em https://myaccount.google.com/permissions e faça o login novamente; nada foi guardado</translation>
    </message>
    <message>
        <source>the authorization server issued no refresh token, so runs could not renew the access: ask for offline access (offline_access in OAUTH2ESCOPO) and sign in again; nothing was stored</source>
        <translation>o servidor de autorização não emitiu um token de atualização, e as execuções não poderiam renovar o acesso: peça acesso offline (offline_access em OAUTH2ESCOPO) e faça o login novamente; nada foi guardado</translation>
    </message>
    <message>
        <source>the mail scope %1 was not granted (its box was left unticked on the consent screen): run remetron --sign-in again and allow access to the mail; nothing was stored</source>
        <translation>o escopo de email %1 não foi concedido (a sua caixa ficou desmarcada na tela de consentimento): execute remetron --sign-in novamente e permita o acesso ao email; nada foi guardado</translation>
    </message>
    <message>
        <source>the device authorization answer lacks device_code, user_code or verification_uri</source>
        <translation>a resposta de autorização de dispositivo não tem device_code, user_code ou verification_uri</translation>
    </message>
    <message>
        <source>the code expired before the sign-in was finished: run remetron --sign-in again and finish within the time shown</source>
        <translation>o código expirou antes de o login terminar: execute remetron --sign-in novamente e termine dentro do prazo mostrado</translation>
    </message>
    <message>
        <source>the browser&apos;s answer did not match the sign-in (state): nothing was stored</source>
        <translation>a resposta do navegador não corresponde a este login (state): nada foi guardado</translation>
    </message>
    <message>
        <source>the browser&apos;s answer holds no authorization code</source>
        <translation>a resposta do navegador não contém um código de autorização</translation>
    </message>
    <message>
        <source>no loopback port for the browser&apos;s answer: %1</source>
        <translation>nenhuma porta local para a resposta do navegador: %1</translation>
    </message>
    <message>
        <source>no answer from the browser in time: run remetron --sign-in again</source>
        <translation>o navegador não respondeu a tempo: execute remetron --sign-in novamente</translation>
    </message>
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
        <source>the token server %1 answered HTTP %2 with %3, not a token answer</source>
        <translation>o servidor de tokens %1 respondeu HTTP %2 com %3, não com uma resposta de token</translation>
    </message>
    <message>
        <source>the token server %1 answered HTTP %2 without an error code</source>
        <translation>o servidor de tokens %1 respondeu HTTP %2 sem código de erro</translation>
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
        <source>the token server&apos;s answer holds no access token</source>
        <translation>a resposta do servidor de tokens não contém token de acesso</translation>
    </message>
    <message>
        <source>the keyring is locked or unavailable (%1), and OAUTH2ARMAZEM=CHAVEIRO keeps the sign-in there: unlock it by logging in to the desktop, or sign in again with OAUTH2ARMAZEM=ARQUIVO for runs without a desktop session: remetron --sign-in</source>
        <translation>o chaveiro está bloqueado ou indisponível (%1), e OAUTH2ARMAZEM=CHAVEIRO guarda o login nele: desbloqueie-o entrando na área de trabalho, ou faça o login novamente com OAUTH2ARMAZEM=ARQUIVO para execuções sem uma sessão na área de trabalho: remetron --sign-in</translation>
    </message>
    <message>
        <source>no session bus</source>
        <translation>nenhum barramento de sessão</translation>
    </message>
    <message>
        <source>the Secret Service has no default keyring</source>
        <translation>o Secret Service não tem um chaveiro padrão</translation>
    </message>
    <message>
        <source>the keyring is locked</source>
        <translation>o chaveiro está bloqueado</translation>
    </message>
    <message>
        <source>the token file %1 cannot be written: %2</source>
        <translation>o arquivo de token %1 não pode ser gravado: %2</translation>
    </message>
    <message>
        <source>the token folder cannot be made: %1</source>
        <translation>a pasta de tokens não pode ser criada: %1</translation>
    </message>
    <message>
        <source>the token folder %1 cannot be made: %2</source>
        <translation>a pasta de tokens %1 não pode ser criada: %2</translation>
    </message>
    <message>
        <source>the token folder %1 is not a private folder of this user (it must be a folder of mode 0700, not a link)</source>
        <translation>a pasta de tokens %1 não é uma pasta privada deste usuário (deve ser uma pasta de modo 0700, não um link)</translation>
    </message>
    <message>
        <source>the token file %1 is a symbolic link, which the program does not follow: remove it and sign in again: remetron --sign-in</source>
        <translation>o arquivo de token %1 é um link simbólico, que o programa não segue: remova-o e faça o login novamente: remetron --sign-in</translation>
    </message>
    <message>
        <source>the token file %1 cannot be read: %2</source>
        <translation>o arquivo de token %1 não pode ser lido: %2</translation>
    </message>
    <message>
        <source>the token file %1 is not a private file of this user (it must be mode 0600): sign in again: remetron --sign-in</source>
        <translation>o arquivo de token %1 não é um arquivo privado deste usuário (deve ter o modo 0600): faça o login novamente: remetron --sign-in</translation>
    </message>
    <message>
        <source>the token file %1 is damaged: sign in again: remetron --sign-in</source>
        <translation>o arquivo de token %1 está danificado: faça o login novamente: remetron --sign-in</translation>
    </message>
    <message>
        <source>the entry in the keyring is damaged: sign in again: remetron --sign-in</source>
        <translation>o registro no chaveiro está danificado: faça o login novamente: remetron --sign-in</translation>
    </message>
    <message>
        <source>the token store&apos;s lock %1 cannot be made: %2</source>
        <translation>o bloqueio %1 do armazenamento de tokens não pode ser criado: %2</translation>
    </message>
    <message>
        <source>the token store&apos;s lock %1 cannot be taken: %2</source>
        <translation>o bloqueio %1 do armazenamento de tokens não pode ser obtido: %2</translation>
    </message>
    <message>
        <source>another copy of the program has been renewing the token for over %1 s (it holds %2): try again later</source>
        <translation>outra cópia do programa está renovando o token há mais de %1 s (ela detém %2): tente novamente mais tarde</translation>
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
    <message>
        <source>customer %1 (%2)</source>
        <translation>cliente %1 (%2)</translation>
    </message>
    <message>
        <source>Run not started: a run is already under way in this program</source>
        <translation>Execução não iniciada: já há uma execução em andamento neste programa</translation>
    </message>
    <message>
        <source>Run started: database %1 on %2:%3, delivery journal %4</source>
        <translation>Execução iniciada: banco de dados %1 em %2:%3, diário de envios %4</translation>
    </message>
    <message>
        <source>the database server (host)</source>
        <translation>o servidor de banco de dados (host)</translation>
    </message>
    <message>
        <source>the database name (banco)</source>
        <translation>o nome do banco de dados (banco)</translation>
    </message>
    <message>
        <source>the sending mailbox (usuarioemail)</source>
        <translation>a caixa postal remetente (usuarioemail)</translation>
    </message>
    <message>
        <source>Run not started: the setting for %1 is empty</source>
        <translation>Execução não iniciada: a configuração de %1 está vazia</translation>
    </message>
    <message>
        <source>Run not started: the run date %1 is a Sunday</source>
        <translation>Execução não iniciada: a data da execução, %1, é um domingo</translation>
    </message>
    <message>
        <source>Run not started: another copy of the program is running the reminders of database %1 on %2:%3</source>
        <translation>Execução não iniciada: outra cópia do programa está executando os lembretes do banco de dados %1 em %2:%3</translation>
    </message>
    <message>
        <source>The table remetron_erp_identity cannot be used: %1; the delivery journal is kept under the database server&apos;s name and port</source>
        <translation>A tabela remetron_erp_identity não pode ser usada: %1; o diário de envios é mantido sob o nome e a porta do servidor de banco de dados</translation>
    </message>
    <message>
        <source>The table remetron_delivered_letters cannot be used: %1; only this computer&apos;s delivery journal keeps a delivered letter from going twice</source>
        <translation>A tabela remetron_delivered_letters não pode ser usada: %1; só o diário de envios deste computador impede que uma carta entregue seja enviada duas vezes</translation>
    </message>
    <message>
        <source>Run not started: another copy of the program on this computer is using the delivery journal of database %1 on %2:%3</source>
        <translation>Execução não iniciada: outra cópia do programa neste computador está usando o diário de envios do banco de dados %1 em %2:%3</translation>
    </message>
    <message>
        <source>Run not started: the delivery journal cannot be written: %1</source>
        <translation>Execução não iniciada: o diário de envios não pode ser gravado: %1</translation>
    </message>
    <message>
        <source>%1 unreadable lines of the delivery journal were moved to %2</source>
        <translation>%1 linhas ilegíveis do diário de envios foram movidas para %2</translation>
    </message>
    <message>
        <source>%1 lines of the delivery journal belong to another database and are ignored; moved to %2</source>
        <translation>%1 linhas do diário de envios pertencem a outro banco de dados e são ignoradas; movidas para %2</translation>
    </message>
    <message>
        <source>%1 letters moved into the delivery journal from its former file</source>
        <translation>%1 cartas movidas para o diário de envios a partir do seu arquivo anterior</translation>
    </message>
    <message>
        <source>%1 letters due</source>
        <translation>%1 cartas pendentes</translation>
    </message>
    <message>
        <source>No letter to %1: no closing date</source>
        <translation>Nenhuma carta para %1: sem data de encerramento</translation>
    </message>
    <message>
        <source>No letter to %1: delivered earlier and not recorded yet; not sent again</source>
        <translation>Nenhuma carta para %1: entregue antes e ainda não registrada; não é enviada de novo</translation>
    </message>
    <message>
        <source>Letter to %1 failed: %2</source>
        <translation>A carta para %1 falhou: %2</translation>
    </message>
    <message>
        <source>Letter to %1: to %2, Message-ID %3%4</source>
        <translation>Carta para %1: para %2, Message-ID %3%4</translation>
    </message>
    <message>
        <source> (again: an earlier attempt may have reached the server)</source>
        <translation> (de novo: uma tentativa anterior pode ter chegado ao servidor)</translation>
    </message>
    <message>
        <source>Letter to %1 delivered: %2</source>
        <translation>Carta para %1 entregue: %2</translation>
    </message>
    <message>
        <source>accepted by the server</source>
        <translation>aceita pelo servidor</translation>
    </message>
    <message>
        <source>OAuth 2.0 access token obtained for %1 from %2; it expires at %3</source>
        <translation>Token de acesso OAuth 2.0 obtido para %1 de %2; ele expira em %3</translation>
    </message>
    <message>
        <source>No letter can be sent: %1</source>
        <translation>Nenhuma carta pode ser enviada: %1</translation>
    </message>
    <message>
        <source>Letter to %1 not sent: the run was stopped before its message went; the next run sends it</source>
        <translation>Carta para %1 não enviada: a execução foi interrompida antes de a mensagem sair; a próxima execução a envia</translation>
    </message>
    <message>
        <source>Letter to %1 may have reached the mail server: its message went and no answer came; the next run sends it again, with the same Message-ID</source>
        <translation>A carta para %1 pode ter chegado ao servidor de email: a mensagem saiu e nenhuma resposta veio; a próxima execução a envia de novo, com o mesmo Message-ID</translation>
    </message>
    <message>
        <source>Letter to %1 not recorded: %2; the next run records it</source>
        <translation>Carta para %1 não registrada: %2; a próxima execução a registra</translation>
    </message>
    <message>
        <source>Letter to %1 recorded</source>
        <translation>Carta para %1 registrada</translation>
    </message>
    <message>
        <source>%1 letters delivered by an earlier run are not recorded yet</source>
        <translation>%1 cartas entregues por uma execução anterior ainda não foram registradas</translation>
    </message>
    <message>
        <source>The table remetron_delivered_letters cannot be read: %1</source>
        <translation>A tabela remetron_delivered_letters não pode ser lida: %1</translation>
    </message>
    <message>
        <source>customer %1</source>
        <translation>cliente %1</translation>
    </message>
    <message>
        <source>: its agenda row was there already</source>
        <translation>: o registro da agenda já existia</translation>
    </message>
    <message>
        <source>Letter to %1 (product %2, delivered %3 by another computer or account) recorded later%4</source>
        <translation>Carta para %1 (produto %2, entregue em %3 por outro computador ou conta) registrada depois%4</translation>
    </message>
    <message>
        <source>Letter to %1 (product %2, delivered %3) recorded later from the journal%4</source>
        <translation>Carta para %1 (produto %2, entregue em %3) registrada depois a partir do diário%4</translation>
    </message>
    <message>
        <source>Letter to %1 (delivered %2 by another computer or account) still not recorded: %3</source>
        <translation>Carta para %1 (entregue em %2 por outro computador ou conta) ainda não registrada: %3</translation>
    </message>
    <message>
        <source>Letter to %1 (delivered %2) still not recorded: %3</source>
        <translation>Carta para %1 (entregue em %2) ainda não registrada: %3</translation>
    </message>
    <message>
        <source>The table remetron_delivered_letters cannot note the delivery of %1: %2</source>
        <translation>A tabela remetron_delivered_letters não pode anotar a entrega de %1: %2</translation>
    </message>
    <message>
        <source>The table remetron_delivered_letters cannot forget %1 recorded letters: %2</source>
        <translation>A tabela remetron_delivered_letters não pode esquecer %1 cartas registradas: %2</translation>
    </message>
    <message>
        <source>The delivery journal cannot note a recorded letter: %1</source>
        <translation>O diário de envios não pode anotar uma carta registrada: %1</translation>
    </message>
    <message>
        <source>The connection to the database was lost; connecting again</source>
        <translation>A conexão com o banco de dados foi perdida; conectando de novo</translation>
    </message>
    <message>
        <source>Run ended: the database cannot be reached again: %1; the next run goes on</source>
        <translation>Execução encerrada: o banco de dados não pode ser alcançado de novo: %1; a próxima execução continua</translation>
    </message>
    <message>
        <source>The lost connection %1 still held the run&apos;s lock on the database server; it was ended</source>
        <translation>A conexão perdida %1 ainda detinha o bloqueio da execução no servidor de banco de dados; ela foi encerrada</translation>
    </message>
    <message>
        <source>Connected again; the run&apos;s lock is held again</source>
        <translation>Conectado de novo; o bloqueio da execução foi obtido de novo</translation>
    </message>
    <message>
        <source>the server did not end the connection within %1 s</source>
        <translation>o servidor não encerrou a conexão em %1 s</translation>
    </message>
    <message>
        <source>Run ended: the run&apos;s lock cannot be taken again: %1</source>
        <translation>Execução encerrada: o bloqueio da execução não pode ser obtido de novo: %1</translation>
    </message>
    <message>
        <source>Run ended: another copy of the program took the reminders of this database while the connection was lost; no further letter is sent</source>
        <translation>Execução encerrada: outra cópia do programa assumiu os lembretes deste banco de dados enquanto a conexão estava perdida; nenhuma outra carta é enviada</translation>
    </message>
    <message>
        <source>Run ended: the run&apos;s lost connection %1 still holds its lock on the database server and cannot be ended: %2; no further letter is sent. Until the server ends that connection (its wait_timeout), later runs find the lock taken; the database&apos;s administrator can end it with KILL CONNECTION %1</source>
        <translation>Execução encerrada: a conexão perdida %1 da execução ainda detém o bloqueio no servidor de banco de dados e não pode ser encerrada: %2; nenhuma outra carta é enviada. Até o servidor encerrar essa conexão (o seu wait_timeout), as próximas execuções encontram o bloqueio ocupado; o administrador do banco de dados pode encerrá-la com KILL CONNECTION %1</translation>
    </message>
    <message>
        <source>Run stopped by signal %1; the next run goes on with the letters left</source>
        <translation>Execução interrompida pelo sinal %1; a próxima execução continua com as cartas que faltam</translation>
    </message>
    <message>
        <source>Run ended: the delivery journal cannot be written: %1</source>
        <translation>Execução encerrada: o diário de envios não pode ser gravado: %1</translation>
    </message>
    <message>
        <source>Run summary: %1 delivered, %2 recorded, %3 failed, %4 not recorded, %5 recorded from the journal, in %6 s</source>
        <translation>Resumo da execução: %1 entregues, %2 registradas, %3 com falha, %4 não registradas, %5 registradas a partir do diário, em %6 s</translation>
    </message>
    <message>
        <source>Run not started: the database could not be opened: %1</source>
        <translation>Execução não iniciada: o banco de dados não pôde ser aberto: %1</translation>
    </message>
    <message>
        <source>Run not started: %1</source>
        <translation>Execução não iniciada: %1</translation>
    </message>
    <message>
        <source>Sending limits: %1</source>
        <translation>Limites de envio: %1</translation>
    </message>
    <message>
        <source>The letters other computers or accounts delivered in the last 24 hours cannot be counted: %1; only this computer&apos;s count</source>
        <translation>As cartas que outros computadores ou contas entregaram nas últimas 24 horas não podem ser contadas: %1; só contam as deste computador</translation>
    </message>
    <message>
        <source>%1 letters delivered in the last 24 hours, %2 of them by other computers or accounts; %3 more can go now</source>
        <translation>%1 cartas entregues nas últimas 24 horas, %2 delas por outros computadores ou contas; mais %3 podem sair agora</translation>
    </message>
    <message>
        <source>The day&apos;s share of %1 letters is spent (%2 delivered in the last 24 hours)</source>
        <translation>A cota diária de %1 cartas está esgotada (%2 entregues nas últimas 24 horas)</translation>
    </message>
    <message>
        <source>The mail server says that the mailbox&apos;s sending quota is spent: %1 (a provider frees it within 24 hours)</source>
        <translation>O servidor de email diz que a cota de envio da caixa postal está esgotada: %1 (um provedor a libera em até 24 horas)</translation>
    </message>
    <message>
        <source>The mail server still refuses letters for the rate after %1 s of waiting in this run: %2</source>
        <translation>O servidor de email ainda recusa cartas pela taxa de envio após %1 s de espera nesta execução: %2</translation>
    </message>
    <message>
        <source>The mail server refuses letters for now, for the rate: %1; the letter to %2 goes again in %3 s</source>
        <translation>O servidor de email recusa cartas por ora, pela taxa de envio: %1; a carta para %2 é enviada de novo em %3 s</translation>
    </message>
    <message>
        <source>%1; no further letter is sent in this run, the letters left wait for the next</source>
        <translation>%1; nenhuma outra carta é enviada nesta execução, as restantes aguardam a próxima</translation>
    </message>
    <message>
        <source>Letter to %1 left for the next run</source>
        <translation>Carta para %1 deixada para a próxima execução</translation>
    </message>
    <message>
        <source>%1 letters left for the next run, which can send them from %2</source>
        <translation>%1 cartas deixadas para a próxima execução, que pode enviá-las a partir de %2</translation>
    </message>
    <message>
        <source>%1 letters left for the next run</source>
        <translation>%1 cartas deixadas para a próxima execução</translation>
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
    <name>SendingPace</name>
    <message>
        <source>%1 must be a whole number of 0 or more, not &quot;%2&quot;</source>
        <translation>%1 deve ser um número inteiro maior ou igual a 0, não &quot;%2&quot;</translation>
    </message>
    <message>
        <source>%1 letters a minute</source>
        <translation>%1 cartas por minuto</translation>
    </message>
    <message>
        <source>no limit a minute</source>
        <translation>sem limite por minuto</translation>
    </message>
    <message>
        <source>%1 letters in any 24 hours</source>
        <translation>%1 cartas em qualquer período de 24 horas</translation>
    </message>
    <message>
        <source>no limit a day</source>
        <translation>sem limite por dia</translation>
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
    <name>SignIn</name>
    <message>
        <source>The application&apos;s client secret (one line; it is not shown): </source>
        <translation>O segredo de cliente do aplicativo (uma linha; ele não é mostrado): </translation>
    </message>
    <message>
        <source>To sign in as %1, open %2 in a browser, on this or any other device, and enter the code %3</source>
        <translation>Para fazer o login como %1, abra %2 num navegador, neste ou em qualquer outro dispositivo, e digite o código %3</translation>
    </message>
    <message>
        <source>Waiting for the sign-in (up to %1 minutes)...</source>
        <translation>Aguardando o login (até %1 minutos)...</translation>
    </message>
    <message>
        <source>To sign in as %1, open this address in a browser:</source>
        <translation>Para fazer o login como %1, abra este endereço num navegador:</translation>
    </message>
    <message>
        <source>A browser should open by itself.</source>
        <translation>Um navegador deve abrir sozinho.</translation>
    </message>
    <message>
        <source>If the browser runs on another computer (over SSH, say), it cannot come back to this one: once it has failed to open %1..., copy the whole address from its address bar, paste it here and press Enter.</source>
        <translation>Se o navegador roda em outro computador (por SSH, por exemplo), ele não consegue voltar a este: quando ele não conseguir abrir %1..., copie o endereço inteiro da barra de endereços, cole-o aqui e pressione Enter.</translation>
    </message>
    <message>
        <source>Waiting for the browser (up to %1 minutes)...</source>
        <translation>Aguardando o navegador (até %1 minutos)...</translation>
    </message>
    <message>
        <source>Not here.</source>
        <translation>Não é aqui.</translation>
    </message>
    <message>
        <source>The sign-in was not completed: the terminal says why. You can close this page.</source>
        <translation>O login não foi concluído: o terminal diz por quê. Você pode fechar esta página.</translation>
    </message>
    <message>
        <source>Signed in. You can close this page.</source>
        <translation>Login feito. Você pode fechar esta página.</translation>
    </message>
    <message>
        <source>That is not the address the browser was sent to: paste the whole address from its address bar; it starts with %1</source>
        <translation>Esse não é o endereço para o qual o navegador foi enviado: cole o endereço inteiro da barra de endereços; ele começa com %1</translation>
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
    <message>
        <source>nothing</source>
        <translation>nada</translation>
    </message>
    <message>
        <source>the connection</source>
        <translation>a conexão</translation>
    </message>
    <message>
        <source>the TLS handshake</source>
        <translation>a negociação TLS</translation>
    </message>
    <message>
        <source>the greeting</source>
        <translation>a saudação</translation>
    </message>
    <message>
        <source>the reply to EHLO</source>
        <translation>a resposta ao EHLO</translation>
    </message>
    <message>
        <source>the reply to HELO</source>
        <translation>a resposta ao HELO</translation>
    </message>
    <message>
        <source>the reply to STARTTLS</source>
        <translation>a resposta ao STARTTLS</translation>
    </message>
    <message>
        <source>the reply to AUTH</source>
        <translation>a resposta ao AUTH</translation>
    </message>
    <message>
        <source>the reply to MAIL FROM</source>
        <translation>a resposta ao MAIL FROM</translation>
    </message>
    <message>
        <source>the reply to RCPT TO</source>
        <translation>a resposta ao RCPT TO</translation>
    </message>
    <message>
        <source>the reply to DATA</source>
        <translation>a resposta ao DATA</translation>
    </message>
    <message>
        <source>the reply to the message</source>
        <translation>a resposta à mensagem</translation>
    </message>
    <message>
        <source>the reply to QUIT</source>
        <translation>a resposta ao QUIT</translation>
    </message>
    <message>
        <source>a command</source>
        <translation>um comando</translation>
    </message>
    <message>
        <source>challenge to a one-step AUTH</source>
        <translation>desafio a um AUTH de uma etapa</translation>
    </message>
    <message>
        <source>refused: %1</source>
        <translation>recusado: %1</translation>
    </message>
    <message>
        <source>AUTH refused</source>
        <translation>AUTH recusado</translation>
    </message>
    <message>
        <source>greeting refused</source>
        <translation>saudação recusada</translation>
    </message>
    <message>
        <source>cannot connect: %1</source>
        <translation>não foi possível conectar: %1</translation>
    </message>
    <message>
        <source>cannot connect over TLS: %1</source>
        <translation>não é possível conectar por TLS: %1</translation>
    </message>
    <message>
        <source>EHLO and HELO refused</source>
        <translation>EHLO e HELO recusados</translation>
    </message>
    <message>
        <source>STARTTLS refused</source>
        <translation>STARTTLS recusado</translation>
    </message>
    <message>
        <source>plain text pipelined after the reply to STARTTLS</source>
        <translation>texto puro enviado em sequência após a resposta ao STARTTLS</translation>
    </message>
    <message>
        <source>stopped during the TLS handshake</source>
        <translation>interrompido durante a negociação TLS</translation>
    </message>
    <message>
        <source>no OAuth 2.0 mechanism</source>
        <translation>nenhum mecanismo OAuth 2.0</translation>
    </message>
    <message>
        <source>AUTH %1 refused</source>
        <translation>AUTH %1 recusado</translation>
    </message>
    <message>
        <source>no TLS for the OAuth 2.0 token</source>
        <translation>sem TLS para o token OAuth 2.0</translation>
    </message>
    <message>
        <source>the message</source>
        <translation>a mensagem</translation>
    </message>
    <message>
        <source>message refused</source>
        <translation>mensagem recusada</translation>
    </message>
    <message>
        <source>cannot write %1: %2</source>
        <translation>não é possível gravar %1: %2</translation>
    </message>
    <message>
        <source>malformed %1: %2</source>
        <translation>%1 malformada: %2</translation>
    </message>
    <message>
        <source>connection closed while waiting for %1</source>
        <translation>conexão fechada enquanto aguardava %1</translation>
    </message>
    <message>
        <source>no reply within %1 ms while waiting for %2</source>
        <translation>nenhuma resposta em %1 ms enquanto aguardava %2</translation>
    </message>
    <message>
        <source>stopped while waiting for %1</source>
        <translation>interrompido enquanto aguardava %1</translation>
    </message>
    <message>
        <source>%1 while waiting for %2</source>
        <translation>%1 enquanto aguardava %2</translation>
    </message>
    <message>
        <source>TLS failed: %1</source>
        <translation>o TLS falhou: %1</translation>
    </message>
    <message>
        <source>AUTH refused for now</source>
        <translation>AUTH recusado por ora</translation>
    </message>
</context>
<context>
    <name>SmtpError</name>
    <message>
        <source>the connection is not encrypted, and an OAuth 2.0 token goes only over TLS: set SSL=1 (port 465), or TLS=1 with a server that offers STARTTLS (port 587)</source>
        <translation>a conexão não é criptografada, e um token OAuth 2.0 só trafega por TLS: configure SSL=1 (porta 465), ou TLS=1 com um servidor que ofereça STARTTLS (porta 587)</translation>
    </message>
    <message>
        <source>turn on Authenticated SMTP for the mailbox (Exchange admin center, the mailbox, Manage email apps): OAuth 2.0 log-ins need it too</source>
        <translation>ative o Authenticated SMTP para a caixa postal (Exchange admin center, a caixa postal, Manage email apps): os logins OAuth 2.0 também precisam dele</translation>
    </message>
    <message>
        <source>turn on Authenticated SMTP for the mailbox, or set AUTENTICACAOEMAIL=OAUTH2</source>
        <translation>ative o Authenticated SMTP para a caixa postal, ou configure AUTENTICACAOEMAIL=OAUTH2</translation>
    </message>
    <message>
        <source>the mail server does not take the token for this mailbox: give the application the SMTP.Send permission with consent, and give the account that signs in FullAccess to USUARIOEMAIL when it is another mailbox</source>
        <translation>o servidor de email não aceita o token para esta caixa postal: dê ao aplicativo a permissão SMTP.Send com consentimento e, quando a conta que faz o login for outra caixa postal, dê a ela FullAccess a USUARIOEMAIL</translation>
    </message>
</context>
<context>
    <name>SmtpMail</name>
    <message>
        <source>invalid port &quot;%1&quot;</source>
        <translation>porta inválida &quot;%1&quot;</translation>
    </message>
    <message>
        <source>AUTH refused, then MAIL FROM: %1</source>
        <translation>AUTH recusado, depois MAIL FROM: %1</translation>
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
    <message>
        <source>Network operation interrupted</source>
        <translation>Operação de rede interrompida</translation>
    </message>
</context>
<context>
    <name>TokenStore</name>
    <message>
        <source>no answer within %1 s</source>
        <translation>nenhuma resposta em %1 s</translation>
    </message>
    <message>
        <source>the desktop&apos;s keyring (Secret Service: service &quot;%1&quot;, key &quot;%2&quot;)</source>
        <translation>o chaveiro da área de trabalho (Secret Service: serviço &quot;%1&quot;, chave &quot;%2&quot;)</translation>
    </message>
    <message>
        <source>the file %1</source>
        <translation>o arquivo %1</translation>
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
