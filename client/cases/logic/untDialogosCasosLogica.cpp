/*
 * Does the reading and writing behind three dialogs: assigning a ticket, commenting on an item and
 * managing categories. The synchronous functions talk to the server and return a result or an
 * error text, and the Pede functions run them as jobs in a TTrabalhos and pass the outcome to
 * Pronto. Assignment stores nothing: it loads the choices, turns list positions into IDs and
 * returns the old and new pair. Category changes run on a copy of the logic object, so after one
 * the list has to be read and applied again.
 */
#include "client/cases/logic/untDialogosCasosLogica.h"

#include "client/cases/logic/untNovoCasoLogica.h"
#include "client/logic/untTransacaoSessao.h"
#include "common/untFuncoesGerais.h"
#include "common/untFuncoesSQL.h"
#include "model/dbCaixas.h"
#include "model/dbCategorias.h"
#include "model/dbUsuarios.h"

#include <memory>

// ---------------------------------------------------------------------------------------------
// Designação

TResultadoDe<TOpcoesDesignacao> LeOpcoesDesignacao(TSessaoCliente& Sessao) {
    TEscopoSessao escopo(Sessao);
    const QString oque = QStringLiteral("Não foi possível carregar as caixas e os atendentes");
    TOpcoesDesignacao o;
    auto cx =
        TSQLCaixas::CriaEPopula(QStringLiteral("ID>0 order by Grupo, Nome"), QStringLiteral("ID,Nome,Grupo"));
    if (!cx->fillTable())
        return FalhaDoServidor(oque);
    while (cx->fillOne())
        o.Caixas.push_back({cx->ID, cx->NomeComGrupo()});
    // ID 0 stands for no attendant. Pushed before the query rows, it sits at position 0, and a
    // ticket whose attendant is 0 finds it in Aplica like any other user.
    o.Usuarios.push_back({0, QStringLiteral("<ninguém>")});
    auto us = TSQLUsuarios::CriaEPopula(QStringLiteral("Inativo=? order by Nome"), {false},
                                        QStringLiteral("ID,Nome"));
    if (!us->fillTable())
        return FalhaDoServidor(oque);
    while (us->fillOne())
        o.Usuarios.push_back({us->ID, us->Nome});
    return o;
}

TDesignarLogica::TDesignarLogica(TSessaoCliente& Sessao, qint64 CaixaAtual, qint64 UsuarioAtual)
    : caixaAtual_(CaixaAtual), usuarioAtual_(UsuarioAtual) {
    TResultadoDe<TOpcoesDesignacao> r = LeOpcoesDesignacao(Sessao);
    // After a failed read the attendant list still gets this entry, and Aplica runs in either
    // case, so the positions are set from whatever the lists hold.
    if (!r.Ok())
        r.Valor().Usuarios.push_back({0, QStringLiteral("<ninguém>")});
    Aplica(r.Valor());
}

// Both positions go back to -1 before the search, so a second call cannot keep a position from the
// previous lists. With users 0, 7 and 9 and usuarioAtual_ 9, IndiceUsuarioAtual becomes 2.
void TDesignarLogica::Aplica(const TOpcoesDesignacao& Opcoes) {
    Caixas = Opcoes.Caixas;
    Usuarios = Opcoes.Usuarios;
    IndiceCaixaAtual = IndiceUsuarioAtual = -1;
    for (int i = 0; i < Caixas.size(); ++i)
        if (Caixas.at(i).ID == caixaAtual_)
            IndiceCaixaAtual = i;
    for (int i = 0; i < Usuarios.size(); ++i)
        if (Usuarios.at(i).ID == usuarioAtual_)
            IndiceUsuarioAtual = i;
}

// Any position outside the list counts as no change, not just -1. Before Aplica has filled the
// lists, each position therefore yields the current mailbox.
qint64 TDesignarLogica::CaixaDe(int Indice) const {
    return Indice >= 0 && Indice < Caixas.size() ? Caixas.at(Indice).ID : caixaAtual_;
}

qint64 TDesignarLogica::UsuarioDe(int Indice) const {
    return Indice >= 0 && Indice < Usuarios.size() ? Usuarios.at(Indice).ID : usuarioAtual_;
}

// Compares IDs and not positions. With mailbox 3 current, position -1 and the position of mailbox
// 3 both count as unchanged, so neither enables the comment.
bool TDesignarLogica::ComentarioHabilitado(int IndiceCaixa, int IndiceUsuario) const {
    return CaixaDe(IndiceCaixa) != caixaAtual_ || UsuarioDe(IndiceUsuario) != usuarioAtual_;
}

TResultadoDesignacao TDesignarLogica::Resultado(int IndiceCaixa, int IndiceUsuario,
                                                const QString& Comentario) const {
    TResultadoDesignacao r;
    r.CaixaAtual = caixaAtual_;
    r.UsuarioAtual = usuarioAtual_;
    r.CaixaNovo = CaixaDe(IndiceCaixa);
    r.UsuarioNovo = UsuarioDe(IndiceUsuario);
    // Text typed before the user went back to the original choice is dropped here, so a result
    // that changes nothing carries no comment.
    if (ComentarioHabilitado(IndiceCaixa, IndiceUsuario))
        r.Comentario = Comentario;
    return r;
}

// Goes from the item to its ticket in two reads. The output pointers must be valid; they are
// written after both reads succeed, so on false the caller's values are untouched. A missing row
// and a failed read both give false.
bool CaixaEUsuarioDoItem(TSessaoCliente& Sessao, qint64 IDItem, qint64* Caixa, qint64* Usuario) {
    TEscopoSessao escopo(Sessao);
    auto it = TSQLTicketsItem::CriaEPopula(QStringLiteral("ID=?"), {IDItem}, QStringLiteral("ID,ID_Ticket"));
    if (!it->fillOne())
        return false;
    auto t = TSQLTickets::CriaEPopula(QStringLiteral("ID=?"), {it->ID_Ticket},
                                      QStringLiteral("ID,ID_Caixa,ID_Atendente"));
    if (!t->fillOne())
        return false;
    *Caixa = t->ID_Caixa;
    *Usuario = t->ID_Atendente;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Comentários

TResultadoDe<QString> LeComentariosAnteriores(TSessaoCliente& Sessao, qint64 IDItem,
                                              TTicketHistoricoTipo Tipo) {
    auto h =
        TSQLTicketsHistorico::CriaEPopula(QStringLiteral("ID_TicketItem=? and Tipo=?"), {IDItem, int(Tipo)});
    if (!h->fillTable())
        return FalhaDoServidor(QStringLiteral("Não foi possível carregar os comentários anteriores"));
    QStringList linhas;
    while (h->fillOne()) {
        linhas << QStringLiteral("[Comentario feito por %1 em %2 às %3]")
                      .arg(NomeUsuario(h->ID_Usuario), fData(h->Criado_EM, QStringLiteral("dd/mm/yyyy")),
                           fData(h->Criado_EM, QStringLiteral("hh:nn")));
        linhas << QString();
        linhas << QStringLiteral("   -   ") + h->Texto.trimmed();
        linhas << QString(37, QLatin1Char('-'));
    }
    // Joining puts no line break after the last dashes. An item without comments gives an empty
    // string, which is a success and not a failure.
    return linhas.join(QLatin1Char('\n'));
}

void PedeGravaComentario(TTrabalhos& Trabalhos, TSessaoCliente& Sessao, qint64 IDTicket, qint64 IDItem,
                         const QString& Texto, std::function<void(const TResultado&)> Pronto) {
    // The job runs apart from this call, so the IDs and the text are captured by value and the
    // session by pointer. The session must outlive the job.
    TSessaoCliente* sessao = &Sessao;
    Trabalhos.Roda<bool>(
        QString(),
        [sessao, IDTicket, IDItem, Texto]() -> TResultadoDe<bool> {
            const TResultado r = GravaComentario(*sessao, IDTicket, IDItem, Texto);
            if (!r.Ok())
                return r;
            return true;
        },
        [Pronto = std::move(Pronto)](TResultadoDe<bool> r) { Pronto(r); });
}

TResultado GravaComentario(TSessaoCliente& Sessao, qint64 IDTicket, qint64 IDItem, const QString& Texto) {
    TSQLTicketsHistorico historico;
    MontaHistorico(historico, int(IDTicket), int(IDItem), thtAdicionouComentario, Texto, 0, 0, 0, 0);
    TLoteHistorico lote;
    lote.AdicionaHistorico(historico);
    // Envia reports trouble by throwing. The exception is turned into a TResultado here because
    // callers, the job in PedeGravaComentario among them, test Ok() and do not catch.
    try {
        lote.Envia(ModuloDados().Dados());
    } catch (const std::exception& e) {
        return FalhaDoServidor(QStringLiteral("Não foi possível gravar o comentário"),
                               QString::fromUtf8(e.what()));
    }
    return {};
}

// ---------------------------------------------------------------------------------------------
// Categorias

QColor CorDoNumero(int Numero) {
    // Without this test "no colour" would show as white, because the three low bytes of kSemCor
    // are all 0xFF. The invalid QColor lets the caller tell the two apart.
    if (Numero == kSemCor)
        return {};
    // Each component is one byte, red lowest: 128 gives QColor(128, 0, 0), and 0xFF0000 gives pure
    // blue.
    return QColor(Numero & 0xFF, (Numero >> 8) & 0xFF, (Numero >> 16) & 0xFF);
}

// Reverses CorDoNumero for real colours: QColor(10, 20, 30) gives 10 + 20*256 + 30*65536 =
// 1971210. An invalid QColor gives 0, not kSemCor.
int NumeroDaCor(const QColor& Cor) {
    return Cor.red() | (Cor.green() << 8) | (Cor.blue() << 16);
}

// An administrator gets the four rights without the group being consulted. With neither an
// administrator nor an active group, Acessos keeps its default value.
TCategoriasLogica::TCategoriasLogica(TSessaoCliente& Sessao) : sessao_(Sessao) {
    if (Sessao.Administrador())
        Acessos = TAcessos{acAcessa, acInclui, acAltera, acApaga};
    else if (Sessao.GrupoAcessoAtivo)
        Acessos = Sessao.GrupoAcessoAtivo->AcessosATela(IDTelaCategorias);
}

TResultadoDe<TCategoriasLogica::TLeitura> TCategoriasLogica::Le(TSessaoCliente& Sessao, qint64 IDTicketItem) {
    const QString oque = QStringLiteral("Não foi possível carregar as categorias");
    TLeitura l;
    // Must be the first row: IndiceItem starts at 0, so an item with no category, or with one that
    // is not in the list, points here. When just managing categories the row is left out.
    if (IDTicketItem > 0)
        l.Linhas.push_back({0, QStringLiteral("(sem categoria)"), kSemCor});
    auto c = TSQLCategorias::CriaEPopula(QStringLiteral("ID>0"));
    if (!c->fillTable()) {
        // The failure still carries the rows gathered so far, so a dialog opened for an item can
        // show "(sem categoria)" next to the error.
        TResultadoDe<TLeitura> falha = FalhaDoServidor(oque);
        falha.Valor() = std::move(l);
        return falha;
    }
    while (c->fillOne())
        l.Linhas.push_back({c->ID, c->Descricao, c->Cor});
    // Finds the row of the item's category. With rows 0, 4 and 9 and an item in category 9,
    // IndiceItem becomes 2; if the item cannot be read it stays 0.
    if (IDTicketItem > 0) {
        auto it = TSQLTicketsItem::CriaEPopula(QStringLiteral("ID=?"), {IDTicketItem},
                                               QStringLiteral("ID,ID_Categoria"));
        if (it->fillOne())
            for (int i = 0; i < l.Linhas.size(); ++i)
                if (l.Linhas.at(i).ID == it->ID_Categoria)
                    l.IndiceItem = i;
    }
    return l;
}

// Asks the server again for the item's category, unlike IndiceLido, which returns the position
// found by the last applied read. The search runs over linhas_, so Aplica must come first.
int TCategoriasLogica::IndiceCategoriaDoItem() const {
    if (IDTicketItem <= 0)
        return 0;
    TEscopoSessao escopo(sessao_);
    auto it = TSQLTicketsItem::CriaEPopula(QStringLiteral("ID=?"), {IDTicketItem},
                                           QStringLiteral("ID,ID_Categoria"));
    if (!it->fillOne())
        return 0;
    for (int i = 0; i < linhas_.size(); ++i)
        if (linhas_.at(i).ID == it->ID_Categoria)
            return i;
    return 0;
}

// The "(sem categoria)" row has ID 0 and no stored record behind it, so it cannot be edited.
bool TCategoriasLogica::PodeEditar(int Indice) const {
    return Indice >= 0 && Indice < linhas_.size() && linhas_.at(Indice).ID > 0;
}

qint64 TCategoriasLogica::Salva(qint64 ID, const QString& Descricao, int Cor, QString* Erro) {
    if (Descricao.trimmed().isEmpty()) {
        *Erro = QStringLiteral("Você deve preencher o campo Descrição!");
        return 0;
    }
    TEscopoSessao escopo(sessao_);
    TSQLCategorias c;
    if (ID > 0) {
        // The stored row is loaded first so that fields other than the description and the colour
        // keep their values when it is saved. An ID that differs after loading means there was no
        // such row, and nothing is written.
        c.Popula(ID);
        if (c.ID != ID) {
            *Erro = QStringLiteral("A categoria não foi encontrada.");
            return 0;
        }
    }
    c.Descricao = Descricao;
    c.Cor = Cor;
    if (ID > 0) {
        if (!c.Salva()) {
            *Erro = ModuloDados().UltimoErro(rueString);
            return 0;
        }
        return ID;
    }
    // On failure the insert's own return value goes back to the caller, so success has to be
    // tested as greater than 0, as PedeSalva does.
    const qint64 novo = c.Insere(true, false);
    if (novo <= 0)
        *Erro = ModuloDados().UltimoErro(rueString);
    return novo;
}

bool TCategoriasLogica::Apaga(qint64 ID, QString* Erro) {
    if (ID <= 0)
        return false;
    TEscopoSessao escopo(sessao_);
    orm::Rest& d = ModuloDados().Dados();
    auto ids =
        d.select(TSQLTicketsItem::Def(), {QStringLiteral("ID")}, QStringLiteral("ID_Categoria=?"), {ID});
    // No result means the query failed. An empty result is normal: no item uses the category, and
    // the batch then holds just the removal.
    if (!ids) {
        *Erro = d.lastErrorText();
        return false;
    }
    // Os itens perdem a categoria (só esse campo) e a linha sai, tudo num pedido só.
    orm::Batch lote;
    // Naming the one field keeps the other, default-valued fields of this blank item from
    // overwriting the stored ones. Three items in the category make three updates and one removal.
    for (int i = 0; i < ids->rowCount(); ++i) {
        TSQLTicketsItem item;
        item.ID = ids->value(i, 0).toLongLong();
        item.ID_Categoria = 0;
        lote.update(item, {QStringLiteral("ID_Categoria")});
    }
    lote.remove(TSQLCategorias::Def(), ID);
    if (!d.sendBatch(lote, nullptr)) {
        *Erro = QStringLiteral("Não foi possível apagar a categoria: %1").arg(d.lastErrorText());
        return false;
    }
    return true;
}

bool TCategoriasLogica::DefineCategoriaItem(qint64 IDCategoria, QString* Erro) {
    // With no item the dialog just manages categories, so there is nothing to store and the call
    // counts as a success.
    if (IDTicketItem <= 0)
        return true;
    TEscopoSessao escopo(sessao_);
    orm::Rest& d = ModuloDados().Dados();
    // A failed count and a missing item both end up as 0 here; the error text then decides which
    // message the caller gets.
    if (d.count(TSQLTicketsItem::Def(), QStringLiteral("ID=?"), {IDTicketItem}).value_or(0) <= 0) {
        const QString erro = d.lastErrorText();
        *Erro = erro.isEmpty() ? QStringLiteral("O e-mail não foi encontrado.") : erro;
        return false;
    }
    // Só a categoria muda: o resto do item fica como o servidor tem.
    TSQLTicketsItem item;
    item.ID = IDTicketItem;
    item.ID_Categoria = int(IDCategoria);
    orm::Batch lote;
    lote.update(item, {QStringLiteral("ID_Categoria")});
    if (!d.sendBatch(lote, nullptr)) {
        *Erro = d.lastErrorText();
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Os mesmos pedidos em trabalhos

void PedeOpcoesDesignacao(TTrabalhos& Trabalhos, TSessaoCliente& Sessao,
                          std::function<void(TResultadoDe<TOpcoesDesignacao>)> Pronto) {
    TSessaoCliente* sessao = &Sessao;
    Trabalhos.Roda<TOpcoesDesignacao>(
        QStringLiteral("opcoes"), [sessao] { return LeOpcoesDesignacao(*sessao); }, std::move(Pronto));
}

void PedeComentariosAnteriores(TTrabalhos& Trabalhos, TSessaoCliente& Sessao, qint64 IDItem,
                               TTicketHistoricoTipo Tipo, std::function<void(TResultadoDe<QString>)> Pronto) {
    TSessaoCliente* sessao = &Sessao;
    Trabalhos.Roda<QString>(
        QStringLiteral("anteriores"),
        [sessao, IDItem, Tipo] { return LeComentariosAnteriores(*sessao, IDItem, Tipo); }, std::move(Pronto));
}

void TCategoriasLogica::PedeLeitura(TTrabalhos& Trabalhos, TSessaoCliente& Sessao, qint64 IDTicketItem,
                                    std::function<void(TResultadoDe<TLeitura>)> Pronto) {
    TSessaoCliente* sessao = &Sessao;
    Trabalhos.Roda<TLeitura>(
        QStringLiteral("lista"), [sessao, IDTicketItem] { return Le(*sessao, IDTicketItem); },
        std::move(Pronto));
}

void TCategoriasLogica::PedeSalva(TTrabalhos& Trabalhos, qint64 ID, const QString& Descricao, int Cor,
                                  std::function<void(TResultadoDe<qint64>)> Pronto) const {
    // The job works on its own copy, so the window's object may go away meanwhile. The copy still
    // refers to the same session, which must live until the job ends.
    auto logica = std::make_shared<TCategoriasLogica>(*this);
    Trabalhos.Roda<qint64>(
        QString(),
        [logica, ID, Descricao, Cor]() -> TResultadoDe<qint64> {
            QString erro;
            const qint64 gravado = logica->Salva(ID, Descricao, Cor, &erro);
            if (gravado <= 0)
                return TResultado::Falha(erro);
            return gravado;
        },
        std::move(Pronto));
}

namespace {

// Roda Acao numa cópia da lógica, num trabalho; a falha leva o erro que ela deu.
void RodaNaCopia(TTrabalhos& Trabalhos, const TCategoriasLogica& Logica,
                 std::function<bool(TCategoriasLogica&, QString*)> Acao,
                 std::function<void(TResultadoDe<bool>)> Pronto) {
    // Held through a shared pointer because the job's lambda is const, while Apaga and
    // DefineCategoriaItem need an object they may modify.
    auto logica = std::make_shared<TCategoriasLogica>(Logica);
    Trabalhos.Roda<bool>(
        QString(),
        [logica, Acao = std::move(Acao)]() -> TResultadoDe<bool> {
            QString erro;
            if (!Acao(*logica, &erro))
                return TResultado::Falha(erro);
            return true;
        },
        std::move(Pronto));
}

} // namespace

void TCategoriasLogica::PedeApaga(TTrabalhos& Trabalhos, qint64 ID,
                                  std::function<void(TResultadoDe<bool>)> Pronto) const {
    RodaNaCopia(
        Trabalhos, *this, [ID](TCategoriasLogica& l, QString* Erro) { return l.Apaga(ID, Erro); },
        std::move(Pronto));
}

void TCategoriasLogica::PedeDefineCategoriaItem(TTrabalhos& Trabalhos, qint64 IDCategoria,
                                                std::function<void(TResultadoDe<bool>)> Pronto) const {
    RodaNaCopia(
        Trabalhos, *this,
        [IDCategoria](TCategoriasLogica& l, QString* Erro) {
            // Uses the IDTicketItem copied when the request was made, so a later change in the
            // window does not redirect the write to another item.
            return l.DefineCategoriaItem(IDCategoria, Erro);
        },
        std::move(Pronto));
}
