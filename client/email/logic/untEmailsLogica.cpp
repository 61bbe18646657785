#include "client/email/logic/untEmailsLogica.h"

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

namespace {

// O tipo do ticket do item, pela subconsulta sobre o ticket.
const QString kTipoTicket = QStringLiteral("(select t.Tipo from Tickets t where t.ID=i.ID_Ticket)");

const QString kCaptionSpam = QStringLiteral("SPAM");
const QString kCaptionLixeira = QStringLiteral("Lixeira");
const QString kCaptionSaida = QStringLiteral("Caixa de Saída");
const QString kCaptionRascunhos = QStringLiteral("Rascunhos");

bool VeTodaSaida(const TSessaoCliente& S) {
    return S.Administrador() || (S.UsuarioAtivo && S.UsuarioAtivo->Auditoria == uaAuditor);
}

} // namespace

TTipoPasta TipoDaPasta(int IDCaixa) {
    switch (IDCaixa) {
    case IDPastaSpam:
        return TTipoPasta::Spam;
    case IDPastaLixeira:
        return TTipoPasta::Lixeira;
    case IDPastaSaida:
        return TTipoPasta::Saida;
    case IDPastaRascunhos:
        return TTipoPasta::Rascunhos;
    default:
        return IDCaixa > DeslocamentoEntrada - 1 ? TTipoPasta::EntradaCompleta : TTipoPasta::Caixa;
    }
}

QString SufixoContagem(TTipoPasta Tipo, int Total, int Lidos) {
    if (Total <= 0)
        return {};
    if (Tipo == TTipoPasta::Rascunhos)
        return QStringLiteral(" (%1)").arg(Total);
    return QStringLiteral(" (%1/%2)").arg(std::max(0, Total - Lidos)).arg(Total);
}

// ---------------------------------------------------------------------------------------------
// TInfoCaixa

TInfoCaixa::TEstado TInfoCaixa::estado(qint64 ID) const {
    if (const auto it = vistos_.find(ID); it != vistos_.end())
        return !it->second ? TEstado::Fora : *it->second ? TEstado::Lido : TEstado::NaoLido;
    // Mais novo que a contagem, ou a contagem já não tem item que a pasta não tenha visto.
    if (ID > maiorID_ || vistosDaContagem_ >= totalContagem_)
        return TEstado::Fora;
    return TEstado::NaoSabe;
}

bool TInfoCaixa::Sabe(qint64 ID) const {
    return estado(ID) != TEstado::NaoSabe;
}

bool TInfoCaixa::Tem(qint64 ID) const {
    const TEstado e = estado(ID);
    return e == TEstado::Lido || e == TEstado::NaoLido;
}

bool TInfoCaixa::Lido(qint64 ID) const {
    return estado(ID) == TEstado::Lido;
}

bool TInfoCaixa::Adiciona(qint64 ID, bool Lido) {
    switch (estado(ID)) {
    case TEstado::NaoSabe:
        incerta_ = true;
        return false;
    case TEstado::Fora:
        vistos_[ID] = Lido;
        ++total_;
        lidos_ += Lido ? 1 : 0;
        return true;
    default:
        return false;
    }
}

bool TInfoCaixa::Remove(qint64 ID) {
    const TEstado e = estado(ID);
    if (e == TEstado::NaoSabe)
        incerta_ = true;
    if (e != TEstado::Lido && e != TEstado::NaoLido)
        return false;
    vistos_[ID] = std::nullopt;
    --total_;
    lidos_ -= e == TEstado::Lido ? 1 : 0;
    return true;
}

bool TInfoCaixa::Remove(qint64 ID, bool Antes) {
    if (estado(ID) == TEstado::NaoSabe) {
        // Um item da contagem, com a leitura que quem chama viu.
        vistos_[ID] = Antes;
        ++vistosDaContagem_;
    }
    return Remove(ID);
}

bool TInfoCaixa::MudaLido(qint64 ID, bool Lido) {
    const TEstado e = estado(ID);
    if (e == TEstado::NaoSabe)
        incerta_ = true;
    if (e != (Lido ? TEstado::NaoLido : TEstado::Lido))
        return false;
    vistos_[ID] = Lido;
    lidos_ += Lido ? 1 : -1;
    return true;
}

bool TInfoCaixa::MudaLido(qint64 ID, bool Lido, bool Antes) {
    if (estado(ID) == TEstado::NaoSabe) {
        vistos_[ID] = Antes;
        ++vistosDaContagem_;
    }
    return MudaLido(ID, Lido);
}

void TInfoCaixa::Zera() {
    // Nada fica: nem o que a contagem trouxe.
    vistos_.clear();
    total_ = lidos_ = totalContagem_ = vistosDaContagem_ = 0;
    incerta_ = false;
}

void TInfoCaixa::Recebe(const TContagemPasta& Contagem) {
    vistos_.clear();
    total_ = totalContagem_ = Contagem.Total;
    lidos_ = Contagem.Lidos;
    maiorID_ = Contagem.MaiorID;
    vistosDaContagem_ = 0;
    incerta_ = false;
}

// ---------------------------------------------------------------------------------------------
// Consultas

TConsultaPasta ConsultaDaPasta(const TSessaoCliente& Sessao, int IDCaixa, bool ParaLista) {
    const qint64 eu = Sessao.IDUsuario();
    const int email = int(ttEmail);
    TConsultaPasta c;
    switch (TipoDaPasta(IDCaixa)) {
    case TTipoPasta::Spam:
    case TTipoPasta::Lixeira:
        c.Condicao = QStringLiteral("i.Localizacao=?");
        c.Parametros = {int(TipoDaPasta(IDCaixa) == TTipoPasta::Spam ? tilSPAM : tilLixeira)};
        if (ParaLista) {
            c.Condicao += QStringLiteral(" and ") + kTipoTicket + QStringLiteral("=?");
            c.Parametros << email;
        }
        break;
    case TTipoPasta::Saida:
        c.Condicao = QStringLiteral("i.Localizacao=? and i.Definicao=?");
        c.Parametros = {int(tilSaida), int(tidNormal)};
        if (!VeTodaSaida(Sessao)) {
            c.Condicao = QStringLiteral("i.ID_Atendente=? and ") + c.Condicao;
            c.Parametros.prepend(eu);
        }
        break;
    case TTipoPasta::Rascunhos:
        // O rascunho de um e-mail novo só se liga ao ticket quando é enviado.
        c.Condicao = QStringLiteral("i.Localizacao=? and i.ID_Atendente=? and coalesce(") + kTipoTicket +
                     QStringLiteral(", ?)=?");
        c.Parametros = {int(tilRascunho), eu, email, email};
        break;
    case TTipoPasta::Caixa:
        c.Condicao = QStringLiteral("i.ID_Caixa=? and i.Localizacao=? and i.ID_Atendente=? and ") +
                     kTipoTicket + QStringLiteral("=?");
        c.Parametros = {IDCaixa, int(tilEntrada), eu, email};
        break;
    case TTipoPasta::EntradaCompleta:
        c.Condicao =
            QStringLiteral("i.ID_Caixa=? and i.Localizacao=? and ") + kTipoTicket + QStringLiteral("=?");
        c.Parametros = {IDCaixa - DeslocamentoEntrada, int(tilEntrada), email};
        break;
    }
    return c;
}

QString ColunasLista() {
    return QStringLiteral("i.ID, i.Protocolo, i.Definicao, i.Localizacao, i.Prioridade, i.Anexos, i.LidoPor, "
                          "i.Assunto, i.Cliente, i.Tamanho, i.Enviado_EM, i.Path_Ano, i.Path_Mes, "
                          "i.Path_Completo, i.Criado_Por, i.ID_Caixa, i.SituacaoAuditoria, i.ID_Atendente, "
                          "i.ID_Ticket, i.Status, i.ID_Categoria, "
                          "(select u.Nome from Usuarios u where u.ID=i.ID_Atendente), "
                          "(select c.Nome from Caixas c where c.ID=i.ID_Caixa), "
                          "(select c.Grupo from Caixas c where c.ID=i.ID_Caixa)");
}

QString SqlDaPasta(const QString& Colunas, const TConsultaPasta& Consulta) {
    return QStringLiteral("select ") + Colunas + QStringLiteral(" from TicketsItem i where ") +
           Consulta.Condicao;
}

namespace {

// A chave da linha que traz o maior ID de item (as das pastas especiais são os seus IDs, as das
// caixas ID*2 ou ID*2+1, nunca negativas).
constexpr int kChaveMaiorID = -1;

const std::vector<int>& PastasEspeciais() {
    static const std::vector<int> e{IDPastaSpam, IDPastaLixeira, IDPastaSaida, IDPastaRascunhos};
    return e;
}

} // namespace

TInstrucao InstrucaoContagem(const TSessaoCliente& Sessao, const std::optional<std::vector<int>>& Caixas,
                             const std::vector<int>& Especiais) {
    const qint64 eu = Sessao.IDUsuario();
    const int email = int(ttEmail);
    // Uma linha por parte: a chave, o total e os lidos. Todas as partes numa instrução só: um
    // retrato do banco, o mesmo para todas as pastas e para o maior ID. Os totais e os lidos vêm
    // dos contadores que o banco mantém por grupo (localização, caixa, atendente, definição, tipo
    // do ticket; nulo é -1) na transação que grava os itens: a leitura não cresce com as pastas.
    QStringList partes{
        QStringLiteral("select %1, coalesce(max(i.ID), 0), 0 from TicketsItem i").arg(kChaveMaiorID)};
    QVariantList params;
    const QString deGrupos = QStringLiteral(
        " from ContagemItens c left join ContagemLidos l on l.Usuario=? and l.Localizacao=c.Localizacao "
        "and l.Caixa=c.Caixa and l.Atendente=c.Atendente and l.Definicao=c.Definicao "
        "and l.TipoTicket=c.TipoTicket where ");
    const QString totalELidos = QStringLiteral("coalesce(sum(c.Total), 0), coalesce(sum(l.Lidos), 0)");
    // A entrada das caixas numa parte agrupada: cada caixa dá uma linha por lado (chave ID*2+1 os
    // itens do usuário, ID*2 os dos outros).
    if (!Caixas || !Caixas->empty()) {
        QString sql = QStringLiteral("select c.Caixa*2+(c.Atendente=?), ") + totalELidos + deGrupos +
                      QStringLiteral("c.Localizacao=? and c.TipoTicket=? and c.Caixa<>-1");
        params << eu << eu << int(tilEntrada) << email;
        if (Caixas) {
            QStringList marcas;
            for (const int c : *Caixas) {
                marcas << QStringLiteral("?");
                params << c;
            }
            sql += QStringLiteral(" and c.Caixa in (") + marcas.join(QLatin1Char(',')) + u')';
        }
        sql += QStringLiteral(" group by 1");
        partes << sql;
    }
    // As pastas especiais, uma parte cada, com a condição da própria pasta sobre os grupos.
    for (const int id : Especiais) {
        QString condicao;
        QVariantList p{eu};
        switch (TipoDaPasta(id)) {
        case TTipoPasta::Spam:
        case TTipoPasta::Lixeira:
            condicao = QStringLiteral("c.Localizacao=?");
            p << int(TipoDaPasta(id) == TTipoPasta::Spam ? tilSPAM : tilLixeira);
            break;
        case TTipoPasta::Saida:
            condicao = QStringLiteral("c.Localizacao=? and c.Definicao=?");
            p << int(tilSaida) << int(tidNormal);
            if (!VeTodaSaida(Sessao)) {
                condicao += QStringLiteral(" and c.Atendente=?");
                p << eu;
            }
            break;
        case TTipoPasta::Rascunhos:
            // O rascunho de um e-mail novo só se liga ao ticket quando é enviado.
            condicao = QStringLiteral("c.Localizacao=? and c.Atendente=? and c.TipoTicket in (?, -1)");
            p << int(tilRascunho) << eu << email;
            break;
        default:
            continue;
        }
        partes << QStringLiteral("select %1, ").arg(id) + totalELidos + deGrupos + condicao;
        params += p;
    }
    return {partes.join(QStringLiteral(" union all ")), params};
}

TResultadoDe<TContagemPastas> ContaPastasDasCaixas(TSessaoCliente& Sessao,
                                                   const std::optional<std::vector<int>>& Caixas,
                                                   const std::vector<int>& Especiais) {
    TEscopoSessao escopo(Sessao);
    const TInstrucao instrucao = InstrucaoContagem(Sessao, Caixas, Especiais);
    std::unique_ptr<orm::ResultTable> r =
        ModuloDados().Dados().readOnlyQuery(instrucao.Sql, instrucao.Parametros);
    if (!r)
        return FalhaDoServidor(QStringLiteral("Não foi possível contar as pastas"));
    qint64 maior = 0;
    TContagemPastas contagem;
    // As pastas pedidas começam zeradas: a que não tem item não vem no agrupamento.
    if (Caixas)
        for (const int c : *Caixas) {
            contagem[c];
            contagem[c + DeslocamentoEntrada];
        }
    for (const int id : Especiais)
        contagem[id];
    for (int l = 0; l < r->rowCount(); ++l) {
        if (r->value(l, 0).isNull())
            continue;
        const qint64 chave = r->value(l, 0).toLongLong();
        const int total = r->value(l, 1).toInt(), lidos = r->value(l, 2).toInt();
        if (chave == kChaveMaiorID) {
            maior = r->value(l, 1).toLongLong();
        } else if (chave < 0) {
            contagem[int(chave)] = {total, lidos};
        } else {
            // Os itens do usuário contam na sua pasta e na caixa inteira; os dos outros, só nela.
            const int caixa = int(chave / 2);
            TContagemPasta& inteira = contagem[caixa + DeslocamentoEntrada];
            inteira.Total += total;
            inteira.Lidos += lidos;
            TContagemPasta& propria = contagem[caixa];
            if (chave % 2 == 1) {
                propria.Total += total;
                propria.Lidos += lidos;
            }
        }
    }
    for (auto& [pasta, c] : contagem)
        c.MaiorID = maior;
    return contagem;
}

std::optional<std::vector<int>> CaixasDoUsuario(const TSessaoCliente& Sessao) {
    if (Sessao.Administrador())
        return std::nullopt;
    std::vector<int> caixas;
    if (Sessao.GrupoAcessoAtivo)
        for (const qint64 id : Sessao.GrupoAcessoAtivo->AcessaCaixasArray())
            caixas.push_back(int(id));
    return caixas;
}

std::vector<TContagemPasta> ContagemNaOrdem(const TContagemPastas& Contagem,
                                            const std::vector<int>& IDsCaixa) {
    std::vector<TContagemPasta> c(IDsCaixa.size());
    qint64 maior = Contagem.empty() ? 0 : Contagem.begin()->second.MaiorID;
    for (size_t p = 0; p < IDsCaixa.size(); ++p) {
        const auto it = Contagem.find(IDsCaixa[p]);
        c[p] = it != Contagem.end() ? it->second : TContagemPasta{0, 0, maior};
    }
    return c;
}

TResultadoDe<std::vector<TContagemPasta>> ContaPastas(TSessaoCliente& Sessao,
                                                      const std::vector<int>& IDsCaixa) {
    std::vector<int> caixas, especiais;
    for (const int id : IDsCaixa) {
        switch (TipoDaPasta(id)) {
        case TTipoPasta::Caixa:
            caixas.push_back(id);
            break;
        case TTipoPasta::EntradaCompleta:
            caixas.push_back(id - DeslocamentoEntrada);
            break;
        default:
            especiais.push_back(id);
        }
    }
    std::sort(caixas.begin(), caixas.end());
    caixas.erase(std::unique(caixas.begin(), caixas.end()), caixas.end());
    std::sort(especiais.begin(), especiais.end());
    especiais.erase(std::unique(especiais.begin(), especiais.end()), especiais.end());
    TResultadoDe<TContagemPastas> r = ContaPastasDasCaixas(Sessao, caixas, especiais);
    if (!r)
        return TResultado(r);
    return ContagemNaOrdem(r.Valor(), IDsCaixa);
}

TResultadoDe<std::vector<TCaixaUsuario>> LeCaixasUsuario(TSessaoCliente& Sessao) {
    TEscopoSessao escopo(Sessao);
    std::vector<TCaixaUsuario> caixas;
    std::unique_ptr<TSQLCaixas> c = PegaCaixasUsuario(Sessao);
    if (!c || !c->fillTable())
        return FalhaDoServidor(QStringLiteral("Não foi possível ler as caixas"));
    while (c->fillOne())
        caixas.push_back({c->Nome, c->Grupo, int(c->ID)});
    return caixas;
}

TResultadoDe<std::map<int, QColor>> LeCategorias(TSessaoCliente& Sessao) {
    TEscopoSessao escopo(Sessao);
    std::map<int, QColor> cores;
    auto c = TSQLCategorias::CriaEPopula(QStringLiteral("id>?"), QVariantList{0});
    if (!c || !c->fillTable())
        return FalhaDoServidor(QStringLiteral("Não foi possível ler as categorias"));
    while (c->fillOne())
        cores[int(c->ID)] = QColor(c->Cor & 0xFF, (c->Cor >> 8) & 0xFF, (c->Cor >> 16) & 0xFF);
    return cores;
}

TResultadoDe<std::vector<TLinhaEmail>> LePasta(TSessaoCliente& Sessao, int IDCaixa) {
    TEscopoSessao escopo(Sessao);
    const TConsultaPasta c = ConsultaDaPasta(Sessao, IDCaixa, true);
    std::unique_ptr<orm::ResultTable> r = ModuloDados().Dados().readOnlyQuery(
        SqlDaPasta(ColunasLista(), c) + QStringLiteral(" order by i.ID"), c.Parametros);
    if (!r)
        return FalhaDoServidor(QStringLiteral("Não foi possível abrir a pasta"));
    std::vector<TLinhaEmail> linhas;
    const qint64 eu = Sessao.IDUsuario();
    linhas.reserve(size_t(r->rowCount()));
    for (int l = 0; l < r->rowCount(); ++l)
        linhas.push_back(LinhaDoResultado(r->row(l), eu));
    return linhas;
}

// ---------------------------------------------------------------------------------------------
// TArvorePastas

TArvorePastas::TArvorePastas(TSessaoCliente& Sessao) : sessao_(Sessao) {}

int TArvorePastas::grupoDe(const QString& Hint, bool Embaixo) {
    for (int g = 0; g < grupos_.size(); ++g)
        if (grupos_[g].Hint == Hint && grupos_[g].Embaixo == Embaixo)
            return g;
    TGrupoPastas novo;
    novo.Hint = Hint;
    novo.Embaixo = Embaixo;
    grupos_ << novo;
    return int(grupos_.size()) - 1;
}

int TArvorePastas::adicionaPasta(const QString& Nome, int IDCaixa, int Grupo) {
    auto p = std::make_unique<TInfoCaixa>();
    p->Nome = Nome;
    p->IDCaixa = IDCaixa;
    p->Grupo = grupos_[Grupo].Hint;
    pastas_.push_back(std::move(p));
    const int indice = int(pastas_.size()) - 1;
    grupos_[Grupo].Pastas << indice;
    return indice;
}

void TArvorePastas::CriaCaixas() {
    TResultadoDe<std::vector<TCaixaUsuario>> caixas = LeCaixasUsuario(sessao_);
    Monta(std::move(caixas.Valor()));
}

void TArvorePastas::Monta(std::vector<TCaixaUsuario> caixas) {
    pastas_.clear();
    grupos_.clear();
    CaixaEntradaIndex = SpamIndex = LixeiraIndex = SaidaIndex = RascunhoIndex = -1;
    using TCaixa = TCaixaUsuario;
    // As caixas de cada grupo por nome; os grupos na ordem em que aparecem.
    std::sort(caixas.begin(), caixas.end(), [](const TCaixa& a, const TCaixa& b) {
        const int n = QString::compare(a.Nome, b.Nome, Qt::CaseInsensitive);
        return n != 0 ? n < 0 : a.ID < b.ID;
    });
    for (const TCaixa& c : caixas)
        adicionaPasta(c.Nome, c.ID, grupoDe(c.Grupo, false));

    std::vector<std::pair<QString, int>> inteiras;
    for (const TCaixa& c : caixas)
        inteiras.emplace_back(c.Grupo + QStringLiteral(" - ") + c.Nome, c.ID);
    std::sort(inteiras.begin(), inteiras.end(), [](const auto& a, const auto& b) {
        const int n = QString::compare(a.first, b.first, Qt::CaseInsensitive);
        return n != 0 ? n < 0 : a.second < b.second;
    });
    CaixaEntradaIndex = grupoDe(QStringLiteral("Caixa de Entrada"), true);
    for (const auto& [nome, id] : inteiras)
        adicionaPasta(nome, id + DeslocamentoEntrada, CaixaEntradaIndex);

    const int outras = grupoDe(QStringLiteral("Outras Caixas"), true);
    SpamIndex = adicionaPasta(kCaptionSpam, IDPastaSpam, outras);
    LixeiraIndex = adicionaPasta(kCaptionLixeira, IDPastaLixeira, outras);
    SaidaIndex = adicionaPasta(kCaptionSaida, IDPastaSaida, outras);
    RascunhoIndex = adicionaPasta(kCaptionRascunhos, IDPastaRascunhos, outras);
}

bool TArvorePastas::ContaPasta(int Indice) {
    if (!Valido(Indice))
        return false;
    TInfoCaixa& p = Pasta(Indice);
    // A mesma contagem de todas as pastas, só com esta.
    TResultadoDe<std::vector<TContagemPasta>> r = ContaPastas(sessao_, {p.IDCaixa});
    if (!r.Ok() || r.Valor().size() != 1)
        return false;
    p.Recebe(r.Valor().front());
    return true;
}

int TArvorePastas::ContaTodas() {
    TResultadoDe<std::vector<TContagemPasta>> r = ContaPastas(sessao_, IDsCaixa());
    if (!r.Ok() || !RecebeContagem(r.Valor()))
        return Quantas();
    return 0;
}

std::vector<int> TArvorePastas::IDsCaixa() const {
    std::vector<int> ids;
    ids.reserve(pastas_.size());
    for (const auto& p : pastas_)
        ids.push_back(p->IDCaixa);
    return ids;
}

bool TArvorePastas::RecebeContagem(const std::vector<TContagemPasta>& Contagem) {
    if (Contagem.size() != pastas_.size())
        return false;
    for (size_t i = 0; i < Contagem.size(); ++i)
        pastas_[i]->Recebe(Contagem[i]);
    return true;
}

void TArvorePastas::RecebeContagem(const TContagemPastas& Contagem) {
    for (const auto& p : pastas_)
        if (const auto it = Contagem.find(p->IDCaixa); it != Contagem.end())
            p->Recebe(it->second);
}

int TArvorePastas::PegaIndexPeloIDCaixa(int IDCaixa) const {
    for (int i = 0; i < Quantas(); ++i)
        if (pastas_[size_t(i)]->IDCaixa == IDCaixa)
            return i;
    return -1;
}

int TArvorePastas::Gemea(int Indice) const {
    if (!Valido(Indice))
        return -1;
    const TTipoPasta t = Pasta(Indice).Tipo();
    if (t == TTipoPasta::Caixa)
        return PegaIndexPeloIDCaixa(Pasta(Indice).IDCaixa + DeslocamentoEntrada);
    if (t == TTipoPasta::EntradaCompleta)
        return PegaIndexPeloIDCaixa(Pasta(Indice).IDCaixa - DeslocamentoEntrada);
    return -1;
}

int TArvorePastas::SomaGrupo(int G) const {
    int soma = 0;
    // Soma o total das legendas "(não lidos/total)"; os rascunhos, só com "(total)", ficam fora.
    for (int i : grupos_[G].Pastas)
        if (Pasta(i).Tipo() != TTipoPasta::Rascunhos)
            soma += Pasta(i).Total();
    return soma;
}

QString TArvorePastas::CaptionGrupo(int G) const {
    const TGrupoPastas& g = grupos_[G];
    if (g.Expandido)
        return g.Hint;
    return g.Hint + QStringLiteral(" (%1)").arg(SomaGrupo(G));
}

// ---------------------------------------------------------------------------------------------
// Linhas

QString TLinhaEmail::EnviadoEmTexto() const {
    // "yyyy-MM-ddThh:mm..." recortado sem passar por QDateTime (a lista tem dezenas de milhares).
    if (EnviadoEm.size() < 16 || EnviadoEm[4] != u'-' || EnviadoEm[7] != u'-')
        return {};
    return EnviadoEm.mid(8, 2) + u'/' + EnviadoEm.mid(5, 2) + u'/' + EnviadoEm.left(4) + u' ' +
           EnviadoEm.mid(11, 5);
}

bool TLinhaEmail::Spam() const {
    return Definicao == int(tidSPAM) || Localizacao == int(tilSPAM);
}

QString TLinhaEmail::De() const {
    const qsizetype p = Cliente.indexOf(QLatin1Char('<'));
    return p < 0 ? Cliente : Cliente.left(p).trimmed();
}

void TLinhaEmail::PreencheItem(TSQLTicketsItem& Item) const {
    Item.ID = ID;
    Item.SetProtocolo(ProtocoloCompleto);
    Item.SetPath_Ano(PathAno);
    Item.SetPath_Mes(PathMes);
    Item.Criado_Por = TTicketItemOrigem(CriadoPor);
    Item.Definicao = TTicketItemDefinicao(Definicao);
    Item.Anexos = Anexos;
}

TLinhaEmail LinhaDoResultado(const std::vector<QVariant>& v, qint64 IDUsuario) {
    TLinhaEmail l;
    l.ID = v[0].toLongLong();
    l.ProtocoloCompleto = v[1].toString();
    l.Protocolo = l.ProtocoloCompleto.size() >= 2 ? l.ProtocoloCompleto.mid(1, l.ProtocoloCompleto.size() - 2)
                                                  : QString();
    l.Definicao = v[2].toInt();
    l.Localizacao = v[3].toInt();
    l.Prioridade = v[4].toInt();
    l.Anexos = v[5].toString();
    l.LidoPor = v[6].toString();
    thread_local qint64 usuarioMarca = -1;
    thread_local QString marca;
    if (usuarioMarca != IDUsuario) {
        usuarioMarca = IDUsuario;
        marca = QStringLiteral(".%1.").arg(IDUsuario);
    }
    l.Lido = l.LidoPor.contains(marca);
    l.Assunto = v[7].toString();
    l.Cliente = v[8].toString();
    l.Tamanho = v[9].toDouble();
    l.EnviadoEm = v[10].toString();
    l.PathAno = v[11].toString();
    l.PathMes = v[12].toString();
    l.PathCompleto = v[13].toString();
    l.CriadoPor = v[14].toInt();
    l.IDCaixa = v[15].toInt();
    l.SituacaoAuditoria = v[16].toInt();
    l.IDAtendente = v[17].toInt();
    l.IDTicket = v[18].toInt();
    l.Status = v[19].toInt();
    l.IDCategoria = v[20].toInt();
    if (v.size() > 23) {
        l.NomeAtendente = l.IDAtendente > 0 ? v[21].toString() : QString();
        const QString caixa = v[22].toString(), grupo = v[23].toString();
        l.NomeCaixa = l.IDCaixa <= 0 || caixa.isEmpty() ? QString()
                      : grupo.trimmed().isEmpty()       ? caixa
                                                        : grupo + QStringLiteral(" - ") + caixa;
    }
    return l;
}

// ---------------------------------------------------------------------------------------------
// TModeloEmails

const std::vector<TModeloEmails::TColuna>& TModeloEmails::ColunasPadrao() {
    static const std::vector<TColuna> c{
        {QStringLiteral("Grid_Protocolo"), QStringLiteral("Protocolo"), 6, 100, false},
        {QStringLiteral("Grid_Spam"), QString(), 2, 25, true},
        {QStringLiteral("grid_Prioridade"), QString(), 5, 25, true},
        {QStringLiteral("grid_Anexos"), QString(), 8, 25, true},
        {QStringLiteral("Grid_Lido"), QString(), 1, 25, true},
        {QStringLiteral("Grid_Assunto"), QStringLiteral("Assunto"), 3, 182, false},
        {QStringLiteral("Grid_De"), QStringLiteral("De"), 4, 160, false},
        {QStringLiteral("Grid_Tamanho"), QStringLiteral("Tamanho"), 7, 80, true},
        {QStringLiteral("grid_EnviadoEm"), QStringLiteral("Enviado Em"), 9, 130, false},
        {QStringLiteral("grid_Usuario"), QStringLiteral("Atendente"), 14, 160, true},
        {QStringLiteral("grid_CaixaNome"), QStringLiteral("Pasta"), 17, 200, false},
        {QStringLiteral("Grid_Auditar"), QStringLiteral("??"), 13, 22, true},
        {QStringLiteral("Grid_CategoriaCor"), QString(), 0, 20, true},
    };
    return c;
}

TModeloEmails::TModeloEmails(QObject* Dono) : QAbstractTableModel(Dono) {}

int TModeloEmails::rowCount(const QModelIndex& Pai) const {
    return Pai.isValid() ? 0 : int(linhas_.size());
}

int TModeloEmails::columnCount(const QModelIndex& Pai) const {
    return Pai.isValid() ? 0 : int(QuantasColunas);
}

QVariant TModeloEmails::headerData(int Secao, Qt::Orientation Orientacao, int Papel) const {
    if (Orientacao != Qt::Horizontal || Secao < 0 || Secao >= QuantasColunas)
        return {};
    if (Papel == Qt::DisplayRole)
        return Secao == Grid_De ? captionDe_ : ColunasPadrao()[size_t(Secao)].Caption;
    if (Papel == Qt::TextAlignmentRole && Secao == Grid_Tamanho)
        return int(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

QVariant TModeloEmails::data(const QModelIndex& Indice, int Papel) const {
    if (!Indice.isValid() || Indice.row() >= rowCount())
        return {};
    const TLinhaEmail& l = linhas_[size_t(Indice.row())];
    switch (Papel) {
    case PapelID:
        return l.ID;
    case PapelApagado:
        return l.Apagado;
    case PapelLido:
        return l.Lido;
    case Qt::ToolTipRole:
        if (Indice.column() == Grid_Lido)
            return l.Lido ? QStringLiteral("Lido") : QStringLiteral("Não Lido");
        if (Indice.column() == Grid_Spam)
            return l.Spam() ? QStringLiteral("SPAM") : QStringLiteral("Normal");
        if (Indice.column() == grid_Anexos)
            return l.TemAnexos() ? QStringLiteral("Tem") : QString();
        return {};
    case Qt::TextAlignmentRole:
        if (Indice.column() == Grid_Tamanho)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    case Qt::BackgroundRole:
        if (Indice.column() == Grid_CategoriaCor) {
            const auto it = Categorias.find(l.IDCategoria);
            if (it != Categorias.end() && l.IDCategoria != 0)
                return it->second;
        }
        return {};
    case PapelImagem:
        switch (Indice.column()) {
        case Grid_Lido:
            return l.Lido ? 0 : 1;
        case Grid_Spam:
            return l.Spam() ? 21 : -1;
        case grid_Prioridade:
            return 9 + std::clamp(l.Prioridade, 0, 2);
        case grid_Anexos:
            return l.TemAnexos() ? 2 : -1;
        case Grid_Auditar:
            return l.SituacaoAuditoria == 0 ? 4 : l.SituacaoAuditoria == 1 ? 5 : 3;
        default:
            return -1;
        }
    case Qt::EditRole:
        // Para ordenar: o valor sem formatação.
        switch (Indice.column()) {
        case Grid_Tamanho:
            return l.Tamanho;
        case grid_EnviadoEm:
            return l.EnviadoEm;
        case Grid_Lido:
            return l.Lido;
        case Grid_Spam:
            return l.Spam();
        case grid_Prioridade:
            return l.Prioridade;
        case grid_Anexos:
            return l.TemAnexos();
        case Grid_Auditar:
            return l.SituacaoAuditoria;
        case Grid_CategoriaCor:
            return l.IDCategoria;
        default:
            return data(Indice, Qt::DisplayRole);
        }
    case Qt::DisplayRole:
        switch (Indice.column()) {
        case Grid_Protocolo:
            return l.Protocolo;
        case Grid_Assunto:
            return l.Assunto;
        case Grid_De:
            return l.De();
        case Grid_Tamanho:
            return FormataTamanho(l.Tamanho);
        case grid_EnviadoEm:
            return l.EnviadoEmTexto();
        case grid_Usuario:
            return l.NomeAtendente;
        case grid_CaixaNome:
            return l.NomeCaixa;
        default:
            return {};
        }
    default:
        return {};
    }
}

void TModeloEmails::reindexa() {
    porID_.clear();
    for (size_t i = 0; i < linhas_.size(); ++i)
        porID_.emplace(linhas_[i].ID, int(i));
}

void TModeloEmails::Carrega(std::vector<TLinhaEmail> Linhas) {
    beginResetModel();
    linhas_ = std::move(Linhas);
    reindexa();
    endResetModel();
}

void TModeloEmails::Adiciona(TLinhaEmail Linha) {
    if (porID_.count(Linha.ID))
        return;
    const int n = rowCount();
    beginInsertRows({}, n, n);
    porID_.emplace(Linha.ID, n);
    linhas_.push_back(std::move(Linha));
    endInsertRows();
}

void TModeloEmails::Remove(int L) {
    if (L < 0 || L >= rowCount())
        return;
    beginRemoveRows({}, L, L);
    linhas_.erase(linhas_.begin() + L);
    reindexa();
    endRemoveRows();
}

int TModeloEmails::LinhaDoID(qint64 ID) const {
    const auto it = porID_.find(ID);
    return it == porID_.end() ? -1 : it->second;
}

void TModeloEmails::LinhaMudou(int L) {
    if (L >= 0 && L < rowCount())
        Q_EMIT dataChanged(index(L, 0), index(L, QuantasColunas - 1));
}

void TModeloEmails::SetaCaptionDe(const QString& Caption) {
    if (captionDe_ == Caption)
        return;
    captionDe_ = Caption;
    Q_EMIT headerDataChanged(Qt::Horizontal, Grid_De, Grid_De);
}

// ---------------------------------------------------------------------------------------------
// Painel de leitura

TConteudoItem CarregaConteudo(TSessaoCliente& Sessao, const TLinhaEmail& Linha, bool ComComentarios) {
    TConteudoItem c;
    c.Assunto = Linha.Assunto;
    TSQLTicketsItem item;
    Linha.PreencheItem(item);
    c.Pasta = PastaDoItem(item);
    if (!c.Pasta.isEmpty()) {
        const QString corpo = c.Pasta + QStringLiteral("email.txt");
        QFileInfo info(corpo);
        if (info.exists() && !info.isSymLink()) {
            QFile f(corpo);
            if (f.open(QIODevice::ReadOnly))
                c.Corpo = LeTextoArquivo(f.readAll());
            else
                c.Erro = QStringLiteral("Erro ao tentar abrir o e-mail!") + pl(2) +
                         QStringLiteral("Msg. Original: ") + f.errorString();
        }
    }
    c.Anexos = ListaAnexos(c.Pasta, Linha.Anexos);
    if (ComComentarios)
        c.Comentarios = CarregaComentarios(Sessao, Linha.ID);
    return c;
}

QStringList CarregaComentarios(TSessaoCliente& Sessao, qint64 IDItem) {
    return LeComentarios(Sessao, IDItem).Valor();
}

TResultadoDe<QStringList> LeComentarios(TSessaoCliente& Sessao, qint64 IDItem) {
    TEscopoSessao escopo(Sessao);
    auto h = TSQLTicketsHistorico::CriaEPopula(QStringLiteral("ID_TicketItem=? and Tipo=?"),
                                               QVariantList{IDItem, int(thtAdicionouComentario)});
    if (!h->fillTable())
        return FalhaDoServidor(QStringLiteral("Não foi possível ler os comentários do item"));
    // Os nomes de quem comentou numa consulta só, não um por linha.
    QList<qint64> usuarios;
    while (h->fillOne())
        usuarios << h->ID_Usuario;
    CarregaNomes(usuarios, {});
    h->fillRewind();
    QStringList linhas;
    while (h->fillOne())
        linhas << MontaLinhaHistorico(*h) + QStringLiteral(" -> ") + h->Texto.trimmed();
    return linhas;
}

QStringList MontaHistoricoTicket(TSessaoCliente& Sessao, qint64 IDTicket) {
    TEscopoSessao escopo(Sessao);
    QStringList linhas;
    auto h = TSQLTicketsHistorico::CriaEPopula(QStringLiteral("ID_Ticket=? order by criado_em"),
                                               QVariantList{IDTicket});
    if (h)
        while (h->fillOne()) {
            linhas << MontaLinhaHistorico(*h);
            if (h->Tipo == thtAdicionouComentario)
                linhas << QStringLiteral("   - ") + h->Texto;
        }
    return linhas;
}

TResultadoDe<QString> LeituraServidor(TSessaoCliente& Sessao, qint64 IDItem, bool Lido) {
    TEscopoSessao escopo(Sessao);
    const QString oque = QStringLiteral("Não foi possível marcar a leitura do item");
    auto* cliente = dynamic_cast<rest::Client*>(&ModuloDados().Dados());
    if (!cliente)
        return TResultado::Falha(oque + QStringLiteral(": sem conexão com o servidor"));
    // A leitura e a gravação numa transação do servidor: a marca de outro agente no meio não se
    // perde, e a marca repetida faz o mesmo que uma (o pedido pode ser repetido).
    const QByteArray corpo = QJsonDocument(QJsonObject{{QStringLiteral("ID"), IDItem},
                                                       {QStringLiteral("IDUsuario"), Sessao.IDUsuario()},
                                                       {QStringLiteral("Lido"), Lido}})
                                 .toJson(QJsonDocument::Compact);
    const std::optional<QByteArray> r = cliente->callMethod(QStringLiteral("MarcaLido"), corpo, true);
    if (!r) {
        Loga(QStringLiteral("Leitura do item %1: %2").arg(IDItem).arg(cliente->lastErrorText()));
        return FalhaDoServidor(oque, cliente->lastErrorText());
    }
    return QJsonDocument::fromJson(*r).object().value(QStringLiteral("LidoPor")).toString();
}

bool MarcaLidoServidor(TSessaoCliente& Sessao, qint64 IDItem, bool Lido, QString* LidoPorNovo) {
    TResultadoDe<QString> r = LeituraServidor(Sessao, IDItem, Lido);
    if (r.Ok() && LidoPorNovo)
        *LidoPorNovo = r.Valor();
    return r.Ok();
}

// ---------------------------------------------------------------------------------------------
// Botões e atalhos

std::map<QString, TEstadoBotao> EstadoBotoes(const TContextoBotoes& C) {
    const bool S = C.TemPasta && C.Pasta == TTipoPasta::Spam;
    const bool L = C.TemPasta && C.Pasta == TTipoPasta::Lixeira;
    const bool O = C.TemPasta && C.Pasta == TTipoPasta::Saida;
    const bool linhaOk = C.TemFoco && !C.FocoApagado;
    std::map<QString, TEstadoBotao> b;
    auto poe = [&b](const char* nome, bool habilitado, const QString& caption, bool visivel = true) {
        b[QString::fromLatin1(nome)] = TEstadoBotao{habilitado, visivel, caption};
    };
    const bool responder = !S && !L && linhaOk && C.Selecionadas == 1;
    poe("btnAtualizar", true, QStringLiteral("Atualizar [F5]"));
    poe("btnResponder", responder,
        O                                                  ? QStringLiteral("Alterar")
        : (C.TemPasta && C.Pasta == TTipoPasta::Rascunhos) ? QStringLiteral("Continuar")
                                                           : QStringLiteral("Responder [Ctrl + R]"));
    poe("btnEncaminhar", responder, QStringLiteral("Encaminhar"));
    poe("btnFecharCaso", !S && !L && !O && linhaOk && C.Selecionadas > 0,
        QStringLiteral("Fechar Caso [Ctrl + Alt + C]"));
    poe("btnApagar", !S && linhaOk,
        L ? QStringLiteral("Restaurar Item") : QStringLiteral("Apagar [Ctrl + Del]"));
    const bool umaNormal = !S && !L && !O && linhaOk && C.Selecionadas == 1;
    poe("btnDesignar", umaNormal, QStringLiteral("Designar [Alt + D]"));
    poe("btnComentarios", umaNormal, QStringLiteral("Comentários"));
    poe("btnApagarSPAM", !L && !O, QStringLiteral("Apagar SPAMs"));
    poe("btnMarcarSPAM", !L && !O && linhaOk,
        C.FocoSpam ? QStringLiteral("Desmarcar como SPAM")
                   : QStringLiteral("Marcar como SPAM [Ctrl + Shift + Del]"));
    poe("btnEnviarAgora", O, QStringLiteral("Enviar Agora"), O);
    const bool limpar = L && C.PodeLimparLixeira;
    poe("btnLimparLixeira", limpar && C.Linhas > 0, QStringLiteral("Limpar Lixeira"), limpar);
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
    const Qt::KeyboardModifiers m =
        Modificadores & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (Tecla == Qt::Key_Enter)
        Tecla = Qt::Key_Return;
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

TResultadoDe<QList<TFavorita>> LeFavoritas(TSessaoCliente& Sessao) {
    TEscopoSessao escopo(Sessao);
    QList<TFavorita> lista;
    auto f =
        TSQLCaixasFavoritas::CriaEPopula(QStringLiteral("IDUsuario=?"), QVariantList{Sessao.IDUsuario()});
    if (!f->fillTable())
        return FalhaDoServidor(QStringLiteral("Não foi possível ler as caixas favoritas"));
    // Os nomes das caixas numa consulta só, não um por favorita.
    QList<qint64> caixas;
    while (f->fillOne())
        caixas << (f->IDCaixa > DeslocamentoEntrada ? f->IDCaixa - DeslocamentoEntrada : f->IDCaixa);
    CarregaNomes({}, caixas);
    f->fillRewind();
    while (f->fillOne()) {
        TFavorita fav;
        fav.IDCaixa = f->IDCaixa;
        switch (f->IDCaixa) {
        case IDPastaSpam:
            fav.Caption = kCaptionSpam;
            break;
        case IDPastaSaida:
            fav.Caption = kCaptionSaida;
            break;
        case IDPastaLixeira:
            fav.Caption = kCaptionLixeira;
            break;
        case IDPastaRascunhos:
            fav.Caption = kCaptionRascunhos;
            break;
        default:
            fav.Caption = f->IDCaixa > DeslocamentoEntrada
                              ? QStringLiteral("Caixa de Entrada / ") +
                                    NomeCaixaComGrupo(f->IDCaixa - DeslocamentoEntrada)
                              : NomeCaixaComGrupo(f->IDCaixa);
        }
        lista << fav;
    }
    return lista;
}

TResultadoFavorita AdicionaFavorita(TSessaoCliente& Sessao, int IDCaixa) {
    if (IDCaixa <= 0)
        return TResultadoFavorita::Recusada;
    TEscopoSessao escopo(Sessao);
    orm::Rest& dados = ModuloDados().Dados();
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

TVisaoEmails::TPertence TVisaoEmails::pertence(const TLinhaEmail& Linha, int Pasta) const {
    // A linha da lista está na pasta da tela; as pastas são disjuntas, fora a do usuário numa caixa,
    // que está dentro da caixa inteira.
    if (Linha.Apagado || !arvore_.Valido(iPastaAtual) || !arvore_.Valido(Pasta))
        return TPertence::Talvez;
    if (Pasta == iPastaAtual)
        return TPertence::Sim;
    if (Pasta != arvore_.Gemea(iPastaAtual))
        return TPertence::Nao;
    if (arvore_.Pasta(iPastaAtual).Tipo() == TTipoPasta::Caixa)
        return TPertence::Sim;
    return Linha.IDAtendente == IDUsuario() ? TPertence::Sim : TPertence::Nao;
}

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
            recontando_ = false;
            if (!r.Ok()) {
                // O aviso do relay não é pedido de ninguém: a falha fica no registro, e a próxima
                // atualização traz os contadores.
                Loga(r.Erro());
                return;
            }
            for (size_t i = 0; i < ids.size() && i < r.Valor().size(); ++i) {
                const int p = arvore_.PegaIndexPeloIDCaixa(ids[i]);
                if (p < 0)
                    continue;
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
    if (Indice >= 0 && PastaMudou)
        PastaMudou(Indice);
}

void TVisaoEmails::CarregaCategorias() {
    TResultadoDe<std::map<int, QColor>> r = LeCategorias(sessao_);
    if (r.Ok())
        modelo_.Categorias = std::move(r.Valor());
}

void TVisaoEmails::CriaCaixas() {
    trabalhos_.Descarta();
    recontando_ = false;
    arvore_.CriaCaixas();
    iPastaAtual = iPastaPedida = -99999;
    modelo_.Carrega({});
    Atualiza();
}

// ---------------------------------------------------------------------------------------------
// Formas assíncronas

namespace {

struct TAbertura {
    std::vector<TCaixaUsuario> Caixas;
    std::vector<TContagemPasta> Contagem;
    std::map<int, QColor> Categorias;
};

struct TAtualizacao {
    std::vector<TContagemPasta> Contagem;
    int Pasta = -1;
    std::optional<std::vector<TLinhaEmail>> Linhas; // nulo quando nenhuma pasta estava na tela
};

// O que a árvore teria com estas caixas: os IDs das pastas, na ordem dos índices.
std::vector<int> IDsDasPastas(TSessaoCliente& Sessao, const std::vector<TCaixaUsuario>& Caixas) {
    TArvorePastas arvore(Sessao);
    arvore.Monta(Caixas);
    return arvore.IDsCaixa();
}

} // namespace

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
            TResultadoDe<std::vector<TCaixaUsuario>> caixas = LeCaixasUsuario(*sessao);
            if (!caixas)
                return TResultado(caixas);
            a.Caixas = std::move(caixas.Valor());
            TResultadoDe<TContagemPastas> itens = contagem.Valor();
            if (!itens)
                return TResultado(itens);
            a.Contagem = ContagemNaOrdem(itens.Valor(), IDsDasPastas(*sessao, a.Caixas));
            TResultadoDe<std::map<int, QColor>> cores = categorias.Valor();
            if (!cores)
                return TResultado(cores);
            a.Categorias = std::move(cores.Valor());
            return a;
        },
        [this](TResultadoDe<TAbertura> r) {
            if (r.Ok()) {
                arvore_.Monta(std::move(r.Valor().Caixas));
                arvore_.RecebeContagem(r.Valor().Contagem);
                modelo_.Categorias = std::move(r.Valor().Categorias);
                iPastaAtual = iPastaPedida = -99999;
                modelo_.Carrega({});
                removidos_.clear();
                for (int i = 0; i < arvore_.Quantas(); ++i)
                    avisaPasta(i);
                Q_EMIT ContadoresMudaram();
            }
            Q_EMIT TelaAberta(r);
        });
}

void TVisaoEmails::AbrePasta(int Indice, bool Forca) {
    if (!arvore_.Valido(Indice))
        return;
    if (Indice == iPastaAtual && Indice == iPastaPedida && !Forca) {
        trabalhos_.Descarta(QStringLiteral("pasta"));
        Q_EMIT PastaAberta(Indice, TResultado());
        return;
    }
    iPastaPedida = Indice;
    TSessaoCliente* sessao = &sessao_;
    const int idCaixa = arvore_.Pasta(Indice).IDCaixa;
    trabalhos_.Roda<std::vector<TLinhaEmail>>(
        QStringLiteral("pasta"), [sessao, idCaixa] { return LePasta(*sessao, idCaixa); },
        [this, Indice, idCaixa](TResultadoDe<std::vector<TLinhaEmail>> r) {
            // A árvore foi refeita no meio: a pasta do pedido já não é a do índice.
            const bool mesma = arvore_.Valido(Indice) && arvore_.Pasta(Indice).IDCaixa == idCaixa;
            const bool mudou = r.Ok() && mesma && aplicaPasta(Indice, std::move(r.Valor()));
            if (!r.Ok() || !mesma)
                iPastaPedida = iPastaAtual; // a tela fica na pasta que mostrava
            Q_EMIT PastaAberta(Indice, r);
            // O título da sessão depois que a tela tem a lista.
            if (mudou)
                tituloAsync(Indice);
        });
}

void TVisaoEmails::AtualizaTudo(qint64 IDFocado) {
    // A lista pedida antes fica velha: a atualização traz a da pasta na tela.
    trabalhos_.Descarta(QStringLiteral("pasta"));
    iPastaPedida = iPastaAtual;
    TSessaoCliente* sessao = &sessao_;
    const std::vector<int> ids = arvore_.IDsCaixa();
    const int pasta = iPastaAtual;
    const int idPasta = arvore_.Valido(pasta) ? arvore_.Pasta(pasta).IDCaixa : 0;
    trabalhos_.Roda<TAtualizacao>(
        QStringLiteral("atualiza"),
        [sessao, ids, pasta, idPasta]() -> TResultadoDe<TAtualizacao> {
            TAtualizacao a;
            // A lista da pasta na tela corre ao lado da contagem (thread com a sua ligação).
            TTrabalhos::TAoLado<TResultadoDe<std::vector<TLinhaEmail>>> lista =
                idPasta != 0 ? TTrabalhos::AoLado([sessao, idPasta] { return LePasta(*sessao, idPasta); })
                             : TTrabalhos::TAoLado<TResultadoDe<std::vector<TLinhaEmail>>>();
            TResultadoDe<std::vector<TContagemPasta>> itens = ContaPastas(*sessao, ids);
            if (!itens)
                return TResultado(itens);
            a.Contagem = std::move(itens.Valor());
            a.Pasta = pasta;
            if (lista.Pedido()) {
                TResultadoDe<std::vector<TLinhaEmail>> linhas = lista.Valor();
                if (!linhas)
                    return TResultado(linhas);
                a.Linhas = std::move(linhas.Valor());
            }
            return a;
        },
        [this, ids, IDFocado](TResultadoDe<TAtualizacao> r) {
            int linha = -1;
            // A árvore refeita no meio (outra abertura): esta contagem já não vale.
            if (r.Ok() && arvore_.IDsCaixa() == ids) {
                arvore_.RecebeContagem(r.Valor().Contagem);
                for (int i = 0; i < arvore_.Quantas(); ++i)
                    avisaPasta(i);
                removidos_.clear();
                if (r.Valor().Linhas && r.Valor().Pasta == iPastaAtual) {
                    aplicaPasta(r.Valor().Pasta, std::move(*r.Valor().Linhas));
                    if (IDFocado > 0)
                        linha = modelo_.LinhaDoID(IDFocado);
                }
                Q_EMIT ContadoresMudaram();
            }
            Q_EMIT Atualizado(linha, r);
        });
}

void TVisaoEmails::MarcaLidoItem(qint64 IDItem, bool Lido) {
    TSessaoCliente* sessao = &sessao_;
    trabalhos_.Roda<QString>(
        QString(), [sessao, IDItem, Lido] { return LeituraServidor(*sessao, IDItem, Lido); },
        [this, IDItem, Lido](TResultadoDe<QString> r) {
            if (r.Ok())
                aplicaLido(IDItem, Lido, r.Valor());
            Q_EMIT LidoMarcado(IDItem, r);
        });
}

void TVisaoEmails::aplicaLido(qint64 IDItem, bool Lido, const QString& LidoPor) {
    const int linha = modelo_.LinhaDoID(IDItem);
    std::optional<TLinhaEmail> antes;
    if (linha >= 0) {
        TLinhaEmail& l = modelo_.Linha(linha);
        antes = l;
        l.LidoPor = LidoPor;
        l.Lido = Lido;
        modelo_.LinhaMudou(linha);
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
    std::sort(pastas.begin(), pastas.end());
    pastas.erase(std::unique(pastas.begin(), pastas.end()), pastas.end());
    for (int p : pastas) {
        if (!arvore_.Valido(p))
            continue;
        // A linha da lista diz se o item está na pasta e com que leitura estava.
        const TPertence e = antes ? pertence(*antes, p) : TPertence::Talvez;
        if (e == TPertence::Nao)
            continue;
        const bool mudou = e == TPertence::Sim ? arvore_.Pasta(p).MudaLido(IDItem, Lido, antes->Lido)
                                               : arvore_.Pasta(p).MudaLido(IDItem, Lido);
        if (mudou)
            avisaPasta(p);
    }
    Q_EMIT ContadoresMudaram();
}

int TVisaoEmails::Atualiza(qint64 IDFocado) {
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
            MostraPasta(iPastaAtual, true);
            if (IDFocado > 0)
                linha = modelo_.LinhaDoID(IDFocado);
        }
    } catch (const std::exception& e) {
        Loga(QStringLiteral("Atualização das pastas: ") + QString::fromUtf8(e.what()));
    }
    bAtualizandoPastas = false;
    Q_EMIT ContadoresMudaram();
    return linha;
}

bool TVisaoEmails::MostraPasta(int Indice, bool Forca) {
    if (!arvore_.Valido(Indice))
        return false;
    if (Indice == iPastaAtual && !Forca)
        return true;
    trabalhos_.Descarta(QStringLiteral("pasta"));
    TResultadoDe<std::vector<TLinhaEmail>> r = LePasta(sessao_, arvore_.Pasta(Indice).IDCaixa);
    // Uma falha deixa a lista que estava na tela.
    if (!r.Ok())
        return false;
    if (aplicaPasta(Indice, std::move(r.Valor())))
        SetaVisualizando(sessao_, QStringLiteral("E-mails > ") + arvore_.Pasta(Indice).Nome);
    return true;
}

bool TVisaoEmails::aplicaPasta(int Indice, std::vector<TLinhaEmail> Linhas) {
    const bool mudou = Indice != iPastaAtual;
    iPastaAtual = iPastaPedida = Indice;
    const TInfoCaixa& p = arvore_.Pasta(Indice);
    modelo_.SetaCaptionDe(p.Tipo() == TTipoPasta::Saida ? QStringLiteral("Para") : QStringLiteral("De"));
    modelo_.Carrega(std::move(Linhas));
    return mudou;
}

void TVisaoEmails::tituloAsync(int Indice) {
    // O título da tela na linha de sessão: depois da lista, sem a tela esperar por ele.
    TSessaoCliente* sessao = &sessao_;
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
    const TLinhaEmail l = modelo_.Linha(Linha);
    // O que a linha diz das pastas, antes que ela saia.
    std::vector<std::pair<int, TPertence>> pastas;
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
        if (pasta.Tem(l.ID))
            lido = pasta.Lido(l.ID);
        if (e == TPertence::Sim ? pasta.Remove(l.ID, l.Lido) : pasta.Remove(l.ID))
            avisaPasta(p);
    }
    removidos_[l.ID] = lido;
    Q_EMIT ContadoresMudaram();
}

bool TVisaoEmails::MarcaLido(int Linha, bool Lido) {
    if (Linha < 0 || Linha >= modelo_.rowCount())
        return false;
    const TLinhaEmail& l = modelo_.Linha(Linha);
    if (l.Apagado)
        return false;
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
    return arvore_.PegaIndexPeloIDCaixa(ok ? id : -999);
}

void TVisaoEmails::flagaLinha(qint64 ID) {
    const int l = modelo_.LinhaDoID(ID);
    if (l < 0)
        return;
    modelo_.Linha(l).Apagado = true;
    modelo_.LinhaMudou(l);
    if (LinhaFlagada)
        LinhaFlagada(l);
}

void TVisaoEmails::itemNaPasta(int IDCaixa, qint64 IDItem, std::function<void(const TLinhaEmail&)> Aplica) {
    TSessaoCliente* sessao = &sessao_;
    trabalhos_.Roda<std::optional<TLinhaEmail>>(
        QString(),
        [sessao, IDCaixa, IDItem]() -> TResultadoDe<std::optional<TLinhaEmail>> {
            TEscopoSessao escopo(*sessao);
            TConsultaPasta c = ConsultaDaPasta(*sessao, IDCaixa, true);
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
            const int b = arvore_.PegaIndexPeloIDCaixa(arvore_.Pasta(a).IDCaixa + DeslocamentoEntrada);
            const bool meu = linha.IDAtendente == IDUsuario();
            if (b >= 0 && arvore_.Pasta(b).Adiciona(id, linha.Lido))
                avisaPasta(b);
            if (meu && arvore_.Pasta(a).Adiciona(id, linha.Lido))
                avisaPasta(a);
            if (((iPastaAtual == b && b >= 0) || (iPastaAtual == a && meu)))
                modelo_.Adiciona(linha);
        });
}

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
    bool conhecido = false, lido = false, incerto = false;
    for (int p : {a, b}) {
        if (!arvore_.Valido(p))
            continue;
        TInfoCaixa& pasta = arvore_.Pasta(p);
        const TPertence e = naTela ? pertence(*naTela, p) : TPertence::Talvez;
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
        removidos_.erase(r);
    }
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
    if (iPastaAtual == t)
        for (int l = 0; l < modelo_.rowCount(); ++l)
            flagaLinha(modelo_.Linha(l).ID);
    arvore_.Pasta(t).Zera();
    avisaPasta(t);
}

void TVisaoEmails::trataMarcouSpam(const TMensagem& M) {
    const qsizetype p = M.Valor.indexOf(QLatin1Char('='));
    const QString id = p < 0 ? M.Valor : M.Valor.left(p);
    const bool spam = p >= 0 && M.Valor.mid(p + 1) == QLatin1String("1");
    const int l = modelo_.LinhaDoID(id.toLongLong());
    if (l < 0)
        return;
    TLinhaEmail& linha = modelo_.Linha(l);
    // A marca é só a da linha: Definicao SPAM ou não (a Localizacao fica).
    linha.Definicao =
        spam ? int(tidSPAM) : (linha.Definicao == int(tidSPAM) ? int(tidNormal) : linha.Definicao);
    modelo_.LinhaMudou(l);
    if (LinhaFlagada)
        LinhaFlagada(l);
}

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
        TLinhaEmail& linha = modelo_.Linha(l);
        linha.IDAtendente = usuarioNovo.toInt();
        linha.NomeAtendente = linha.IDAtendente > 0 ? NomeUsuario(linha.IDAtendente) : QString();
        modelo_.LinhaMudou(l);
        if (LinhaFlagada)
            LinhaFlagada(l);
    }
    if (caixaAtual != caixaNova) {
        const int f = indiceCaixa(caixaAtual);
        const bool lido = f >= 0 && arvore_.Pasta(f).Lido(id);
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
    const bool naTela = l >= 0 && !modelo_.Linha(l).Apagado;
    const bool lido = naTela && modelo_.Linha(l).Lido;
    if (iPastaAtual == o)
        flagaLinha(id);
    if (naTela ? arvore_.Pasta(o).Remove(id, lido) : arvore_.Pasta(o).Remove(id))
        avisaPasta(o);
}
