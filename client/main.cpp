// VDesk_Cliente: o programa dos agentes. Uma instância por usuário; liga-se ao servidor, pede o
// login, grava a sessão e abre a janela principal.
#include "client/cases/logic/untPresenciaisLogica.h"
#include "client/cases/untAcompanhamentoClientes.h"
#include "client/cases/untCasos.h"
#include "client/cases/untClientes.h"
#include "client/cases/untFluxoEmails.h"
#include "client/cases/untResumos.h"
#include "client/cases/untTarefas.h"
#include "client/cases/untTarefas_Lembrete.h"
#include "client/cases/untTelasAdministracao.h"
#include "client/email/untAssinaturas.h"
#include "client/email/untEmails.h"
#include "client/email/untEmails_Rejeicao.h"
#include "client/email/untGerenciadorDicionario.h"
#include "client/logic/dmDados_Cliente.h"
#include "client/logic/dmRelatorios.h"
#include "client/logic/untAtualizaPeloServidor.h"
#include "client/logic/untBaseLogica.h"
#include "client/logic/untComInt_Cliente.h"
#include "client/logic/untGlobais_Cliente.h"
#include "client/logic/untIntegracaoBNM.h"
#include "client/logic/untLogin.h"
#include "client/untAvisoNovaTarefa.h"
#include "client/untComInt_Cliente.h"
#include "client/untLogs.h"
#include "client/untNavegacao_Cliente.h"
#include "client/untOrtografia.h"
#include "client/untPrincipal_Cliente.h"
#include "client/untSplash.h"
#include "client/untVideoAulas.h"
#include "client/untWizard.h"
#include "common/untChecaInstanciaUnica.h"
#include "common/untConfigInicial.h"
#include "common/untErros.h"
#include "common/untFuncoesGerais.h"
#include "common/untFuncoesSQL.h"
#include "platform/ui/bridge.h"
#include "platform/ui/crash.h"
#include "platform/ui/guarded_application.h"
#include "platform/ui/logging_bridge.h"
#include "platform/ui/program_shell.h"
#include "platform/ui/qt_bridge.h"

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QLocale>
#include <QScreen>
#include <QSpinBox>
#include <QTimer>
#include <QTranslator>

int main(int argc, char** argv) {
    DefineNomePrograma(QStringLiteral("VDesk_Cliente"));
    ui::GuardedApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("VDesk_Cliente"));
    // Os textos do próprio Qt (botões das mensagens, menus de contexto) em português.
    ui::installQtTranslations(QLocale(QLocale::Portuguese, QLocale::Brazil));
    // A senha de "/AUTOLOGON" fica só na memória do programa: some da área de argumentos.
    const TAutoLogon autoLogon = LeAutoLogon(QCoreApplication::arguments());
    ApagaSenhaDosArgumentos(argc, argv);

    // O log das mensagens do próprio Qt, com rodízio, como nos outros programas.
    ui::installQtMessageLog(PathAppData() + QStringLiteral("Logs/VDesk_Cliente.log"));
    auto registro = std::make_shared<ui::LoggingBridge>([](const QString& Linha) { Loga(Linha); });
    ui::setBridge(std::make_shared<ui::QtBridge>(registro));
    ui::installCrashHandlers(PathAppData() + QStringLiteral("vbugreport.txt"));
    ui::setExceptionHandler([](const QString& Erro, const QString& Relatorio) {
        if (Erro.contains(QLatin1String("connect to profile")))
            return; // uma ligação de eventos que falhou: nada a mostrar
        MostraErro(Erro, Relatorio);
    });

    VerificaInstanciaUnica(QStringLiteral("V2Cliente_v10"), QStringLiteral("Vexor Help Desk"));

    static TSessaoCliente sessao; // vive até o fim do processo
    auto* dm = new Tdm;
    // O dicionário completo do corretor carrega ao lado de tudo o que segue.
    TCarregarDicionario::Inicia();
    sessao.dm = dm;
    DefineModuloDados(dm);
    DefineProvedorAtor([]() -> std::optional<TAtor> {
        if (!sessao.UsuarioAtivo)
            return std::nullopt;
        TAtor a;
        a.ID = int(sessao.UsuarioAtivo->ID);
        a.Nome = sessao.UsuarioAtivo->Nome;
        a.Administrador = sessao.UsuarioAtivo->Administrador;
        a.AcessaTelas = sessao.GrupoAcessoAtivo ? sessao.GrupoAcessoAtivo->AcessaTelas : QString();
        return a;
    });
    dm->DialogoServidor = [](QString* Servidor, QString* Porta) {
        TfrmConfigInicial dialogo(nullptr, false);
        dialogo.edtServidor->setText(*Servidor);
        bool ok = false;
        const int porta = Porta->toInt(&ok);
        if (ok)
            dialogo.edtPorta->setValue(porta);
        if (dialogo.exec() != QDialog::Accepted)
            return false;
        *Servidor = dialogo.edtServidor->text();
        *Porta = QString::number(dialogo.edtPorta->value());
        return true;
    };

    // O comunicador primeiro: a busca do servidor corre enquanto o agente entra.
    auto* comunicador = new TfrmComInt_Cliente;
    sessao.Eventos = &comunicador->ComInt();
    // Depois do login o elo se vincula à sessão do agente (o bilhete vem num trabalho).
    LigaVinculoEventos(sessao, comunicador->ComInt());
    comunicador->ComInt().IDUsuario = [] { return sessao.IDUsuario(); };
    comunicador->ComInt().SementeIdentidade = LeIdentidadeEventos();
    comunicador->ComInt().Inicia(AlvosDescobertaEventos());
    // A conexão pode correr fora da thread da janela (a do início): a busca do relay volta a ela.
    dm->ConectaManager = [comunicador] {
        QMetaObject::invokeMethod(
            &comunicador->ComInt(), [comunicador] { comunicador->ComInt().ConectaManager(); },
            Qt::AutoConnection);
    };
    if (TslCFG(QStringLiteral("MostraTelaComunicador"), QString()) == QLatin1String("1"))
        comunicador->show();

    dm->AtualizaPeloServidor = [dm] { return AtualizaPeloServidor(*dm, OpcoesAtualizacaoPadrao()); };
    // A conexão e a conferência de versão fora da thread da janela, com a janela de espera.
    ConectaComEspera(*dm);
    ValidacaoAcesso(sessao, autoLogon);
    CarregaConfigGlobal(sessao);
    ExecutaIntegracaoBNM(TFuncaoBNM::fnLogarConexao);
    DefineProvedorLocalizacaoArquivos([] { return sessao.RaizArquivos; });

    static TRegistroTelas telas; // as telas que o programa traz se registram aqui
    telas.Registra(IDTelaAssinaturas, [] { return new TfrmAssinaturas(sessao); });
    // A tela de e-mails recebe as mensagens que a janela principal não trata.
    telas.Registra(
        IDTelaEmails, [] { return new TfrmEmails(sessao); },
        [](QObject* Tela, const QString& Texto) {
            static_cast<TfrmEmails*>(Tela)->TrataMensagemInterna(Texto);
        });
    telas.Registra(IDTelaClientes, [] { return new TfrmClientes(sessao); });
    telas.Registra(IDTelaAcompanhamentoClientes, [] { return new TfrmAcompanhamentoClientes(sessao); });
    telas.Registra(IDTelaTarefas, [] { return new TfrmTarefas(sessao); });
    telas.Registra(IDTelaFluxoEmails, [] { return new TfrmFluxoEmails(sessao); });
    telas.Registra(IDTelaResumos, [] { return new TfrmResumos(sessao); });
    RegistraTelasCasos(telas, sessao);
    static TfrmPrincipal_Cliente* janelaPrincipal = nullptr;
    RegistraTelasAdministracao(telas, sessao, [] {
        if (janelaPrincipal)
            janelaPrincipal->SetaConfiguracoes();
    });
    RegistraTelaDicionario(telas, sessao);
    auto* principal = new TfrmPrincipal_Cliente(sessao, telas);
    // O módulo de relatórios: a lista é buscada já, sem perguntas (a tela de relatórios e o
    // cadastro de grupos a pedem de novo com as suas).
    sessao.dmRel = new TdmRel(sessao, principal);
    sessao.dmRel->BuscaRelatoriosServidor(false);
    CriaVerificadorOrtografico(sessao, principal);
    janelaPrincipal = principal;
    // As telas abrem umas às outras pela navegação da janela principal.
    static TNavegacaoCliente navegacao(sessao, telas, *principal);
    sessao.Navegacao = &navegacao;
    principal->JanelaEventos = comunicador;
    principal->SetaConfiguracoes();
    comunicador->ComInt().TrataMensagem = [principal](const QString& Texto) {
        principal->TrataMensagemInterna(Texto);
    };
    // Os avisos perdidos enquanto o elo esteve fora: os contadores são lidos de novo, e a tela de
    // e-mails aberta relê as pastas e a lista como no F5.
    comunicador->ComInt().Ressincroniza = [principal] {
        principal->Logica().AtualizaContadores();
        if (auto* emails = qobject_cast<TfrmEmails*>(telas.Aberta(IDTelaEmails)))
            if (QAction* f5 = emails->Acao(QStringLiteral("btnAtualizar")); f5 && f5->isEnabled())
                f5->trigger();
    };
    // Sem gerenciador de janelas o pedido de maximizar não vale: a janela já nasce do tamanho da tela.
    if (QScreen* tela = QGuiApplication::primaryScreen())
        principal->setGeometry(tela->availableGeometry());
    principal->showMaximized();
    // As novidades do fabricante: 4 s depois de mostrada a janela, depois a cada 8 horas.
    principal->tmrNews.start(PrimeiraNovidadeMs);
    // Uma tarefa atribuída por outro agente: um aviso por mensagem, no canto da tela.
    principal->Logica().AvisoNovaTarefa = [](const QString& Descricao) {
        auto* aviso = new TfrmAvisoNovaTarefa(sessao.Cores.Verde);
        aviso->SetaDescricao(Descricao);
        aviso->show();
    };
    // O aviso de e-mail rejeitado pela supervisão e, para o agente supervisionado, os lembretes.
    LigaAvisoRejeicoes(*principal, sessao);
    // O lembrete de cada tarefa que chegou a hora, no canto inferior direito.
    // A tarefa é lida num trabalho; o lembrete aparece quando ela chega.
    principal->Logica().AbreLembrete = [](qint64 IDTarefa) {
        auto* lembrete = new TfrmTarefas_Lembrete(sessao);
        lembrete->AbreTarefa(IDTarefa);
    };
    // Logo depois da entrada, para administradores: o assistente de uma instalação nova (quando
    // ainda falta algo) e, depois dele, os logs de erro. A pergunta ao servidor vai num trabalho;
    // a janela do assistente abre quando a resposta chega.
    QTimer::singleShot(500, principal, [principal] {
        auto* assistente = new TfrmWizard(sessao, principal);
        assistente->PrecisaMostrar([assistente, principal](bool Precisa) {
            // Fora da entrega da resposta: o assistente tem o seu próprio laço de eventos.
            QTimer::singleShot(0, principal, [assistente, principal, Precisa] {
                // Terminado com "Deseja ir para a tela de videoaulas?" marcado: as videoaulas.
                if (Precisa && assistente->exec() == QDialog::Accepted)
                    AbreVideoAulas(principal);
                delete assistente;
                MostraLogs(sessao, principal);
            });
        });
    });
    return app.exec();
}
