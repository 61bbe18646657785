/*
 * Builds the POP3 and SMTP session windows that a panel asks for and connects each one to its
 * mailbox, title and panel indicators. InstalaSessoesMonitor registers one factory per protocol; a
 * panel's request passes through Protegido, which turns an exception into a null session, to the
 * function that makes the window. POP3 windows write through an adapter that lends them the one
 * shared store: it sets the log and error callbacks, runs the operation and clears them again. The
 * shared store gets its auto-reply and Tandem hooks on first use.
 */
#include "monitor/untSessoesMonitor.h"

#include "common/untFuncoesGerais.h"
#include "monitor/dmDados_Monitor.h"
#include "monitor/untAutoResposta.h"
#include "monitor/untGlobais_Monitor.h"
#include "monitor/untPOP3.h"
#include "monitor/untPainelInfo.h"
#include "monitor/untPonteTandem.h"
#include "monitor/untSMTP.h"

#include <QPlainTextEdit>

#include <exception>
#include <type_traits>

namespace {

// What a POP3 window hands its session as the store: the program's store, with its log lines going
// to this window and its error indication to the panel while the messages are being written (and,
// for a group stored beside the session, while the group is prepared and concluded).
class TArmazemDaJanela : public IArmazenaEmail {
public:
    TArmazemDaJanela(TfrmPOP3& Janela, TfrmPainelInfo& Painel) : janela_(Janela), painel_(Painel) {}

    bool GravaEmail(const TEmailRecebido& Email, TGravacaoEmail& Resultado) override {
        QList<TGravacaoEmail> resultados;
        // A single message is stored as a group of one, so both calls go through the same callback
        // handling. If no result comes back, value(0) gives a default-constructed one instead of
        // reading past the end of the list.
        const bool gravou = GravaEmails({Email}, resultados);
        Resultado = resultados.value(0);
        return gravou;
    }
    int TamanhoGrupo() const override { return ArmazemMonitor().TamanhoGrupo(); }

    bool GravaEmails(const QList<TEmailRecebido>& Emails, QList<TGravacaoEmail>& Resultados) override {
        return ComJanela([&](TArmazenaEmail& a) { return a.GravaEmails(Emails, Resultados); });
    }

    std::unique_ptr<IGravacaoGrupo> IniciaGrupo(const QList<TEmailRecebido>& Emails) override {
        auto grupo = ComJanela([&](TArmazenaEmail& a) {
            // Refreshed before each group, so the shared store does not keep a module pointer from
            // an earlier call; it becomes null while DM() is null.
            a.ModuloGrupos = DM() ? DM()->ModuloGrupos() : nullptr;
            return a.IniciaGrupo(Emails);
        });
        if (!grupo)
            return nullptr;
        // The callbacks set by ComJanela are cleared once the group is prepared. The wrapper sets
        // them again when the group is concluded.
        return std::make_unique<TGrupoDaJanela>(*this, std::move(grupo));
    }

private:
    // Owns the store's group but only refers to the adapter, so it must not outlive the window
    // that holds the adapter.
    class TGrupoDaJanela : public IGravacaoGrupo {
    public:
        TGrupoDaJanela(TArmazemDaJanela& Dono, std::unique_ptr<IGravacaoGrupo> Grupo)
            : dono_(Dono), grupo_(std::move(Grupo)) {}
        bool Pronta() const override { return grupo_->Pronta(); }
        bool Conclui(QList<TGravacaoEmail>& Resultados) override {
            return dono_.ComJanela([&](TArmazenaEmail&) { return grupo_->Conclui(Resultados); });
        }

    private:
        TArmazemDaJanela& dono_;
        std::unique_ptr<IGravacaoGrupo> grupo_;
    };

    // Runs F over the program's store with this window's log and panel.
    template <class F> std::invoke_result_t<F, TArmazenaEmail&> ComJanela(F f) {
        TArmazenaEmail& armazem = ArmazemMonitor();
        // A category of 1 or more is kept. A lower one is taken from the global again at the next
        // call, so a store first used before the global was filled still gets it.
        if (armazem.IDCategoriaListaNegra < 1)
            armazem.IDCategoriaListaNegra = IDCategoriaListaNegra;
        // The window (and the panel that owns it) outlive the call; the callbacks end with it.
        armazem.Log = [this](const QString& Linha) { janela_.mmoLog->appendPlainText(Linha); };
        armazem.Erro = [this] { painel_.IndicaErro(); };
        // Clears the callbacks on every way out, also when f throws. The store is static and
        // outlives the windows, so callbacks left in it would point to a destroyed adapter. Calls
        // must not be nested: the end of the inner one would clear the callbacks of the outer one.
        struct Solta {
            TArmazenaEmail& a;
            ~Solta() {
                a.Log = nullptr;
                a.Erro = nullptr;
            }
        } solta{armazem};
        return f(armazem);
    }

    TfrmPOP3& janela_;
    TfrmPainelInfo& painel_;
};

class TJanelaPOP3Monitor : public TfrmPOP3 {
public:
    // The adapter keeps references to this window and to the panel, so the panel must outlive the
    // window.
    explicit TJanelaPOP3Monitor(TfrmPainelInfo& Painel) : armazem_(*this, Painel) {}
    IArmazenaEmail* Armazem() { return &armazem_; }

private:
    TArmazemDaJanela armazem_;
};

// The SMTP window; a request to send a given item also goes to the program's log.
class TJanelaSMTPMonitor : public TfrmSMTP {
public:
    void Conecta(int IDItem) override {
        if (IDItem > 0)
            Loga(windowTitle() + QStringLiteral(": envio do item %1 pedido").arg(IDItem));
        TfrmSMTP::Conecta(IDItem);
    }
};

std::unique_ptr<ISessaoPOP3> CriaJanelaPOP3(const TSQLCaixas& Caixa, TfrmPainelInfo& Painel,
                                            const QString& Titulo) {
    // Owned from the start, so an exception in the setup below frees the half-configured window
    // before Protegido catches it.
    auto janela = std::make_unique<TJanelaPOP3Monitor>(Painel);
    TSessaoPOP3* sessao = janela->Sessao;
    sessao->DefineConfigGlobal(&ConfigGlobal());
    sessao->DefineArmazem(janela->Armazem());
    janela->SetIDCaixa(Caixa.ID);
    janela->setWindowTitle(Titulo);
    sessao->Titulo = Titulo;
    janela->SetMeuPainel(&Painel);
    QObject::connect(sessao, &TSessaoPOP3::Erro, &Painel, &TfrmPainelInfo::IndicaErro);
    // The panel is the context object, so Qt drops the connection when the panel is destroyed and
    // the captured pointer is not used after that.
    QObject::connect(sessao, &TSessaoPOP3::Conectado, &Painel,
                     [p = &Painel] { p->IndicaAtividadePOP3(true); });
    QObject::connect(sessao, &TSessaoPOP3::Fechado, &Painel,
                     [p = &Painel] { p->IndicaAtividadePOP3(false); });
    QObject::connect(sessao, &TSessaoPOP3::EnviarPendentes, &Painel, &TfrmPainelInfo::EnviarPendentes);
    return janela;
}

std::unique_ptr<ISessaoSMTP> CriaJanelaSMTP(const TSQLCaixas& Caixa, TfrmPainelInfo& Painel,
                                            const QString& Titulo) {
    auto janela = std::make_unique<TJanelaSMTPMonitor>();
    TSessaoSMTP* sessao = janela->Sessao;
    // Inside the lambda the name means the free function, not the session member being set.
    sessao->ImportaSaidaTandem = [] { ImportaSaidaTandem(nullptr); };
    janela->SetIDCaixa(Caixa.ID);
    janela->setWindowTitle(Titulo);
    sessao->Titulo = Titulo;
    janela->SetMeuPainel(&Painel);
    QObject::connect(sessao, &TSessaoSMTP::Erro, &Painel, &TfrmPainelInfo::IndicaErro);
    QObject::connect(sessao, &TSessaoSMTP::Conectado, &Painel,
                     [p = &Painel] { p->IndicaAtividadeSMTP(true); });
    QObject::connect(sessao, &TSessaoSMTP::Fechado, &Painel,
                     [p = &Painel] { p->IndicaAtividadeSMTP(false); });
    return janela;
}

// A session that cannot be made (the mailbox row could not be read) leaves the panel's reserved one.
template <typename Sessao, typename Cria>
std::unique_ptr<Sessao> Protegido(Cria cria, const TSQLCaixas& Caixa, TfrmPainelInfo& Painel,
                                  const QString& Titulo) {
    try {
        return cria(Caixa, Painel, Titulo);
    } catch (const std::exception& e) {
        Loga(Titulo + QStringLiteral(": a sessão não foi criada: ") + QString::fromUtf8(e.what()));
        return nullptr;
    }
}

} // namespace

TArmazenaEmail& ArmazemMonitor() {
    static TArmazenaEmail armazem;
    // The initialiser of this second static runs once, after armazem is built. The hooks are
    // therefore in place before a caller gets the reference, and a hook replaced later is not
    // overwritten by the next call.
    static const bool ganchos = [] {
        armazem.EnviaAutoResposta = [](const TEmailRecebido& Email, const TSQLTickets& Ticket,
                                       const TSQLTicketsItem& Item) {
            return EnviaAutoResposta(Email, Ticket, Item);
        };
        armazem.DesviaParaTandem = [](const QList<const TSQLTicketsItem*>& Itens) {
            return DesviaParaTandem(Itens);
        };
        return true;
    }();
    Q_UNUSED(ganchos);
    return armazem;
}

void InstalaSessoesMonitor() {
    TFabricaSessoes fabrica;
    fabrica.POP3 = [](const TSQLCaixas& Caixa, TfrmPainelInfo& Painel, const QString& Titulo) {
        // The session type is written out because it appears only in Protegido's return type,
        // where it cannot be deduced.
        return Protegido<ISessaoPOP3>(&CriaJanelaPOP3, Caixa, Painel, Titulo);
    };
    fabrica.SMTP = [](const TSQLCaixas& Caixa, TfrmPainelInfo& Painel, const QString& Titulo) {
        return Protegido<ISessaoSMTP>(&CriaJanelaSMTP, Caixa, Painel, Titulo);
    };
    DefineFabricaSessoes(std::move(fabrica));
}
