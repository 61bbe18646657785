#include "client/cases/logic/untDialogosCasosLogica.h"

#include "client/cases/logic/untNovoCasoLogica.h"
#include "common/untFuncoesGerais.h"
#include "common/untFuncoesSQL.h"
#include "model/dbCaixas.h"
#include "model/dbCategorias.h"
#include "model/dbUsuarios.h"

// ---------------------------------------------------------------------------------------------
// Designação

TDesignarLogica::TDesignarLogica(TSessaoCliente& Sessao, qint64 CaixaAtual, qint64 UsuarioAtual)
    : caixaAtual_(CaixaAtual), usuarioAtual_(UsuarioAtual) {
    TEscopoSessao escopo(Sessao);
    auto cx =
        TSQLCaixas::CriaEPopula(QStringLiteral("ID>0 order by Grupo, Nome"), QStringLiteral("ID,Nome,Grupo"));
    while (cx->fillOne()) {
        if (cx->ID == CaixaAtual)
            IndiceCaixaAtual = int(Caixas.size());
        Caixas.push_back({cx->ID, cx->NomeComGrupo()});
    }
    Usuarios.push_back({0, QStringLiteral("<ninguém>")});
    if (UsuarioAtual == 0)
        IndiceUsuarioAtual = 0;
    auto us = TSQLUsuarios::CriaEPopula(QStringLiteral("Inativo=? order by Nome"), {false},
                                        QStringLiteral("ID,Nome"));
    while (us->fillOne()) {
        if (us->ID == UsuarioAtual)
            IndiceUsuarioAtual = int(Usuarios.size());
        Usuarios.push_back({us->ID, us->Nome});
    }
}

qint64 TDesignarLogica::CaixaDe(int Indice) const {
    return Indice >= 0 && Indice < Caixas.size() ? Caixas.at(Indice).ID : caixaAtual_;
}

qint64 TDesignarLogica::UsuarioDe(int Indice) const {
    return Indice >= 0 && Indice < Usuarios.size() ? Usuarios.at(Indice).ID : usuarioAtual_;
}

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
    if (ComentarioHabilitado(IndiceCaixa, IndiceUsuario))
        r.Comentario = Comentario;
    return r;
}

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

QString ComentariosAnteriores(TSessaoCliente& Sessao, qint64 IDItem, TTicketHistoricoTipo Tipo) {
    TEscopoSessao escopo(Sessao);
    auto h =
        TSQLTicketsHistorico::CriaEPopula(QStringLiteral("ID_TicketItem=? and Tipo=?"), {IDItem, int(Tipo)});
    QStringList linhas;
    while (h->fillOne()) {
        linhas << QStringLiteral("[Comentario feito por %1 em %2 às %3]")
                      .arg(NomeUsuario(h->ID_Usuario), fData(h->Criado_EM, QStringLiteral("dd/mm/yyyy")),
                           fData(h->Criado_EM, QStringLiteral("hh:nn")));
        linhas << QString();
        linhas << QStringLiteral("   -   ") + h->Texto.trimmed();
        linhas << QString(37, QLatin1Char('-'));
    }
    return linhas.join(QLatin1Char('\n'));
}

// ---------------------------------------------------------------------------------------------
// Categorias

QColor CorDoNumero(int Numero) {
    if (Numero == kSemCor)
        return {};
    return QColor(Numero & 0xFF, (Numero >> 8) & 0xFF, (Numero >> 16) & 0xFF);
}

int NumeroDaCor(const QColor& Cor) {
    return Cor.red() | (Cor.green() << 8) | (Cor.blue() << 16);
}

TCategoriasLogica::TCategoriasLogica(TSessaoCliente& Sessao) : sessao_(Sessao) {
    if (Sessao.Administrador())
        Acessos = TAcessos{acAcessa, acInclui, acAltera, acApaga};
    else if (Sessao.GrupoAcessoAtivo)
        Acessos = Sessao.GrupoAcessoAtivo->AcessosATela(IDTelaCategorias);
}

bool TCategoriasLogica::Carrega() {
    linhas_.clear();
    if (IDTicketItem > 0)
        linhas_.push_back({0, QStringLiteral("(sem categoria)"), kSemCor});
    TEscopoSessao escopo(sessao_);
    auto c = TSQLCategorias::CriaEPopula(QStringLiteral("ID>0"));
    const bool ok = c->fillTable() != nullptr;
    while (c->fillOne())
        linhas_.push_back({c->ID, c->Descricao, c->Cor});
    return ok;
}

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
    const qint64 novo = c.Insere(true, false);
    if (novo <= 0)
        *Erro = ModuloDados().UltimoErro(rueString);
    return novo;
}

bool TCategoriasLogica::Apaga(qint64 ID, QString* Erro) {
    if (ID <= 0)
        return false;
    TEscopoSessao escopo(sessao_);
    TTransacaoSessao tr(sessao_);
    if (!tr.Iniciada()) {
        *Erro = QStringLiteral("Não foi possível iniciar a exclusão: %1").arg(tr.Dados().lastErrorText());
        return false;
    }
    try {
        orm::Rest& d = tr.Dados();
        auto ids =
            d.select(TSQLTicketsItem::Def(), {QStringLiteral("ID")}, QStringLiteral("ID_Categoria=?"), {ID});
        if (!ids)
            throw orm::Error(d.lastErrorText());
        for (int i = 0; i < ids->rowCount(); ++i) {
            TSQLTicketsItem item;
            if (!d.retrieve(item, ids->value(i, 0).toLongLong()))
                throw orm::Error(d.lastErrorText());
            item.ID_Categoria = 0;
            SalvaNaTransacao(d, item, QStringLiteral("TicketsItem"));
        }
        if (!d.remove(TSQLCategorias::Def(), ID))
            throw orm::Error(d.lastErrorText());
        if (!tr.Confirma())
            throw orm::Error(
                QStringLiteral("Não foi possível confirmar a exclusão: %1").arg(d.lastErrorText()));
    } catch (const std::exception& e) {
        tr.Desfaz();
        *Erro = QString::fromUtf8(e.what());
        return false;
    }
    return true;
}

bool TCategoriasLogica::DefineCategoriaItem(qint64 IDCategoria, QString* Erro) {
    if (IDTicketItem <= 0)
        return true;
    TEscopoSessao escopo(sessao_);
    auto item = TSQLTicketsItem::CriaEPopula(IDTicketItem);
    if (item->ID != IDTicketItem) {
        *Erro = QStringLiteral("O e-mail não foi encontrado.");
        return false;
    }
    item->ID_Categoria = int(IDCategoria);
    if (!item->Salva()) {
        *Erro = ModuloDados().UltimoErro(rueString);
        return false;
    }
    return true;
}
