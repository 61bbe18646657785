/*
 * Drives the e-mail screen: the folder tree with its counters, the row list of the folder on
 * screen, and the rules for buttons, shortcuts and favourites. Jobs read and write on the server
 * with captured values, and their callbacks check that the tree and list still match the request
 * before applying the result. Notices about messages patch rows and counters locally; a folder
 * whose count can't be worked out is marked uncertain and recounted when the counters signal
 * fires. The list keeps a version and a generation, so a refresh can bring just the changes.
 */
#include "client/email/logic/untEmailsLogica.h"

#include "client/email/logic/untNovoEmailLogica.h"
#include "client/logic/untBaseLogica.h"
#include "client/logic/untTransacaoSessao.h"
#include "common/untFuncoesGerais.h"
#include "common/untFuncoesSQL.h"
#include "model/dbCaixas.h"
#include "model/dbCaixasFavoritas.h"
#include "model/dbCategorias.h"
#include "model/dbGruposAcesso.h"
#include "model/dbTickets.h"
#include "model/dbUsuarios.h"
#include "platform/rest/Client.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <type_traits>
#include <unordered_set>

// ---------------------------------------------------------------------------------------------
// Botões e atalhos

std::map<QString, TEstadoBotao> EstadoBotoes(const TContextoBotoes& C) {
    // With no folder chosen these three flags are false, so the buttons follow the same rules as
    // in an ordinary mailbox.
    const bool S = C.TemPasta && C.Pasta == TTipoPasta::Spam;
    const bool L = C.TemPasta && C.Pasta == TTipoPasta::Lixeira;
    const bool O = C.TemPasta && C.Pasta == TTipoPasta::Saida;
    // A row already greyed out still has focus but no longer accepts actions that change or answer
    // it.
    const bool linhaOk = C.TemFoco && !C.FocoApagado;
    std::map<QString, TEstadoBotao> b;
    auto poe = [&b](const char* nome, bool habilitado, const QString& caption, bool visivel = true) {
        b[QString::fromLatin1(nome)] = TEstadoBotao{habilitado, visivel, caption};
    };
    // The outbox is not excluded here: there the same button stays enabled and is captioned as a
    // change to the waiting message.
    const bool responder = !S && !L && linhaOk && C.Selecionadas == 1;
    poe("btnAtualizar", true, QStringLiteral("Atualizar [F5]"));
    poe("btnResponder", responder,
        O                                                  ? QStringLiteral("Alterar")
        : (C.TemPasta && C.Pasta == TTipoPasta::Rascunhos) ? QStringLiteral("Continuar")
                                                           : QStringLiteral("Responder [Ctrl + R]"));
    poe("btnEncaminhar", responder, QStringLiteral("Encaminhar"));
    // Accepts several selected rows, unlike replying or assigning, which need exactly one.
    poe("btnFecharCaso", !S && !L && !O && linhaOk && C.Selecionadas > 0,
        QStringLiteral("Fechar Caso [Ctrl + Alt + C]"));
    // In the trash the same button restores, so that folder must not disable it.
    poe("btnApagar", !S && linhaOk,
        L ? QStringLiteral("Restaurar Item") : QStringLiteral("Apagar [Ctrl + Del]"));
    const bool umaNormal = !S && !L && !O && linhaOk && C.Selecionadas == 1;
    poe("btnDesignar", umaNormal, QStringLiteral("Designar [Alt + D]"));
    poe("btnComentarios", umaNormal, QStringLiteral("Comentários"));
    poe("btnApagarSPAM", !L && !O, QStringLiteral("Apagar SPAMs"));
    // The caption follows the focused row alone, and the size of the selection does not matter.
    poe("btnMarcarSPAM", !L && !O && linhaOk,
        C.FocoSpam ? QStringLiteral("Desmarcar como SPAM")
                   : QStringLiteral("Marcar como SPAM [Ctrl + Shift + Del]"));
    poe("btnEnviarAgora", O, QStringLiteral("Enviar Agora"), O);
    // The right decides whether the button is shown in the trash; the row count only decides
    // whether it can be pressed.
    const bool limpar = L && C.PodeLimparLixeira;
    poe("btnLimparLixeira", limpar && C.Linhas > 0, QStringLiteral("Limpar Lixeira"), limpar);
    // These two look at the focus alone, so they stay available on a greyed row and in the spam
    // and trash folders.
    poe("btnHistorico", C.TemFoco, QStringLiteral("Histórico"));
    poe("btnPrioridade", C.TemFoco, QStringLiteral("Definir Prioridade"));
    const bool cliente = C.TemFoco && C.Selecionadas == 1;
    poe("btnAbrirCliente", cliente, QStringLiteral("Abrir Cliente"));
    poe("btnAbrirTickets", cliente, QStringLiteral("Abrir Tickets"));
    poe("btnAcompanhar", cliente, QStringLiteral("Acompanhar Cliente"));
    poe("btnMesclarClientes", false, QStringLiteral("Mesclar Clientes"));
    poe("btnNovoEmail", true, QStringLiteral("Novo E-mail [Ctrl + N]"));
    return b;
}

const std::vector<TAtalho>& AtalhosEmails() {
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid.
    static const std::vector<TAtalho> a{
        {Qt::AltModifier, Qt::Key_B, QStringLiteral("btnTudo")},
        {Qt::AltModifier, Qt::Key_D, QStringLiteral("btnDesignar")},
        {Qt::AltModifier, Qt::Key_P, QStringLiteral("btnConsultar")},
        {Qt::ControlModifier, Qt::Key_Return, QStringLiteral("btnEnviarEmail")},
        {Qt::ControlModifier, Qt::Key_Delete, QStringLiteral("btnApagar")},
        {Qt::ControlModifier, Qt::Key_N, QStringLiteral("btnNovoEmail")},
        {Qt::ControlModifier, Qt::Key_R, QStringLiteral("btnResponder")},
        {Qt::ControlModifier, Qt::Key_S, QStringLiteral("btnSalvarRascunho")},
        {Qt::ControlModifier, Qt::Key_F4, QStringLiteral("btnFechar")},
        {Qt::ShiftModifier | Qt::ControlModifier, Qt::Key_Delete, QStringLiteral("btnMarcarSPAM")},
        {Qt::AltModifier | Qt::ControlModifier, Qt::Key_C, QStringLiteral("btnFecharCaso")},
        {Qt::NoModifier, Qt::Key_F5, QStringLiteral("btnAtualizar"), true},
    };
    return a;
}

QString BotaoDoAtalho(Qt::KeyboardModifiers Modificadores, int Tecla) {
    // Drops flags such as the keypad one. Ctrl with the keypad Enter arrives as Control plus
    // Keypad and Key_Enter; after the mask and the key swap below it matches Ctrl+Return and gives
    // btnEnviarEmail.
    const Qt::KeyboardModifiers m =
        Modificadores & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (Tecla == Qt::Key_Enter)
        Tecla = Qt::Key_Return;
    // Modifiers must match exactly, which is what separates Ctrl+Del (btnApagar) from
    // Ctrl+Shift+Del (btnMarcarSPAM). F5 is the entry that accepts whatever modifiers are held.
    for (const TAtalho& a : AtalhosEmails())
        if (a.Tecla == Tecla && (a.QualquerModificador || a.Modificadores == m))
            return a.Botao;
    return {};
}

// ---------------------------------------------------------------------------------------------
// Favoritas

QList<TFavorita> CarregaFavoritas(TSessaoCliente& Sessao) {
    return LeFavoritas(Sessao).Valor();
}

// Goes through the same result twice: the first pass gathers mailbox IDs for the name lookup, the
// second builds the captions.
TResultadoDe<QList<TFavorita>> LeFavoritas(TSessaoCliente& Sessao) {
    TEscopoSessao escopo(Sessao);
    QList<TFavorita> lista;
    auto f =
        TSQLCaixasFavoritas::CriaEPopula(QStringLiteral("IDUsuario=?"), QVariantList{Sessao.IDUsuario()});
    if (!f->fillTable())
        return FalhaDoServidor(QStringLiteral("Não foi possível ler as caixas favoritas"));
    // Os nomes das caixas numa consulta só, não um por favorita.
    QList<qint64> caixas;
    // A favourite of a whole mailbox is stored with the offset added, so the offset comes off to
    // reach the mailbox that has the name.
    while (f->fillOne())
        caixas << (f->IDCaixa > DeslocamentoEntrada ? f->IDCaixa - DeslocamentoEntrada : f->IDCaixa);
    CarregaNomes({}, caixas);
    // The first pass left the cursor at the end; without the rewind the second loop would find no
    // rows and the list would be empty.
    f->fillRewind();
    while (f->fillOne()) {
        TFavorita fav;
        fav.IDCaixa = f->IDCaixa;
        // An empty name here means the ID is not a special folder, and the caption is then built
        // from the mailbox and its group.
        fav.Caption = NomePastaEspecial(f->IDCaixa);
        if (fav.Caption.isEmpty())
            fav.Caption = f->IDCaixa > DeslocamentoEntrada
                              ? QStringLiteral("Caixa de Entrada / ") +
                                    NomeCaixaComGrupo(f->IDCaixa - DeslocamentoEntrada)
                              : NomeCaixaComGrupo(f->IDCaixa);
        lista << fav;
    }
    return lista;
}

TResultadoFavorita AdicionaFavorita(TSessaoCliente& Sessao, int IDCaixa) {
    if (IDCaixa <= 0)
        return TResultadoFavorita::Recusada;
    TEscopoSessao escopo(Sessao);
    orm::Rest& dados = ModuloDados().Dados();
    // The count can be missing, which means the query failed; that is kept apart from zero, which
    // means the favourite may be inserted.
    const auto n = dados.count(TSQLCaixasFavoritas::Def(), QStringLiteral("IDUsuario=? and IDCaixa=?"),
                               {Sessao.IDUsuario(), IDCaixa});
    if (!n)
        return TResultadoFavorita::Falhou;
    if (*n > 0)
        return TResultadoFavorita::JaExiste;
    TSQLCaixasFavoritas f;
    f.IDUsuario = int(Sessao.IDUsuario());
    f.IDCaixa = IDCaixa;
    return f.Insere(true, false) > 0 ? TResultadoFavorita::Adicionada : TResultadoFavorita::Falhou;
}

bool ApagaFavorita(TSessaoCliente& Sessao, int IDCaixa) {
    TEscopoSessao escopo(Sessao);
    orm::Rest& dados = ModuloDados().Dados();
    auto r = dados.select(TSQLCaixasFavoritas::Def(), {QStringLiteral("ID")},
                          QStringLiteral("IDUsuario=? and IDCaixa=?"), {Sessao.IDUsuario(), IDCaixa});
    if (!r)
        return false;
    bool ok = true;
    // Deletes each matching row, so duplicates go too. The removal stands before "&& ok" so that
    // one failure does not stop the rest from being tried. With no matching row the result is
    // true.
    for (int l = 0; l < r->rowCount(); ++l)
        ok = dados.remove(TSQLCaixasFavoritas::Def(), r->value(l, 0).toLongLong()) && ok;
    return ok;
}

// ---------------------------------------------------------------------------------------------
// TVisaoEmails

TVisaoEmails::TVisaoEmails(TSessaoCliente& Sessao, QObject* Dono)
    : QObject(Dono), sessao_(Sessao), arvore_(Sessao), modelo_(this), trabalhos_(Sessao, this) {
    trabalhos_.Oque = QStringLiteral("Não foi possível atualizar a tela de e-mails");
    // Toda mudança dos contadores (desta lógica ou da janela) olha se alguma pasta ficou incerta.
    connect(this, &TVisaoEmails::ContadoresMudaram, this, &TVisaoEmails::recontaIncertas);
}

// Tells from a list row whether its item is in a given folder, so that counters can be changed
// without asking the server. Talvez means the row can't prove it, and the folder then has to rely
// on what it knows itself. A greyed row proves nothing, because its item may have left already.
TVisaoEmails::TPertence TVisaoEmails::pertence(const TLinhaEmail& Linha, int Pasta) const {
    // A linha da lista está na pasta da tela; as pastas são disjuntas, fora a do usuário numa caixa,
    // que está dentro da caixa inteira.
    if (Linha.Apagado || !arvore_.Valido(iPastaAtual) || !arvore_.Valido(Pasta))
        return TPertence::Talvez;
    if (Pasta == iPastaAtual)
        return TPertence::Sim;
    // Besides the folder on screen, only its twin can hold the same item: a user's own mailbox and
    // the whole mailbox around it.
    if (Pasta != arvore_.Gemea(iPastaAtual))
        return TPertence::Nao;
    if (arvore_.Pasta(iPastaAtual).Tipo() == TTipoPasta::Caixa)
        return TPertence::Sim;
    // Here the whole mailbox is on screen. A row assigned to user 8 is not in the own mailbox of
    // user 5; a row assigned to user 5 is.
    return Linha.IDAtendente == IDUsuario() ? TPertence::Sim : TPertence::Nao;
}

// Runs on each ContadoresMudaram and emits that signal itself when a recount succeeds. The loop
// ends because the flags are cleared before the request, so the next call finds nothing unless a
// folder became uncertain meanwhile.
void TVisaoEmails::recontaIncertas() {
    // Um de cada vez: o fim deste olha de novo as que ficaram incertas no meio.
    if (recontando_)
        return;
    std::vector<int> ids;
    for (int p = 0; p < arvore_.Quantas(); ++p)
        if (arvore_.Pasta(p).Incerta()) {
            ids.push_back(arvore_.Pasta(p).IDCaixa);
            // Daqui em diante, incerta quer dizer "mudou depois do pedido".
            arvore_.Pasta(p).MarcaIncerta(false);
        }
    if (ids.empty())
        return;
    recontando_ = true;
    TSessaoCliente* sessao = &sessao_;
    trabalhos_.Roda<std::vector<TContagemPasta>>(
        QStringLiteral("reconta"), [sessao, ids] { return ContaPastas(*sessao, ids); },
        [this, ids](TResultadoDe<std::vector<TContagemPasta>> r) {
            // Released before the result is checked; otherwise one failed recount would block the
            // later ones.
            recontando_ = false;
            if (!r.Ok()) {
                // O aviso do relay não é pedido de ninguém: a falha fica no registro, e a próxima
                // atualização traz os contadores.
                Loga(r.Erro());
                return;
            }
            // Counts come back in the order of the IDs sent, so position i joins the two lists.
            for (size_t i = 0; i < ids.size() && i < r.Valor().size(); ++i) {
                // Looked up again by ID because indexes may have shifted since the request; a
                // folder that is gone is skipped.
                const int p = arvore_.PegaIndexPeloIDCaixa(ids[i]);
                if (p < 0)
                    continue;
                // Read before the count is stored and set again afterwards, so a change that
                // arrived during the request still gets its own recount.
                const bool deNovo = arvore_.Pasta(p).Incerta();
                arvore_.Pasta(p).Recebe(r.Valor()[i]);
                if (deNovo)
                    arvore_.Pasta(p).MarcaIncerta();
                avisaPasta(p);
            }
            Q_EMIT ContadoresMudaram();
        });
}

void TVisaoEmails::avisaPasta(int Indice) {
    // The callback is optional, and a negative index, meaning no such folder, is ignored.
    if (Indice >= 0 && PastaMudou)
        PastaMudou(Indice);
}

void TVisaoEmails::CarregaCategorias() {
    TResultadoDe<std::map<int, QColor>> r = LeCategorias(sessao_);
    // On failure the model keeps the colours it already had.
    if (r.Ok())
        modelo_.SetaCategorias(std::move(r.Valor()));
}

void TVisaoEmails::CriaCaixas() {
    trabalhos_.Descarta();
    // The discarded recount will not reach the callback that clears this flag, so it has to be
    // cleared here or recounting would stay blocked.
    recontando_ = false;
    arvore_.CriaCaixas();
    // This value is not a folder index, so Atualiza below only counts the folders and reads no
    // list.
    iPastaAtual = iPastaPedida = -99999;
    versaoLista_ = 0;
    modelo_.Carrega({});
    Atualiza();
}

// ---------------------------------------------------------------------------------------------
// Formas assíncronas

namespace {

// Gathers all that opening the screen needs, so that the screen is changed in one go or, when one
// of the reads fails, not at all.
struct TAbertura {
    std::vector<TCaixaUsuario> Caixas;
    std::vector<TContagemPasta> Contagem;
    std::map<int, QColor> Categorias;
};

struct TAtualizacao {
    std::vector<TContagemPasta> Contagem;
    int Pasta = -1;
    qint64 Desde = 0;                 // a versão da lista na tela quando o pedido saiu
    std::optional<TListaPasta> Lista; // nulo quando nenhuma pasta estava na tela
};

// O que a árvore teria com estas caixas: os IDs das pastas, na ordem dos índices.
std::vector<int> IDsDasPastas(TSessaoCliente& Sessao, const std::vector<TCaixaUsuario>& Caixas) {
    // A throwaway tree: the order of folders comes from Monta, and the job needs that order
    // without touching the tree the screen is using.
    TArvorePastas arvore(Sessao);
    arvore.Monta(Caixas);
    return arvore.IDsCaixa();
}

} // namespace

// Opens the screen without blocking it. The job fills one TAbertura, and the callback replaces
// tree, counters, colours and list together. TelaAberta is emitted on failure too, and in that
// case the previous tree and list are left as they were.
void TVisaoEmails::AbreTela() {
    trabalhos_.Descarta();
    recontando_ = false;
    TSessaoCliente* sessao = &sessao_;
    trabalhos_.Roda<TAbertura>(
        QStringLiteral("tela"),
        [sessao]() -> TResultadoDe<TAbertura> {
            TAbertura a;
            // Os três pedidos correm juntos, cada um numa thread com a sua ligação, e a tela espera
            // só o mais longo: as categorias e a contagem não dependem da leitura das caixas (a
            // contagem vai pelas caixas que a sessão diz que o usuário vê, as mesmas que
            // LeCaixasUsuario lê).
            TTrabalhos::TAoLado<TResultadoDe<std::map<int, QColor>>> categorias =
                TTrabalhos::AoLado([sessao] { return LeCategorias(*sessao); });
            TTrabalhos::TAoLado<TResultadoDe<TContagemPastas>> contagem = TTrabalhos::AoLado([sessao] {
                return ContaPastasDasCaixas(*sessao, CaixasDoUsuario(*sessao), PastasEspeciais());
            });
            // Read in the job's own thread, after the other two requests have started; putting it
            // first would make them wait for it.
            TResultadoDe<std::vector<TCaixaUsuario>> caixas = LeCaixasUsuario(*sessao);
            if (!caixas)
                return TResultado(caixas);
            a.Caixas = std::move(caixas.Valor());
            TResultadoDe<TContagemPastas> itens = contagem.Valor();
            if (!itens)
                return TResultado(itens);
            // The counts were requested before the folder order was known, so they are put in tree
            // order now, as RecebeContagem gets no IDs to match them by.
            a.Contagem = ContagemNaOrdem(itens.Valor(), IDsDasPastas(*sessao, a.Caixas));
            TResultadoDe<std::map<int, QColor>> cores = categorias.Valor();
            if (!cores)
                return TResultado(cores);
            a.Categorias = std::move(cores.Valor());
            return a;
        },
        [this](TResultadoDe<TAbertura> r) {
            if (r.Ok()) {
                // The tree must exist before the counts are handed to it.
                arvore_.Monta(std::move(r.Valor().Caixas));
                arvore_.RecebeContagem(r.Valor().Contagem);
                modelo_.SetaCategorias(std::move(r.Valor().Categorias));
                // Indexes of the old tree mean nothing in the new one, so no folder is shown until
                // one is opened.
                iPastaAtual = iPastaPedida = -99999;
                versaoLista_ = 0;
                modelo_.Carrega({});
                removidos_.clear();
                for (int i = 0; i < arvore_.Quantas(); ++i)
                    avisaPasta(i);
                Q_EMIT ContadoresMudaram();
            }
            Q_EMIT TelaAberta(r);
        });
}

// Asks for the folder's full list and applies it when it arrives; until then the previous folder
// stays on screen. iPastaPedida holds the requested folder and iPastaAtual the one shown, and they
// differ only while a request is pending.
void TVisaoEmails::AbrePasta(int Indice, bool Forca) {
    if (!arvore_.Valido(Indice))
        return;
    // Both must match: going back to the shown folder while another is pending is treated as a new
    // request. When both match, PastaAberta is emitted before this call returns.
    if (Indice == iPastaAtual && Indice == iPastaPedida && !Forca) {
        trabalhos_.Descarta(QStringLiteral("pasta"));
        Q_EMIT PastaAberta(Indice, TResultado());
        return;
    }
    iPastaPedida = Indice;
    TSessaoCliente* sessao = &sessao_;
    const int idCaixa = arvore_.Pasta(Indice).IDCaixa;
    trabalhos_.Roda<TListaPasta>(
        QStringLiteral("pasta"), [sessao, idCaixa] { return LePastaInteira(*sessao, idCaixa); },
        [this, Indice, idCaixa](TResultadoDe<TListaPasta> r) {
            // A árvore foi refeita no meio: a pasta do pedido já não é a do índice.
            const bool mesma = arvore_.Valido(Indice) && arvore_.Pasta(Indice).IDCaixa == idCaixa;
            // The order of the conditions matters: the list is applied only after a good answer
            // for an unchanged folder. The value says whether the screen moved to another folder,
            // which a forced reload does not.
            const bool mudou = r.Ok() && mesma && aplicaPasta(Indice, std::move(r.Valor()));
            if (!r.Ok() || !mesma)
                iPastaPedida = iPastaAtual; // a tela fica na pasta que mostrava
            Q_EMIT PastaAberta(Indice, r);
            // O título da sessão depois que a tela tem a lista.
            if (mudou)
                tituloAsync(Indice);
        });
}

// Refreshes all counters and the list on screen in one job. The list is asked for as changes since
// the version held now, and the callback checks tree, folder, version and generation before using
// any of it.
void TVisaoEmails::AtualizaTudo(qint64 IDFocado) {
    // A lista pedida antes fica velha: a atualização traz a da pasta na tela.
    trabalhos_.Descarta(QStringLiteral("pasta"));
    // The pending folder request was just dropped, so the requested folder goes back to the one
    // shown.
    iPastaPedida = iPastaAtual;
    TSessaoCliente* sessao = &sessao_;
    // Serves twice: as the list of folders to count and, in the callback, as proof that the tree
    // is still the one the counts were made for.
    const std::vector<int> ids = arvore_.IDsCaixa();
    const int pasta = iPastaAtual;
    // Zero stands for no folder on screen, and the job then skips the list.
    const int idPasta = arvore_.Valido(pasta) ? arvore_.Pasta(pasta).IDCaixa : 0;
    const qint64 desde = versaoLista_, geracao = geracaoLista_;
    trabalhos_.Roda<TAtualizacao>(
        QStringLiteral("atualiza"),
        [sessao, ids, pasta, idPasta, desde, geracao]() -> TResultadoDe<TAtualizacao> {
            TAtualizacao a;
            // O que mudou na pasta na tela corre ao lado da contagem (thread com a sua ligação).
            TTrabalhos::TAoLado<TResultadoDe<TListaPasta>> lista =
                idPasta != 0 ? TTrabalhos::AoLado([sessao, idPasta, geracao, desde] {
                    return LePastaDesde(*sessao, idPasta, geracao, desde);
                })
                             : TTrabalhos::TAoLado<TResultadoDe<TListaPasta>>();
            TResultadoDe<std::vector<TContagemPasta>> itens = ContaPastas(*sessao, ids);
            if (!itens)
                return TResultado(itens);
            a.Contagem = std::move(itens.Valor());
            a.Pasta = pasta;
            a.Desde = desde;
            // False for the empty object made when no folder was on screen; its value must not be
            // asked for in that case.
            if (lista.Pedido()) {
                TResultadoDe<TListaPasta> linhas = lista.Valor();
                if (!linhas)
                    return TResultado(linhas);
                a.Lista = std::move(linhas.Valor());
            }
            return a;
        },
        [this, ids, IDFocado](TResultadoDe<TAtualizacao> r) {
            // Stays -1 when no focus was asked for, when the item is no longer listed, or when the
            // answer was not applied.
            int linha = -1;
            // A árvore refeita no meio (outra abertura): esta contagem já não vale.
            if (r.Ok() && arvore_.IDsCaixa() == ids) {
                arvore_.RecebeContagem(r.Valor().Contagem);
                for (int i = 0; i < arvore_.Quantas(); ++i)
                    avisaPasta(i);
                removidos_.clear();
                // As mudanças valem sobre a lista da versão de que partiram (outra leitura no meio
                // já a trocou); a lista inteira vale sempre.
                std::optional<TListaPasta>& lista = r.Valor().Lista;
                // Suppose the request left with version 40 and another read has since brought 42.
                // The changes counted from 40 are dropped, the list stays at 42, and the next
                // refresh asks from there. A complete list does not depend on a starting version
                // and is taken.
                if (lista && r.Valor().Pasta == iPastaAtual &&
                    (lista->Completa ||
                     (r.Valor().Desde == versaoLista_ && lista->Geracao == geracaoLista_))) {
                    aplicaPasta(r.Valor().Pasta, std::move(*lista));
                    // The row is searched for after the list changed, since its position may have
                    // moved.
                    if (IDFocado > 0)
                        linha = modelo_.LinhaDoID(IDFocado);
                }
                Q_EMIT ContadoresMudaram();
            }
            Q_EMIT Atualizado(linha, r);
        });
}

// Recounts one folder on the queue the caller supplies. A failed answer leaves the old count in
// place, and an index that is not valid, such as that of a twin that does not exist, does nothing.
void TVisaoEmails::RecontaPasta(int Indice, TTrabalhos& Fila) {
    if (!arvore_.Valido(Indice))
        return;
    const int idCaixa = arvore_.Pasta(Indice).IDCaixa;
    TSessaoCliente* sessao = &sessao_;
    Fila.Roda<std::vector<TContagemPasta>>(
        QStringLiteral("reconta%1").arg(idCaixa),
        [sessao, idCaixa] { return ContaPastas(*sessao, {idCaixa}); },
        [this, Indice, idCaixa](TResultadoDe<std::vector<TContagemPasta>> r) {
            if (!r.Ok() || r.Valor().size() != 1)
                return;
            // The index is trusted only if it still leads to the same mailbox after the wait.
            if (!arvore_.Valido(Indice) || arvore_.Pasta(Indice).IDCaixa != idCaixa)
                return;
            arvore_.Pasta(Indice).Recebe(r.Valor().front());
            avisaPasta(Indice);
            Q_EMIT ContadoresMudaram();
        });
}

// Runs the handover write as a job and changes the screen only after it succeeds. Assumido is
// emitted in both cases, so the caller must look at the result before opening the composition.
void TVisaoEmails::AssumeEmail(qint64 IDItem, const QString& UsuarioDaLinha, TTrabalhos& Fila) {
    TSessaoCliente* sessao = &sessao_;
    TTrabalhos* fila = &Fila;
    Fila.Roda<bool>(
        QString(),
        [sessao, IDItem, UsuarioDaLinha]() -> TResultadoDe<bool> {
            const TResultado r = GravaAssumirEmail(*sessao, IDItem, UsuarioDaLinha);
            if (!r.Ok())
                return r;
            return true;
        },
        [this, IDItem, fila](TResultadoDe<bool> r) {
            if (r.Ok()) {
                // The row is found by ID again because the list may have changed while the write
                // was running; the write stands even if the row is gone.
                const int l = modelo_.LinhaDoID(IDItem);
                if (l >= 0)
                    modelo_.MudaAtendente(l, int(IDUsuario()),
                                          sessao_.UsuarioAtivo ? sessao_.UsuarioAtivo->Nome : QString());
                // Assigning moves the item into the agent's own mailbox while the whole mailbox
                // still holds it, so the pair is recounted.
                RecontaPasta(iPastaAtual, *fila);
                RecontaPasta(arvore_.Gemea(iPastaAtual), *fila);
            }
            Q_EMIT Assumido(IDItem, r);
        });
}

void TVisaoEmails::MarcaLidoItem(qint64 IDItem, bool Lido) {
    TSessaoCliente* sessao = &sessao_;
    trabalhos_.Roda<QString>(
        QString(), [sessao, IDItem, Lido] { return LeituraServidor(*sessao, IDItem, Lido); },
        [this, IDItem, Lido](TResultadoDe<QString> r) {
            // The server's answer carries the text of who read the item, which the row needs, so
            // nothing is changed on screen before it arrives.
            if (r.Ok())
                aplicaLido(IDItem, Lido, r.Valor());
            Q_EMIT LidoMarcado(IDItem, r);
        });
}

// Shared by the blocking and the queued way of marking. It updates the row, then corrects the
// counters of the folders that hold the item; the server must already have accepted the change.
void TVisaoEmails::aplicaLido(qint64 IDItem, bool Lido, const QString& LidoPor) {
    const int linha = modelo_.LinhaDoID(IDItem);
    std::optional<TLinhaEmail> antes;
    if (linha >= 0) {
        // A copy, taken before the row changes: the old reading state is what tells a folder
        // whether its unread count moves.
        antes = modelo_.Linha(linha);
        modelo_.MudaLeitura(linha, Lido, LidoPor);
    }
    // A leitura muda em toda pasta que conta o item: a da caixa, a caixa inteira e a da tela.
    std::vector<int> pastas{iPastaAtual};
    if (antes) {
        pastas.push_back(arvore_.PegaIndexPeloIDCaixa(antes->IDCaixa));
        pastas.push_back(arvore_.PegaIndexPeloIDCaixa(antes->IDCaixa + DeslocamentoEntrada));
    } else {
        // A linha saiu da lista no meio: toda pasta que conhece o item.
        for (int p = 0; p < arvore_.Quantas(); ++p)
            if (arvore_.Pasta(p).Tem(IDItem))
                pastas.push_back(p);
    }
    // Removes repeats so a folder is not corrected twice. With the folder on screen at index 4,
    // the item's mailbox also at 4 and its whole mailbox at 9, {4, 4, 9} becomes {4, 9}.
    std::sort(pastas.begin(), pastas.end());
    pastas.erase(std::unique(pastas.begin(), pastas.end()), pastas.end());
    for (int p : pastas) {
        if (!arvore_.Valido(p))
            continue;
        // A linha da lista diz se o item está na pasta e com que leitura estava.
        const TPertence e = antes ? pertence(*antes, p) : TPertence::Talvez;
        if (e == TPertence::Nao)
            continue;
        // When the row proves the item is in the folder, its former state goes along; otherwise
        // the folder has only its own knowledge of the item.
        const bool mudou = e == TPertence::Sim ? arvore_.Pasta(p).MudaLido(IDItem, Lido, antes->Lido)
                                               : arvore_.Pasta(p).MudaLido(IDItem, Lido);
        if (mudou)
            avisaPasta(p);
    }
    Q_EMIT ContadoresMudaram();
}

// The blocking counterpart of AtualizaTudo. It returns the new position of the focused item, or -1
// when there is none or when a refresh is already running.
int TVisaoEmails::Atualiza(qint64 IDFocado) {
    // Callbacks and model changes made during a refresh could lead back here; the flag turns such
    // a call away.
    if (bAtualizandoPastas)
        return -1;
    bAtualizandoPastas = true;
    int linha = -1;
    try {
        arvore_.ContaTodas();
        for (int i = 0; i < arvore_.Quantas(); ++i)
            avisaPasta(i);
        removidos_.clear();
        if (arvore_.Valido(iPastaAtual)) {
            // A folder answer still on its way would put an older list over the one read here.
            trabalhos_.Descarta(QStringLiteral("pasta"));
            TResultadoDe<TListaPasta> r =
                LePastaDesde(sessao_, arvore_.Pasta(iPastaAtual).IDCaixa, geracaoLista_, versaoLista_);
            // Uma falha deixa a lista que estava na tela.
            if (r.Ok())
                aplicaPasta(iPastaAtual, std::move(r.Valor()));
            if (IDFocado > 0)
                linha = modelo_.LinhaDoID(IDFocado);
        }
    } catch (const std::exception& e) {
        Loga(QStringLiteral("Atualização das pastas: ") + QString::fromUtf8(e.what()));
    }
    // Reached after a caught exception as well; otherwise the flag would stay set and later
    // refreshes would return at once.
    bAtualizandoPastas = false;
    Q_EMIT ContadoresMudaram();
    return linha;
}

// The blocking counterpart of AbrePasta. True means the folder is on screen, even when nothing had
// to be read; false leaves the earlier folder and list in place.
bool TVisaoEmails::MostraPasta(int Indice, bool Forca) {
    if (!arvore_.Valido(Indice))
        return false;
    if (Indice == iPastaAtual && !Forca)
        return true;
    trabalhos_.Descarta(QStringLiteral("pasta"));
    TResultadoDe<TListaPasta> r = LePastaInteira(sessao_, arvore_.Pasta(Indice).IDCaixa);
    // Uma falha deixa a lista que estava na tela.
    if (!r.Ok())
        return false;
    if (aplicaPasta(Indice, std::move(r.Valor())))
        SetaVisualizando(sessao_, QStringLiteral("E-mails > ") + arvore_.Pasta(Indice).Nome);
    return true;
}

// The one place that replaces or patches the list. It returns true only when a complete list moved
// the screen to another folder, which is what the callers use to decide on updating the session
// title.
bool TVisaoEmails::aplicaPasta(int Indice, TListaPasta Lista) {
    const bool mudou = Indice != iPastaAtual;
    if (!Lista.Completa) {
        // Mudanças só valem sobre a lista da própria pasta.
        if (!mudou)
            aplicaMudancas(std::move(Lista));
        return false;
    }
    iPastaAtual = iPastaPedida = Indice;
    const TInfoCaixa& p = arvore_.Pasta(Indice);
    // Rows of the outbox name the recipient, so the column heading changes with the folder.
    modelo_.SetaCaptionDe(p.Tipo() == TTipoPasta::Saida ? QStringLiteral("Para") : QStringLiteral("De"));
    // Version and generation come from the same answer as the rows. The next partial refresh
    // starts from them, so they must not be set without loading the list.
    versaoLista_ = Lista.Versao;
    geracaoLista_ = Lista.Geracao;
    modelo_.Carrega(std::move(Lista.Linhas));
    return mudou;
}

// Patches the list in place: first the rows that left, then the changed and new ones, then the
// greyed rows the server did not mention.
void TVisaoEmails::aplicaMudancas(TListaPasta Mudancas) {
    // Collects the IDs the answer speaks of. Suppose rows 11 and 12 are grey and the answer says
    // only that 11 leaves: 11 is removed, and 12, not in this set, is shown as normal again.
    std::unordered_set<qint64> lidos(Mudancas.Saem.begin(), Mudancas.Saem.end());
    for (const qint64 id : Mudancas.Saem)
        modelo_.Remove(modelo_.LinhaDoID(id));
    for (TLinhaEmail& linha : Mudancas.Linhas) {
        lidos.insert(linha.ID);
        const int l = modelo_.LinhaDoID(linha.ID);
        if (l >= 0)
            modelo_.Troca(l, linha);
        else
            modelo_.Adiciona(std::move(linha));
    }
    // Uma linha cinza que não mudou desde a versão da lista continua na pasta.
    for (const qint64 id : modelo_.IDsApagados())
        if (!lidos.count(id)) {
            const int l = modelo_.LinhaDoID(id);
            // A copy is edited and handed back through Troca, so the model learns of the change.
            TLinhaEmail volta = modelo_.Linha(l);
            volta.Apagado = false;
            modelo_.Troca(l, volta);
        }
    // Moved forward after the changes are in, so the next request starts where this one ended.
    versaoLista_ = Mudancas.Versao;
}

void TVisaoEmails::tituloAsync(int Indice) {
    // O título da tela na linha de sessão: depois da lista, sem a tela esperar por ele.
    TSessaoCliente* sessao = &sessao_;
    // Built before the job starts, because the tree may be replaced while the job runs.
    const QString titulo = QStringLiteral("E-mails > ") + arvore_.Pasta(Indice).Nome;
    trabalhos_.Roda<bool>(
        QStringLiteral("titulo"),
        [sessao, titulo]() -> TResultadoDe<bool> {
            SetaVisualizando(*sessao, titulo);
            return true;
        },
        [](TResultadoDe<bool>) {});
}

void TVisaoEmails::RemoveLinha(int Linha) {
    if (Linha < 0 || Linha >= modelo_.rowCount())
        return;
    // A copy, since the row is needed after it has left the model.
    const TLinhaEmail l = modelo_.Linha(Linha);
    // O que a linha diz das pastas, antes que ela saia.
    std::vector<std::pair<int, TPertence>> pastas;
    // Up to three folders, without repeats: the folder on screen is often one of the item's two
    // mailboxes and would otherwise lose the item twice.
    for (const int p : {arvore_.PegaIndexPeloIDCaixa(l.IDCaixa),
                        arvore_.PegaIndexPeloIDCaixa(l.IDCaixa + DeslocamentoEntrada), iPastaAtual})
        if (arvore_.Valido(p) &&
            std::none_of(pastas.begin(), pastas.end(), [p](const auto& x) { return x.first == p; }))
            pastas.emplace_back(p, pertence(l, p));
    modelo_.Remove(Linha);
    // O item sai das pastas da sua caixa e da pasta na tela; cada pasta conta a saída uma vez.
    bool lido = l.Lido;
    for (const auto& [p, e] : pastas) {
        TInfoCaixa& pasta = arvore_.Pasta(p);
        if (e == TPertence::Nao)
            continue;
        // What the folder knows about the reading state wins over what the row showed.
        if (pasta.Tem(l.ID))
            lido = pasta.Lido(l.ID);
        if (e == TPertence::Sim ? pasta.Remove(l.ID, l.Lido) : pasta.Remove(l.ID))
            avisaPasta(p);
    }
    // Kept for trataMoveuPara, which uses it to count the item in the destination with the right
    // reading state when the notice of the move arrives. A full refresh clears it.
    removidos_[l.ID] = lido;
    Q_EMIT ContadoresMudaram();
}

// The blocking way to mark a row: the server is written first, and the screen follows only if that
// worked. It returns false for a row out of range, a greyed row or a failed write.
bool TVisaoEmails::MarcaLido(int Linha, bool Lido) {
    if (Linha < 0 || Linha >= modelo_.rowCount())
        return false;
    const TLinhaEmail& l = modelo_.Linha(Linha);
    if (l.Apagado)
        return false;
    // Copied out because aplicaLido changes the row that the reference points to.
    const qint64 id = l.ID;
    QString novo;
    if (!MarcaLidoServidor(sessao_, id, Lido, &novo))
        return false;
    aplicaLido(id, Lido, novo);
    return true;
}

bool TVisaoEmails::InverteLido(int Linha) {
    if (Linha < 0 || Linha >= modelo_.rowCount())
        return false;
    return MarcaLido(Linha, !modelo_.Linha(Linha).Lido);
}

bool TVisaoEmails::PodeLimparLixeira() const {
    return sessao_.Administrador() ||
           (sessao_.GrupoAcessoAtivo && sessao_.GrupoAcessoAtivo->Emails_PodeLimparLixeira);
}

TContextoBotoes TVisaoEmails::Contexto(int LinhaFocada, int Selecionadas) const {
    TContextoBotoes c;
    c.TemPasta = arvore_.Valido(iPastaAtual);
    if (c.TemPasta)
        c.Pasta = arvore_.Pasta(iPastaAtual).Tipo();
    // A focus of -1, or one past the end after rows were removed, counts as no focus, and the row
    // is then not read.
    c.TemFoco = LinhaFocada >= 0 && LinhaFocada < modelo_.rowCount();
    if (c.TemFoco) {
        c.FocoApagado = modelo_.Linha(LinhaFocada).Apagado;
        c.FocoSpam = modelo_.Linha(LinhaFocada).Spam();
    }
    c.Selecionadas = Selecionadas;
    c.Linhas = modelo_.rowCount();
    c.PodeLimparLixeira = PodeLimparLixeira();
    return c;
}

// ---------------------------------------------------------------------------------------------
// Mensagens

int TVisaoEmails::indiceCaixa(const QString& Texto) const {
    bool ok = false;
    const int id = Texto.toInt(&ok);
    // Text that is not a number is looked up as -999 instead of the 0 that toInt would give;
    // callers treat a negative result as a mailbox the user does not see.
    return arvore_.PegaIndexPeloIDCaixa(ok ? id : -999);
}

void TVisaoEmails::flagaLinha(qint64 ID) {
    const int l = modelo_.LinhaDoID(ID);
    if (l < 0)
        return;
    // The row is greyed instead of removed, so the positions of the other rows hold; the loop in
    // trataLimpouLixeira relies on that.
    modelo_.MarcaApagada(l);
    if (LinhaFlagada)
        LinhaFlagada(l);
}

// Reads one item through the folder's own query, so Aplica runs only if the server says the item
// is in that folder now. A failed read is logged, and an item that isn't there changes nothing.
void TVisaoEmails::itemNaPasta(int IDCaixa, qint64 IDItem, std::function<void(const TLinhaEmail&)> Aplica) {
    TSessaoCliente* sessao = &sessao_;
    trabalhos_.Roda<std::optional<TLinhaEmail>>(
        QString(),
        [sessao, IDCaixa, IDItem]() -> TResultadoDe<std::optional<TLinhaEmail>> {
            TConsultaPasta c = ConsultaDaPasta(*sessao, IDCaixa, true);
            // The item's condition goes in front, so its value must also be the first parameter;
            // swapping either would bind the values to the wrong placeholders.
            c.Condicao = QStringLiteral("i.ID=? and ") + c.Condicao;
            c.Parametros.prepend(IDItem);
            std::unique_ptr<orm::ResultTable> r =
                ModuloDados().Dados().readOnlyQuery(SqlDaPasta(ColunasLista(), c), c.Parametros);
            if (!r)
                return FalhaDoServidor(QStringLiteral("Não foi possível ler o item %1").arg(IDItem));
            if (r->rowCount() == 0)
                return std::optional<TLinhaEmail>();
            return std::optional<TLinhaEmail>(LinhaDoResultado(r->row(0), sessao->IDUsuario()));
        },
        [this, Aplica = std::move(Aplica)](TResultadoDe<std::optional<TLinhaEmail>> r) {
            if (!r.Ok()) {
                Loga(r.Erro());
                return;
            }
            if (!r.Valor())
                return;
            Aplica(*r.Valor());
            Q_EMIT ContadoresMudaram();
        });
}

// Sends each notice to its handler by type. Unknown types, and the agent's own spam marks and
// replies, end in the last branch and return without the signal.
void TVisaoEmails::TrataMensagemInterna(const QString& Valor) {
    TMensagem m;
    m.FromString(Valor);
    try {
        if (m.Tipo == TipoMensagem::NOVO_EMAIL)
            trataNovoEmail(m);
        else if (m.Tipo == TipoMensagem::ENVIOU_EMAIL_LIXEIRA)
            trataMoveuPara(m, arvore_.LixeiraIndex);
        else if (m.Tipo == TipoMensagem::APAGOU_SPAM)
            trataMoveuPara(m, arvore_.SpamIndex);
        else if (m.Tipo == TipoMensagem::LIMPOU_LIXEIRA)
            trataLimpouLixeira();
        else if (m.Tipo == TipoMensagem::MARCOU_SPAM && m.IDUsuario_Criou != QString::number(IDUsuario()))
            trataMarcouSpam(m);
        else if (m.Tipo == TipoMensagem::DESIGNOU_EMAIL)
            trataDesignouEmail(m);
        else if (m.Tipo == TipoMensagem::RESPONDEU_EMAIL && m.IDUsuario_Criou != QString::number(IDUsuario()))
            trataMoveuPara(m, arvore_.SaidaIndex);
        else if (m.Tipo == TipoMensagem::ENVIOU_EMAIL_SAIDA)
            trataEnviouSaida(m);
        else
            return;
    } catch (const std::exception& e) {
        Loga(QStringLiteral("Mensagem %1 na tela de e-mails: %2").arg(m.Tipo, QString::fromUtf8(e.what())));
    }
    // Also reached after a caught exception. The signal starts the recount of folders that a
    // handler marked uncertain, so handlers need not ask for it themselves.
    Q_EMIT ContadoresMudaram();
}

void TVisaoEmails::trataNovoEmail(const TMensagem& M) {
    bool ok = false;
    const qint64 id = M.Valor.toLongLong(&ok);
    const int a = indiceCaixa(M.Caixa);
    if (!ok || id <= 0 || a < 0)
        return; // caixa que o usuário não vê: nada muda, nada é lido
    // O aviso não basta: o item, lido do servidor pela consulta da caixa inteira, decide. As
    // pastas são achadas de novo quando a linha volta (a árvore refeita descarta o pedido).
    const QString caixa = M.Caixa;
    itemNaPasta(
        arvore_.Pasta(a).IDCaixa + DeslocamentoEntrada, id, [this, caixa, id](const TLinhaEmail& linha) {
            const int a = indiceCaixa(caixa);
            if (a < 0)
                return;
            // May be -1 when the tree has no whole-mailbox folder for this mailbox, hence the
            // checks on b below.
            const int b = arvore_.PegaIndexPeloIDCaixa(arvore_.Pasta(a).IDCaixa + DeslocamentoEntrada);
            // An item assigned to user 8 counts only in the whole mailbox for user 5. It joins the
            // list if that folder is on screen, but not if user 5's own mailbox is.
            const bool meu = linha.IDAtendente == IDUsuario();
            if (b >= 0 && arvore_.Pasta(b).Adiciona(id, linha.Lido))
                avisaPasta(b);
            if (meu && arvore_.Pasta(a).Adiciona(id, linha.Lido))
                avisaPasta(a);
            if (((iPastaAtual == b && b >= 0) || (iPastaAtual == a && meu)))
                modelo_.Adiciona(linha);
        });
}

// Takes an item out of its mailbox folders and adds it to the destination (trash, spam or outbox).
// The hard part is the reading state: it comes from the row on screen, from a source folder or
// from removidos_, and without any of these the destination is recounted.
void TVisaoEmails::trataMoveuPara(const TMensagem& M, int Destino) {
    bool ok = false;
    const qint64 id = M.Valor.toLongLong(&ok);
    if (!ok)
        return;
    const int a = indiceCaixa(M.Caixa);
    const int b = a >= 0 ? arvore_.PegaIndexPeloIDCaixa(arvore_.Pasta(a).IDCaixa + DeslocamentoEntrada) : -1;
    // A linha na tela, antes de ficar cinza, diz se o item estava nas pastas da caixa.
    const int linha = modelo_.LinhaDoID(id);
    const std::optional<TLinhaEmail> naTela =
        linha >= 0 ? std::optional<TLinhaEmail>(modelo_.Linha(linha)) : std::nullopt;
    flagaLinha(id);
    // conhecido means a source gave the reading state; incerto means a folder could not tell
    // whether it held the item. If both stay false, as when the user sees neither mailbox, the
    // destination is left alone.
    bool conhecido = false, lido = false, incerto = false;
    for (int p : {a, b}) {
        if (!arvore_.Valido(p))
            continue;
        TInfoCaixa& pasta = arvore_.Pasta(p);
        const TPertence e = naTela ? pertence(*naTela, p) : TPertence::Talvez;
        // The row proves the item was here although the folder has no record of it, so the row's
        // reading state is used and no recount is needed.
        if (e == TPertence::Sim && !pasta.Sabe(id)) {
            conhecido = true;
            lido = naTela->Lido;
            if (pasta.Remove(id, lido))
                avisaPasta(p);
            continue;
        }
        if (!pasta.Sabe(id))
            incerto = true;
        if (pasta.Tem(id)) {
            conhecido = true;
            lido = pasta.Lido(id);
        }
        if (pasta.Remove(id))
            avisaPasta(p);
    }
    // O que este agente tirou da lista volta do relay: vai ao destino com a leitura que tinha.
    if (const auto r = removidos_.find(id); r != removidos_.end()) {
        conhecido = true;
        lido = r->second;
        // Used once: a later notice about the same item must not find this old reading state.
        removidos_.erase(r);
    }
    // Checked only now, because the source folders had to be corrected even when the user has no
    // such destination.
    if (!arvore_.Valido(Destino))
        return;
    // Sem saber de onde o item saiu, o destino também é recontado.
    if (!conhecido && incerto)
        arvore_.Pasta(Destino).MarcaIncerta();
    else if (conhecido && arvore_.Pasta(Destino).Adiciona(id, lido))
        avisaPasta(Destino);
}

void TVisaoEmails::trataLimpouLixeira() {
    const int t = arvore_.LixeiraIndex;
    if (!arvore_.Valido(t))
        return;
    // Rows are greyed only if the trash is on screen, while its counter goes to zero in either
    // case.
    if (iPastaAtual == t)
        for (int l = 0; l < modelo_.rowCount(); ++l)
            flagaLinha(modelo_.Linha(l).ID);
    arvore_.Pasta(t).Zera();
    avisaPasta(t);
}

void TVisaoEmails::trataMarcouSpam(const TMensagem& M) {
    // The value has the form ID=flag: "345=1" marks item 345, while "345=0" or a plain "345"
    // removes the mark.
    const qsizetype p = M.Valor.indexOf(QLatin1Char('='));
    const QString id = p < 0 ? M.Valor : M.Valor.left(p);
    const bool spam = p >= 0 && M.Valor.mid(p + 1) == QLatin1String("1");
    const int l = modelo_.LinhaDoID(id.toLongLong());
    if (l < 0)
        return;
    const TLinhaEmail& linha = modelo_.Linha(l);
    // A marca é só a da linha: Definicao SPAM ou não (a Localizacao fica).
    modelo_.MudaDefinicao(
        l, spam ? int(tidSPAM) : (linha.Definicao == int(tidSPAM) ? int(tidNormal) : linha.Definicao),
        linha.Localizacao);
    if (LinhaFlagada)
        LinhaFlagada(l);
}

// Handles two cases: the item changed mailbox, or it stayed in the mailbox and changed agent. The
// row on screen takes the new agent first, in both cases.
void TVisaoEmails::trataDesignouEmail(const TMensagem& M) {
    auto valor = [&M](const char* nome) {
        bool achou = false;
        QString v;
        ParamByNameAsString(M.Valor, QString::fromLatin1(nome), achou, v, QString());
        return v;
    };
    const qint64 id = valor("ID").toLongLong();
    const QString caixaAtual = valor("CaixaAtual"), caixaNova = valor("CaixaNova");
    const QString usuarioAtual = valor("UsuarioAtual"), usuarioNovo = valor("UsuarioNovo");
    const QString eu = QString::number(IDUsuario());
    const int l = modelo_.LinhaDoID(id);
    if (l >= 0 && usuarioAtual != usuarioNovo) {
        // An empty or non-numeric user gives 0, which leaves the row without an agent's name.
        const int atendente = usuarioNovo.toInt();
        modelo_.MudaAtendente(l, atendente, atendente > 0 ? NomeUsuario(atendente) : QString());
        if (LinhaFlagada)
            LinhaFlagada(l);
    }
    if (caixaAtual != caixaNova) {
        const int f = indiceCaixa(caixaAtual);
        // Only meaningful if the old mailbox knows the item; the branch below recounts when it
        // does not. With no visible old mailbox the item is counted as unread.
        const bool lido = f >= 0 && arvore_.Pasta(f).Lido(id);
        // The new mailbox folder holds only this agent's items, so one assigned to someone else
        // does not enter it.
        if (usuarioNovo == eu) {
            const int g = indiceCaixa(caixaNova);
            // Sem saber a leitura do item, a nova pasta é recontada.
            if (g >= 0 && f >= 0 && !arvore_.Pasta(f).Sabe(id))
                arvore_.Pasta(g).MarcaIncerta();
            else if (g >= 0 && arvore_.Pasta(g).Adiciona(id, lido))
                avisaPasta(g);
        }
    } else {
        const int g = indiceCaixa(caixaNova);
        // The item is fetched only when someone else assigned it to this agent and the agent's
        // folder of that mailbox is on screen.
        if (g >= 0 && iPastaAtual == g && M.IDUsuario_Criou != eu && usuarioNovo == eu) {
            // Só a linha que a consulta da pasta devolve entra, e só se a pasta ainda está na tela.
            itemNaPasta(arvore_.Pasta(g).IDCaixa, id, [this, caixaNova, id](const TLinhaEmail& linha) {
                const int g = indiceCaixa(caixaNova);
                if (g < 0 || iPastaAtual != g)
                    return;
                modelo_.Adiciona(linha);
                if (arvore_.Pasta(g).Adiciona(id, linha.Lido))
                    avisaPasta(g);
            });
        }
    }
}

void TVisaoEmails::trataEnviouSaida(const TMensagem& M) {
    const qint64 id = M.Valor.toLongLong();
    const int o = arvore_.SaidaIndex;
    if (!arvore_.Valido(o))
        return;
    // A linha na tela diz que o item estava na pasta, e com que leitura.
    const int l = iPastaAtual == o ? modelo_.LinhaDoID(id) : -1;
    // Both values are taken before flagaLinha greys the row. A row that was already grey does not
    // count as present, so it can't be used as proof a second time.
    const bool naTela = l >= 0 && !modelo_.Linha(l).Apagado;
    const bool lido = naTela && modelo_.Linha(l).Lido;
    if (iPastaAtual == o)
        flagaLinha(id);
    // With the row as proof, its reading state corrects the counter; without it the outbox has to
    // go by its own record of the item.
    if (naTela ? arvore_.Pasta(o).Remove(id, lido) : arvore_.Pasta(o).Remove(id))
        avisaPasta(o);
}
