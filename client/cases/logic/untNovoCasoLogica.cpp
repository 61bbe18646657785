#include "client/cases/logic/untNovoCasoLogica.h"

#include "platform/orm/Fold.h"

#include "client/logic/dmDados_Cliente.h"
#include "client/logic/untBaseLogica.h"
#include "common/untFuncoesGerais.h"
#include "common/untFuncoesSQL.h"
#include "model/dbClientes.h"
#include "platform/orm/DateTime.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <algorithm>

TTicketTipo TipoDoTextoNovoCaso(const QString& Texto) {
    if (Texto == QLatin1String("Telefone"))
        return ttFone;
    if (Texto == QLatin1String("Presencial"))
        return ttPresencial;
    return ttEmail;
}

// ---------------------------------------------------------------------------------------------
// Novo caso

TNovoCasoLogica::TNovoCasoLogica(TSessaoCliente& Sessao) : sessao_(Sessao) {}

void TNovoCasoLogica::SetaIDCliente(qint64 ID) {
    idCliente_ = ID;
    TEscopoSessao escopo(sessao_);
    auto c = TSQLClientes::CriaEPopula(QStringLiteral("ID=?"), {ID}, QStringLiteral("ID,Nome"));
    NomeCliente = c->fillOne() ? c->Nome : QString();
}

void TNovoCasoLogica::SetaIDTicket(qint64 ID) {
    idTicket_ = ID;
    ProtocoloCaso.clear();
    AssuntoCaso.clear();
    CaixaCaso = 0;
    if (ID <= 0)
        return;
    TEscopoSessao escopo(sessao_);
    auto t = TSQLTickets::CriaEPopula(ID);
    if (t->ID == ID) {
        ProtocoloCaso = t->Protocolo;
        AssuntoCaso = t->Assunto;
        CaixaCaso = t->ID_Caixa;
        IDCaixa = CaixaCaso;
    }
}

QVector<QPair<QString, qint64>> TNovoCasoLogica::Caixas() const {
    QVector<QPair<QString, qint64>> r;
    auto cx = PegaCaixasUsuario(sessao_);
    while (cx->fillOne())
        r.push_back({cx->NomeComGrupo(), cx->ID});
    return r;
}

namespace {

// As pastas que a gravação criou, para desfazer: só pastas vazias são removidas.
struct TPastasNovas {
    QStringList ancestrais; // as que não existiam antes, da mais rasa à mais funda
    QString pasta;          // a pasta do item
    QString arquivo;        // o arquivo gravado

    void Anota(const TSQLTicketsItem& Item) {
        const QString configurada = LocalizacaoArquivosAtual();
        QString atual =
            configurada.isEmpty() ? PathExe() + QStringLiteral("Arquivo/") : AddSlash(configurada);
        const QString& p = Item.Protocolo();
        const QString meio = p.size() > 2 ? p.mid(1, p.size() - 2) : QString();
        for (const QString& nome : {Item.Path_Ano(), Item.Path_Mes(), meio}) {
            if (nome.isEmpty())
                break;
            atual += nome;
            if (!QFileInfo::exists(atual))
                ancestrais << atual;
            atual += QLatin1Char('/');
        }
    }
    void Desfaz() {
        if (!arquivo.isEmpty())
            QFile::remove(arquivo);
        QDir d;
        if (!pasta.isEmpty())
            d.rmdir(pasta);
        for (auto it = ancestrais.crbegin(); it != ancestrais.crend(); ++it)
            d.rmdir(*it);
    }
};

} // namespace

bool TNovoCasoLogica::Grava(QString* Erro) {
    const auto passo = [this](const QString& p) {
        if (AntesDoPasso)
            AntesDoPasso(p);
    };
    if (idCliente_ <= 0) {
        *Erro = QStringLiteral("É necessário selecionar um cliente antes de lançar um novo caso!");
        return false;
    }
    if (idTicket_ <= 0 && IDCaixa <= 0) {
        *Erro = QStringLiteral("Você deve preencher o campo Caixa!");
        return false;
    }
    TEscopoSessao escopo(sessao_);
    TPastasNovas pastas;
    TTransacaoSessao tr(sessao_);
    if (!tr.Iniciada()) {
        *Erro = QStringLiteral("Não foi possível iniciar a gravação: %1").arg(tr.Dados().lastErrorText());
        return false;
    }
    TSQLTickets ticket;
    TSQLTicketsItem item;
    try {
        orm::Rest& d = tr.Dados();
        const double agora = orm::nowDayCount();
        if (idTicket_ > 0) {
            // Desdobramento: o caso fica como está (Atualizado_EM incluído).
            if (!d.retrieve(ticket, idTicket_))
                throw orm::Error(QStringLiteral("O caso %1 não foi encontrado.").arg(idTicket_));
        } else {
            ticket.Tipo = TipoDoTextoNovoCaso(Tipo);
            ticket.ID_Caixa = int(IDCaixa);
            ticket.ID_Atendente = int(sessao_.IDUsuario());
            ticket.Criado_EM = orm::toDayCount(DataCadastro);
            ticket.Atualizado_EM = agora;
            ticket.Assunto = Assunto;
            ticket.ID_Cliente = int(idCliente_);
            ticket.Status = tsAberto;
            ticket.Protocolo = QStringLiteral("TMP_%1").arg(QDateTime::currentMSecsSinceEpoch());
            passo(QStringLiteral("Tickets"));
            InsereNaTransacao(d, ticket, QStringLiteral("Tickets"));
            ticket.Protocolo = GeraProtocolo(ticket.ID);
            SalvaNaTransacao(d, ticket, QStringLiteral("Tickets"));
        }

        item.ID_Ticket = int(ticket.ID);
        item.ID_Atendente = ticket.ID_Atendente;
        item.ID_Caixa = ticket.ID_Caixa;
        item.Cliente = NomeCliente;
        item.ID_Cliente = int(idCliente_);
        item.Status = tisNormal;
        item.Definicao = tidNormal;
        item.Criado_EM = orm::toDayCount(DataCadastro);
        item.Criado_Por = tioInterno;
        item.Enviado_EM = agora;
        item.Localizacao = tilEntrada;
        item.SetProtocolo(ticket.Protocolo);
        item.Assunto = Assunto;
        item.SetPath_Ano(DataCadastro.date().toString(QStringLiteral("yyyy")));
        item.SetPath_Mes(NomeMes(DataCadastro.date()));
        passo(QStringLiteral("TicketsItem"));
        InsereNaTransacao(d, item, QStringLiteral("TicketsItem"));
        AssociaNaTransacao(d, ticket, QStringLiteral("Itens"), ticket.ID, item.ID);

        TSQLTicketsHistorico historico;
        MontaHistorico(historico, int(ticket.ID), int(item.ID), thtCriou, QString(), 0, 0, 0, 0);
        passo(QStringLiteral("TicketsHistorico"));
        InsereNaTransacao(d, historico, QStringLiteral("TicketsHistorico"));
        AssociaNaTransacao(d, ticket, QStringLiteral("Historico"), ticket.ID, historico.ID);

        // O texto: nome temporário trocado pelo definitivo antes da confirmação.
        pastas.Anota(item);
        pastas.pasta = MontaDestino(item);
        passo(QStringLiteral("email.txt"));
        pastas.arquivo = pastas.pasta + QStringLiteral("email.txt");
        GravaTextoAtomico(pastas.arquivo, Texto);

        passo(QStringLiteral("commit"));
        if (!tr.Confirma())
            throw orm::Error(
                QStringLiteral("Não foi possível confirmar a gravação: %1").arg(d.lastErrorText()));
    } catch (const std::exception& e) {
        tr.Desfaz();
        pastas.Desfaz();
        *Erro = QString::fromUtf8(e.what());
        Loga(QStringLiteral("Novo Ticket: %1").arg(*Erro));
        return false;
    }
    idTicket_ = ticket.ID;
    IDItem = item.ID;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Pesquisa de clientes

namespace {

constexpr int kBloco = 500;

// Clientes e endereços dos IDs, em blocos de IN.
void CarregaClientes(const QList<qint64>& IDs, QHash<qint64, TClienteEncontrado>& Clientes, bool ComEmails) {
    for (qsizetype i = 0; i < IDs.size(); i += kBloco) {
        const QList<qint64> parte = IDs.mid(i, kBloco);
        QVariantList params;
        for (qint64 id : parte)
            params << id;
        auto c = TSQLClientes::CriaEPopula(QStringLiteral("ID in (%1)").arg(Marcadores(int(parte.size()))),
                                           params, QStringLiteral("ID,Nome,RazaoSocial"));
        while (c->fillOne()) {
            TClienteEncontrado& e = Clientes[c->ID];
            e.ID = c->ID;
            e.Nome = c->Nome;
            e.RazaoSocial = c->RazaoSocial;
        }
        if (!ComEmails)
            continue;
        auto em = TSQLClientesEmails::CriaEPopula(
            QStringLiteral("ID_Cliente in (%1)").arg(Marcadores(int(parte.size()))), params,
            QStringLiteral("ID,ID_Cliente,Email"));
        while (em->fillOne()) {
            auto it = Clientes.find(em->ID_Cliente);
            if (it != Clientes.end())
                it->Emails << em->Email;
        }
    }
}

QList<qint64> Unicos(const QList<qint64>& IDs) {
    QList<qint64> r;
    QSet<qint64> vistos;
    for (qint64 id : IDs)
        if (!vistos.contains(id)) {
            vistos.insert(id);
            r << id;
        }
    return r;
}

} // namespace

QVector<TClienteEncontrado> PesquisaClientes(TSessaoCliente& Sessao, TCampoPesquisaClientes Campo,
                                             const QString& Valor, bool SomenteFonesEPresenciais,
                                             QString* Erro) {
    TEscopoSessao escopo(Sessao);
    const QString busca = QLatin1Char('%') + Valor + QLatin1Char('%');
    QVector<TClienteEncontrado> r;
    QHash<qint64, TClienteEncontrado> clientes;
    const auto falhou = [&](const TSQLRecordBase& reg) {
        if (reg.fillTable())
            return false;
        if (Erro)
            *Erro = ModuloDados().UltimoErro(rueString);
        return true;
    };
    switch (Campo) {
    case cpProtocolo: {
        QString where = QStringLiteral("Protocolo like ?");
        if (SomenteFonesEPresenciais)
            where += QStringLiteral(" and Tipo in (%1,%2)").arg(int(ttFone)).arg(int(ttPresencial));
        auto t = TSQLTickets::CriaEPopula(where, {busca}, QStringLiteral("ID,ID_Cliente,Protocolo"));
        if (falhou(*t))
            return r;
        QList<QPair<qint64, QString>> achados;
        QList<qint64> ids;
        while (t->fillOne()) {
            achados << qMakePair(qint64(t->ID_Cliente), t->Protocolo);
            ids << t->ID_Cliente;
        }
        CarregaClientes(Unicos(ids), clientes, true);
        for (const auto& [id, protocolo] : achados) {
            auto it = clientes.constFind(id);
            if (it == clientes.constEnd())
                continue;
            TClienteEncontrado c = *it;
            c.Protocolo = protocolo;
            r.push_back(c);
        }
        break;
    }
    case cpEmail: {
        auto e = TSQLClientesEmails::CriaEPopula(QStringLiteral("Email like ?"), {busca},
                                                 QStringLiteral("ID,ID_Cliente,Email"));
        if (falhou(*e))
            return r;
        e->Ordena(QStringLiteral("ID_Cliente"), true);
        QList<QPair<qint64, QString>> enderecos;
        QList<qint64> ids;
        while (e->fillOne()) {
            enderecos << qMakePair(qint64(e->ID_Cliente), e->Email);
            ids << e->ID_Cliente;
        }
        const QList<qint64> unicos = Unicos(ids);
        CarregaClientes(unicos, clientes, false);
        qint64 anterior = -1;
        for (const auto& [id, email] : enderecos) {
            auto it = clientes.constFind(id);
            if (it == clientes.constEnd())
                continue;
            if (id != anterior) {
                r.push_back(*it);
                anterior = id;
            }
            r.back().Emails << email;
        }
        break;
    }
    case cpNome:
    case cpRazaoSocial: {
        // Nomes sem diferença de maiúsculas e acentos ("joao" acha "João").
        auto c = TSQLClientes::CriaEPopula(Campo == cpNome ? QStringLiteral("fold(Nome) like ?")
                                                           : QStringLiteral("fold(RazaoSocial) like ?"),
                                           {orm::foldedLikePattern(Valor, true)}, QStringLiteral("ID"));
        if (falhou(*c))
            return r;
        QList<qint64> ids;
        while (c->fillOne())
            ids << c->ID;
        CarregaClientes(ids, clientes, true);
        for (qint64 id : ids) {
            auto it = clientes.constFind(id);
            if (it != clientes.constEnd())
                r.push_back(*it);
        }
        break;
    }
    }
    return r;
}

std::optional<TClienteEncontrado> ClientePorID(TSessaoCliente& Sessao, qint64 ID) {
    TEscopoSessao escopo(Sessao);
    QHash<qint64, TClienteEncontrado> clientes;
    CarregaClientes({ID}, clientes, true);
    auto it = clientes.constFind(ID);
    if (it == clientes.constEnd())
        return std::nullopt;
    return *it;
}

qint64 GravaNovoCliente(TSessaoCliente& Sessao, const QString& Nome, const QString& RazaoSocial,
                        const QString& Telefone, const QString& Emails, QString* Erro) {
    QStringList enderecos;
    for (const QString& linha : SeparaLinhas(Emails))
        if (!linha.trimmed().isEmpty())
            enderecos << linha.trimmed();
    if (Nome.trimmed().isEmpty()) {
        *Erro = QStringLiteral("Você deve preencher o campo Nome!");
        return 0;
    }
    if (enderecos.isEmpty()) {
        *Erro = QStringLiteral("Você deve preencher o campo E-mails!");
        return 0;
    }
    TEscopoSessao escopo(Sessao);
    TTransacaoSessao tr(Sessao);
    if (!tr.Iniciada()) {
        *Erro = QStringLiteral("Não foi possível iniciar a gravação: %1").arg(tr.Dados().lastErrorText());
        return 0;
    }
    TSQLClientes cliente;
    try {
        orm::Rest& d = tr.Dados();
        cliente.Nome = Nome;
        cliente.RazaoSocial = RazaoSocial;
        cliente.DataCadastro = orm::toDayCount(QDate::currentDate());
        InsereNaTransacao(d, cliente, QStringLiteral("Clientes"));
        for (const QString& e : enderecos) {
            TSQLClientesEmails email;
            email.ID_Cliente = int(cliente.ID);
            email.Email = e;
            InsereNaTransacao(d, email, QStringLiteral("ClientesEmails"));
            AssociaNaTransacao(d, cliente, QStringLiteral("Emails"), cliente.ID, email.ID);
        }
        if (!Telefone.trimmed().isEmpty()) {
            TSQLClientesFones fone;
            fone.IDCliente = int(cliente.ID);
            fone.Numero = Telefone.trimmed();
            InsereNaTransacao(d, fone, QStringLiteral("ClientesFones"));
        }
        if (!tr.Confirma())
            throw orm::Error(
                QStringLiteral("Não foi possível confirmar a gravação: %1").arg(d.lastErrorText()));
    } catch (const std::exception& e) {
        tr.Desfaz();
        *Erro = QString::fromUtf8(e.what());
        return 0;
    }
    return cliente.ID;
}

std::optional<QDate> DiaAtualizacaoProtocolo(TSessaoCliente& Sessao, const QString& Protocolo) {
    if (Protocolo.isEmpty())
        return std::nullopt;
    TEscopoSessao escopo(Sessao);
    auto t = TSQLTickets::CriaEPopula(QStringLiteral("Protocolo=?"), {Protocolo},
                                      QStringLiteral("ID,Atualizado_EM"));
    if (!t->fillOne())
        return std::nullopt;
    return orm::fromDayCount(t->Atualizado_EM).date();
}
