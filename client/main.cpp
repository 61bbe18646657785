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

namespace {

// A sessão do programa e as telas que ele traz: vivem até o fim do processo (criadas na primeira
// chamada, já com a aplicação de pé).
TSessaoCliente& Sessao() {
    static TSessaoCliente sessao;
    return sessao;
}

TRegistroTelas& Telas() {
    static TRegistroTelas telas;
    return telas;
}

TfrmPrincipal_Cliente* janelaPrincipal = nullptr;

// O ator das operações de registro (o usuário logado) e o diálogo do servidor do módulo de dados.
void PreparaModuloDados(Tdm* dm) {
    DefineProvedorAtor([]() -> std::optional<TAtor> {
        if (!Sessao().UsuarioAtivo)
            return std::nullopt;
        TAtor a;
        a.ID = int(Sessao().UsuarioAtivo->ID);
        a.Nome = Sessao().UsuarioAtivo->Nome;
        a.Administrador = Sessao().UsuarioAtivo->Administrador;
        a.AcessaTelas = Sessao().GrupoAcessoAtivo ? Sessao().GrupoAcessoAtivo->AcessaTelas : QString();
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
}

// O comunicador: a busca do servidor de eventos corre enquanto o agente entra.
TfrmComInt_Cliente* CriaComunicador(Tdm* dm) {
    // O comunicador primeiro: a busca do servidor corre enquanto o agente entra.
    auto* comunicador = new TfrmComInt_Cliente;
    Sessao().Eventos = &comunicador->ComInt();
    // Depois do login o elo se vincula à sessão do agente (o bilhete vem num trabalho).
    LigaVinculoEventos(Sessao(), comunicador->ComInt());
    comunicador->ComInt().IDUsuario = [] { return Sessao().IDUsuario(); };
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
    return comunicador;
}

// As telas que o programa traz se registram aqui.
void RegistraTelas() {
    Telas().Registra(IDTelaAssinaturas, [] { return new TfrmAssinaturas(Sessao()); });
    // A tela de e-mails recebe as mensagens que a janela principal não trata.
    Telas().Registra(
        IDTelaEmails, [] { return new TfrmEmails(Sessao()); },
        [](QObject* Tela, const QString& Texto) {
            static_cast<TfrmEmails*>(Tela)->TrataMensagemInterna(Texto);
        });
    Telas().Registra(IDTelaClientes, [] { return new TfrmClientes(Sessao()); });
    Telas().Registra(IDTelaAcompanhamentoClientes, [] { return new TfrmAcompanhamentoClientes(Sessao()); });
    Telas().Registra(IDTelaTarefas, [] { return new TfrmTarefas(Sessao()); });
    Telas().Registra(IDTelaFluxoEmails, [] { return new TfrmFluxoEmails(Sessao()); });
    Telas().Registra(IDTelaResumos, [] { return new TfrmResumos(Sessao()); });
    RegistraTelasCasos(Telas(), Sessao());
    RegistraTelasAdministracao(Telas(), Sessao(), [] {
        if (janelaPrincipal)
            janelaPrincipal->SetaConfiguracoes();
    });
    RegistraTelaDicionario(Telas(), Sessao());
}

// As mensagens do elo de eventos para a janela principal.
void LigaComunicador(TfrmPrincipal_Cliente* principal, TfrmComInt_Cliente* comunicador) {
    comunicador->ComInt().TrataMensagem = [principal](const QString& Texto) {
        principal->TrataMensagemInterna(Texto);
    };
    // Os avisos perdidos enquanto o elo esteve fora: os contadores são lidos de novo, e a tela de
    // e-mails aberta relê as pastas e a lista como no F5.
    comunicador->ComInt().Ressincroniza = [principal] {
        principal->Logica().AtualizaContadores();
        if (auto* emails = qobject_cast<TfrmEmails*>(Telas().Aberta(IDTelaEmails)))
            if (QAction* f5 = emails->Acao(QStringLiteral("btnAtualizar")); f5 && f5->isEnabled())
                f5->trigger();
    };
}

// Os avisos da janela principal: tarefa nova, e-mail rejeitado, lembretes.
void LigaAvisos(TfrmPrincipal_Cliente* principal) {
    // Uma tarefa atribuída por outro agente: um aviso por mensagem, no canto da tela.
    principal->Logica().AvisoNovaTarefa = [](const QString& Descricao) {
        auto* aviso = new TfrmAvisoNovaTarefa(Sessao().Cores.Verde);
        aviso->SetaDescricao(Descricao);
        aviso->show();
    };
    // O aviso de e-mail rejeitado pela supervisão e, para o agente supervisionado, os lembretes.
    LigaAvisoRejeicoes(*principal, Sessao());
    // O lembrete de cada tarefa que chegou a hora, no canto inferior direito.
    // A tarefa é lida num trabalho; o lembrete aparece quando ela chega.
    principal->Logica().AbreLembrete = [](qint64 IDTarefa) {
        auto* lembrete = new TfrmTarefas_Lembrete(Sessao());
        lembrete->AbreTarefa(IDTarefa);
    };
}

void AgendaAssistente(TfrmPrincipal_Cliente* principal) {
    // Logo depois da entrada, para administradores: o assistente de uma instalação nova (quando
    // ainda falta algo) e, depois dele, os logs de erro. A pergunta ao servidor vai num trabalho;
    // a janela do assistente abre quando a resposta chega.
    QTimer::singleShot(500, principal, [principal] {
        auto* assistente = new TfrmWizard(Sessao(), principal);
        assistente->PrecisaMostrar([assistente, principal](bool Precisa) {
            // Fora da entrega da resposta: o assistente tem o seu próprio laço de eventos.
            QTimer::singleShot(0, principal, [assistente, principal, Precisa] {
                // Terminado com "Deseja ir para a tela de videoaulas?" marcado: as videoaulas.
                if (Precisa && assistente->exec() == QDialog::Accepted)
                    AbreVideoAulas(principal);
                delete assistente;
                MostraLogs(Sessao(), principal);
            });
        });
    });
}

} // namespace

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

    auto* dm = new Tdm;
    // O dicionário completo do corretor carrega ao lado de tudo o que segue.
    TCarregarDicionario::Inicia();
    Sessao().dm = dm;
    DefineModuloDados(dm);
    PreparaModuloDados(dm);
    auto* comunicador = CriaComunicador(dm);
    dm->AtualizaPeloServidor = [dm] { return AtualizaPeloServidor(*dm, OpcoesAtualizacaoPadrao()); };
    // A conexão e a conferência de versão fora da thread da janela, com a janela de espera.
    ConectaComEspera(*dm);
    ValidacaoAcesso(Sessao(), autoLogon);
    CarregaConfigGlobal(Sessao());
    ExecutaIntegracaoBNM(TFuncaoBNM::fnLogarConexao);
    DefineProvedorLocalizacaoArquivos([] { return Sessao().RaizArquivos; });

    RegistraTelas();
    auto* principal = new TfrmPrincipal_Cliente(Sessao(), Telas());
    // O módulo de relatórios: a lista é buscada já, sem perguntas (a tela de relatórios e o
    // cadastro de grupos a pedem de novo com as suas).
    Sessao().dmRel = new TdmRel(Sessao(), principal);
    Sessao().dmRel->BuscaRelatoriosServidor(false);
    CriaVerificadorOrtografico(Sessao(), principal);
    janelaPrincipal = principal;
    // As telas abrem umas às outras pela navegação da janela principal.
    static TNavegacaoCliente navegacao(Sessao(), Telas(), *principal);
    Sessao().Navegacao = &navegacao;
    principal->JanelaEventos = comunicador;
    principal->SetaConfiguracoes();
    LigaComunicador(principal, comunicador);
    // Sem gerenciador de janelas o pedido de maximizar não vale: a janela já nasce do tamanho da tela.
    if (QScreen* tela = QGuiApplication::primaryScreen())
        principal->setGeometry(tela->availableGeometry());
    principal->showMaximized();
    // As novidades do fabricante: 4 s depois de mostrada a janela, depois a cada 8 horas.
    principal->tmrNews.start(PrimeiraNovidadeMs);
    LigaAvisos(principal);
    AgendaAssistente(principal);
    return app.exec();
}
