#include "client/email/logic/untAcoesEmailLogica.h"

#include "client/logic/dmDados_Cliente.h"
#include "client/logic/untTransacaoSessao.h"
#include "common/untComInt_Comum.h"
#include "common/untFuncoesGerais.h"
#include "common/untFuncoesSQL.h"
#include "model/dbClientes.h"
#include "model/dbGruposAcesso.h"
#include "model/dbUsuarios.h"

#include <stdexcept>
#include <utility>
#include <vector>

namespace {

// A conexão da sessão (a do programa quando a sessão não tem módulo próprio).
orm::Rest& DadosDe(TSessaoCliente& Sessao) {
    return Sessao.dm ? Sessao.dm->Dados() : ModuloDados().Dados();
}

// Os direitos do usuário como o servidor os tem agora (usuário inativo ou ausente: nenhum).
struct TDireitos {
    bool Valido = false;
    bool Administrador = false;
    bool Designa = false;
    TAcessos Emails, Categorias;
};

TDireitos LeDireitos(TSessaoCliente& Sessao) {
    TDireitos d;
    if (!Sessao.UsuarioAtivo)
        return d;
    TEscopoSessao escopo(Sessao);
    orm::Rest& dados = DadosDe(Sessao);
    TSQLUsuarios u;
    if (!dados.retrieve(u, Sessao.IDUsuario()) || u.ID != Sessao.IDUsuario() || u.Inativo)
        return d;
    d.Valido = true;
    d.Administrador = u.Administrador;
    TSQLGruposAcesso g;
    if (!d.Administrador && u.IDGrupo > 0 && dados.retrieve(g, u.IDGrupo) && g.ID == u.IDGrupo) {
        d.Designa = g.Emails_PodeDesignar;
        d.Emails = g.AcessosATela(IDTelaEmails);
        d.Categorias = g.AcessosATela(IDTelaCategorias);
    }
    return d;
}

void ErroGravacao(const QString& Texto) {
    Mensagem(QStringLiteral("Não foi possível gravar: ") + Texto, QStringLiteral("Erro"),
             MB_OK | MB_ICONERROR);
}

// Sem o direito, avisa com o texto dado; verdadeiro quando a ação pode seguir.
bool Permite(bool Pode, const QString& Aviso) {
    if (!Pode)
        Mensagem(Aviso, QStringLiteral("Informação"), MB_OK | MB_ICONINFORMATION);
    return Pode;
}

bool Pergunta(const QString& Texto, const QString& Titulo) {
    return Mensagem(Texto, Titulo, MB_YESNO | MB_ICONQUESTION) == IDYES;
}

// O lote de uma ação: os registros alterados e as linhas de histórico do usuário da sessão, cada
// linha ligada ao seu ticket depois de gravada (TLoteHistorico).
class TLoteComHistorico {
public:
    explicit TLoteComHistorico(qint64 IDUsuario) : usuario_(IDUsuario) {}

    void Salva(const orm::Record& Registro) { lote_.Lote.update(Registro); }
    void Historico(int Ticket, int Item, TTicketHistoricoTipo Tipo, const QString& Texto = QString(),
                   int CaixaAnterior = 0, int CaixaNovo = 0, int UsuarioAnterior = 0, int UsuarioNovo = 0) {
        TSQLTicketsHistorico h;
        MontaHistorico(h, Ticket, Item, Tipo, Texto, CaixaAnterior, CaixaNovo, UsuarioAnterior, UsuarioNovo);
        h.ID_Usuario = int(usuario_);
        lote_.AdicionaHistorico(h);
    }
    bool Vazio() const { return lote_.Vazio(); }
    // Lança orm::Error na falha.
    void Envia(orm::Rest& Dados) { lote_.Envia(Dados); }

private:
    qint64 usuario_;
    TLoteHistorico lote_;
};

// Roda Grava numa transação da sessão; na falha desfaz, mostra o erro e devolve falso.
template <class F> bool NaTransacao(TSessaoCliente& Sessao, F&& Grava) {
    TEscopoSessao escopo(Sessao);
    TTransacaoSessao t(Sessao);
    if (!t.Iniciada()) {
        ErroGravacao(t.Dados().lastErrorText());
        return false;
    }
    try {
        Grava(t.Dados());
    } catch (const std::exception& e) {
        t.Desfaz();
        ErroGravacao(QString::fromUtf8(e.what()));
        return false;
    }
    // Um commit recusado já desfaz a transação.
    if (!t.Confirma()) {
        ErroGravacao(QStringLiteral("commit: ") + t.Dados().lastErrorText());
        return false;
    }
    return true;
}

} // namespace

QStringList LegendasPrioridade() {
    return {QStringLiteral("Normal"), QStringLiteral("Urgente"), QStringLiteral("Crítico")};
}

TAcoesEmail::TAcoesEmail(TSessaoCliente& Sessao) : sessao_(Sessao) {}

// ---------------------------------------------------------------------------------------------
// Direitos

bool TAcoesEmail::PodeApagar() {
    const TDireitos d = LeDireitos(sessao_);
    return d.Valido && (d.Administrador || d.Emails.contains(acApaga));
}

bool TAcoesEmail::PodeDesignar() {
    const TDireitos d = LeDireitos(sessao_);
    return d.Valido && (d.Administrador || d.Designa);
}

bool TAcoesEmail::PodeCategorias() {
    const TDireitos d = LeDireitos(sessao_);
    return d.Valido && (d.Administrador || d.Categorias.contains(acAcessa));
}

// ---------------------------------------------------------------------------------------------
// Fechar Caso

TResultadoAcaoEmail TAcoesEmail::FechaCasos(const QList<TLinhaEmail>& Selecionadas) {
    TResultadoAcaoEmail r;
    if (Selecionadas.isEmpty() ||
        !Pergunta(QStringLiteral("Deseja realmente dar este(s) caso(s) como encerrado(s)?"),
                  QStringLiteral("Atenção")))
        return r;
    TAmpulheta ampulheta;
    QList<qint64> fechados;
    const bool ok = NaTransacao(sessao_, [&](orm::Rest& dados) {
        TLoteComHistorico lote(sessao_.IDUsuario());
        for (auto l = Selecionadas.crbegin(); l != Selecionadas.crend(); ++l) {
            TSQLTicketsItem i;
            if (l->ID <= 0 || !dados.retrieve(i, l->ID))
                continue;
            i.Localizacao = tilArquivo;
            i.FechadoManualmente = true;
            lote.Salva(i);
            lote.Historico(i.ID_Ticket, int(i.ID), thtFechouCaso);
            fechados << i.ID;
        }
        lote.Envia(dados);
    });
    if (!ok)
        return r;
    r.Feito = !fechados.isEmpty();
    r.Saem = fechados;
    return r;
}

// ---------------------------------------------------------------------------------------------
// Apagar / Restaurar

TResultadoAcaoEmail TAcoesEmail::Apaga(TTipoPasta Pasta, const QList<TLinhaEmail>& Selecionadas) {
    if (Selecionadas.isEmpty() || Pasta == TTipoPasta::Spam)
        return {};
    if (!Permite(PodeApagar(), QStringLiteral("Você não possui permissão para apagar e-mails. Contate o "
                                              "Administrador do Sistema!")))
        return {};
    switch (Pasta) {
    case TTipoPasta::Saida:
        if (!Pergunta(QStringLiteral("Deseja realmente apagar esta resposta ?"), QStringLiteral("Atenção")))
            return {};
        return apagaResposta(Selecionadas.first());
    case TTipoPasta::Lixeira:
        if (!Pergunta(QStringLiteral("Deseja realmente restaurar este(s) e-mail(s)?"),
                      QStringLiteral("Confirme")))
            return {};
        return restaura(Selecionadas);
    default:
        if (!Pergunta(QStringLiteral("Deseja realmente apagar este(s) caso(s) ?"), QStringLiteral("Atenção")))
            return {};
        return mandaLixeira(Selecionadas);
    }
}

TResultadoAcaoEmail TAcoesEmail::apagaResposta(const TLinhaEmail& Linha) {
    TResultadoAcaoEmail r;
    TAmpulheta ampulheta;
    bool apagou = false, saiu = false;
    const bool ok = NaTransacao(sessao_, [&](orm::Rest& dados) {
        TSQLTicketsItem i;
        if (Linha.ID <= 0 || !dados.retrieve(i, Linha.ID)) {
            saiu = true; // já não existe
            return;
        }
        // Enviada (ou movida) no meio: não é mais uma resposta por enviar; só a linha sai.
        if (i.Localizacao != tilSaida) {
            saiu = true;
            return;
        }
        const int pai = i.TicketItem_Pai;
        ConfereDados(dados.remove(TSQLTicketsItem::Def(), i.ID), QStringLiteral("TicketsItem"));
        // Uma resposta sem item respondido (e-mail novo) não mexe em nenhum outro item.
        TLoteComHistorico lote(sessao_.IDUsuario());
        TSQLTicketsItem respondido;
        if (pai > 0 && dados.retrieve(respondido, pai)) {
            respondido.Localizacao = tilEntrada;
            lote.Salva(respondido);
            lote.Historico(respondido.ID_Ticket, int(respondido.ID), thtFechouComResposta);
        }
        lote.Envia(dados);
        apagou = saiu = true;
    });
    if (!ok || !saiu)
        return r;
    r.Feito = apagou;
    r.Saem << Linha.ID;
    return r;
}

TResultadoAcaoEmail TAcoesEmail::restaura(const QList<TLinhaEmail>& Selecionadas) {
    TResultadoAcaoEmail r;
    TAmpulheta ampulheta;
    QList<qint64> saem;
    bool gravou = false;
    const bool ok = NaTransacao(sessao_, [&](orm::Rest& dados) {
        TLoteComHistorico lote(sessao_.IDUsuario());
        for (const TLinhaEmail& l : Selecionadas) {
            TSQLTicketsItem i;
            if (l.ID <= 0 || !dados.retrieve(i, l.ID))
                continue;
            saem << l.ID;
            // Restaurado por outro agente no meio: só a linha sai.
            if (i.Localizacao != tilLixeira)
                continue;
            // Um rascunho volta aos rascunhos; o resto, à entrada.
            i.Localizacao = i.Definicao == tidRascunho ? tilRascunho : tilEntrada;
            lote.Salva(i);
            lote.Historico(i.ID_Ticket, int(i.ID), thtRestaurouLixeira);
            gravou = true;
        }
        lote.Envia(dados);
    });
    if (!ok)
        return r;
    r.Feito = gravou;
    r.Saem = saem;
    return r;
}

TResultadoAcaoEmail TAcoesEmail::mandaLixeira(const QList<TLinhaEmail>& Selecionadas) {
    TResultadoAcaoEmail r;
    TAmpulheta ampulheta;
    QList<qint64> saem;
    QList<std::pair<qint64, qint64>> movidos; // item, caixa
    const bool ok = NaTransacao(sessao_, [&](orm::Rest& dados) {
        TLoteComHistorico lote(sessao_.IDUsuario());
        for (const TLinhaEmail& l : Selecionadas) {
            TSQLTicketsItem i;
            if (l.ID <= 0 || !dados.retrieve(i, l.ID))
                continue;
            saem << l.ID;
            if (i.Localizacao == tilLixeira)
                continue;
            i.Localizacao = tilLixeira;
            lote.Salva(i);
            lote.Historico(i.ID_Ticket, int(i.ID), thtMandouLixeira);
            movidos << std::make_pair(qint64(i.ID), qint64(i.ID_Caixa));
        }
        lote.Envia(dados);
    });
    if (!ok)
        return r;
    for (const auto& [id, caixa] : std::as_const(movidos))
        EnviaMensagemInterna(QStringLiteral("ENVIOU_EMAIL_LIXEIRA"), QString::number(id), caixa,
                             sessao_.IDUsuario(), 0);
    r.Feito = !movidos.isEmpty();
    r.Saem = saem;
    return r;
}

// ---------------------------------------------------------------------------------------------
// Designar

TResultadoAcaoEmail TAcoesEmail::Designa(const TLinhaEmail& Focada, int IDPastaNaTela) {
    TResultadoAcaoEmail r;
    if (Focada.ID <= 0)
        return r;
    if (!Permite(PodeDesignar(),
                 QStringLiteral("Seu usuário não tem permissão para designar e-mails! Contate o "
                                "Administrador do Sistema!")))
        return r;
    if (!PedeDesignacao)
        return r;
    const std::optional<TResultadoDesignacao> d = PedeDesignacao(Focada.IDCaixa, Focada.IDAtendente);
    if (!d)
        return r;
    const bool mudaCaixa = d->CaixaNovo != d->CaixaAtual;
    const bool mudaUsuario = d->UsuarioNovo != d->UsuarioAtual;
    if (!mudaCaixa && !mudaUsuario && d->Comentario.isEmpty())
        return r;

    TAmpulheta ampulheta;
    bool achou = false;
    const bool ok = NaTransacao(sessao_, [&](orm::Rest& dados) {
        TSQLTicketsItem i;
        TSQLTickets t;
        if (!dados.retrieve(i, Focada.ID))
            return;
        const bool temTicket = i.ID_Ticket > 0 && dados.retrieve(t, i.ID_Ticket);
        achou = true;
        if (mudaCaixa) {
            i.ID_Caixa = int(d->CaixaNovo);
            t.ID_Caixa = int(d->CaixaNovo);
        }
        if (mudaUsuario) {
            i.ID_Atendente = int(d->UsuarioNovo);
            t.ID_Atendente = int(d->UsuarioNovo);
        }
        TLoteComHistorico lote(sessao_.IDUsuario());
        if (mudaCaixa || mudaUsuario) {
            lote.Salva(i);
            if (temTicket)
                lote.Salva(t);
        }
        if (mudaCaixa)
            lote.Historico(i.ID_Ticket, int(i.ID), thtAlterouCaixa, QString(), int(d->CaixaAtual),
                           int(d->CaixaNovo));
        if (mudaUsuario)
            lote.Historico(i.ID_Ticket, int(i.ID), thtDesignouPara, QString(), 0, 0, int(d->UsuarioAtual),
                           int(d->UsuarioNovo));
        if (!d->Comentario.isEmpty())
            lote.Historico(i.ID_Ticket, int(i.ID), thtAdicionouComentario, d->Comentario);
        lote.Envia(dados);
    });
    if (!ok || !achou)
        return r;
    r.Feito = true;
    // Só depois de gravado: quem recebe lê o item como ficou.
    if (mudaCaixa || mudaUsuario)
        EnviaMensagemInterna(
            QStringLiteral("DESIGNOU_EMAIL"),
            QStringLiteral("ID=%1;CaixaAtual=%2;CaixaNova=%3;UsuarioAtual=%4;UsuarioNovo=%5;")
                .arg(Focada.ID)
                .arg(d->CaixaAtual)
                .arg(d->CaixaNovo)
                .arg(d->UsuarioAtual)
                .arg(d->UsuarioNovo),
            0, sessao_.IDUsuario(), 0);
    if (mudaCaixa || (mudaUsuario && IDPastaNaTela < DeslocamentoEntrada)) {
        r.Saem << Focada.ID;
    } else if (mudaUsuario) {
        TLinhaEmail l = Focada;
        l.IDAtendente = int(d->UsuarioNovo);
        l.NomeAtendente = l.IDAtendente > 0 ? NomeUsuario(l.IDAtendente) : QString();
        r.Mudaram << l.ID;
        r.Linhas << l;
    }
    return r;
}

// ---------------------------------------------------------------------------------------------
// Comentários, prioridade, categorias

bool TAcoesEmail::Comenta(qint64 IDItem) {
    if (IDItem <= 0)
        return false;
    TEscopoSessao escopo(sessao_);
    return AdicionaComentario(IDItem);
}

TResultadoAcaoEmail TAcoesEmail::DefinePrioridade(const QList<TLinhaEmail>& Selecionadas,
                                                  const QString& Legenda) {
    TResultadoAcaoEmail r;
    const int indice = IndiceNoArray(LegendasPrioridade(), 2, Legenda);
    if (indice < 0 || Selecionadas.isEmpty())
        return r;
    const auto prioridade = TTicketItemPrioridade(indice);
    QList<TLinhaEmail> mudaram;
    const bool ok = NaTransacao(sessao_, [&](orm::Rest& dados) {
        orm::Batch lote;
        for (const TLinhaEmail& l : Selecionadas) {
            TSQLTicketsItem i;
            if (l.ID <= 0 || !dados.retrieve(i, l.ID))
                continue;
            i.Prioridade = prioridade;
            lote.update(i);
            TLinhaEmail nova = l;
            nova.Prioridade = int(prioridade);
            mudaram << nova;
        }
        if (!lote.empty())
            ConfereDados(dados.sendBatch(lote, nullptr), QStringLiteral("TicketsItem"));
    });
    if (!ok)
        return r;
    r.Feito = !mudaram.isEmpty();
    for (const TLinhaEmail& l : std::as_const(mudaram))
        r.Mudaram << l.ID;
    r.Linhas = mudaram;
    return r;
}

TResultadoAcaoEmail TAcoesEmail::Categoriza(const TLinhaEmail* Focada) {
    TResultadoAcaoEmail r;
    if (!Permite(PodeCategorias(), QStringLiteral("Seu usuário não tem permissão para acessar as categorias! "
                                                  "Contate o Administrador do Sistema!")))
        return r;
    if (!PedeCategoria)
        return r;
    const std::optional<qint64> categoria = PedeCategoria(Focada ? Focada->ID : 0);
    if (!categoria)
        return r;
    r.Feito = true;
    if (Focada && Focada->ID > 0) {
        TLinhaEmail l = *Focada;
        l.IDCategoria = int(*categoria);
        r.Mudaram << l.ID;
        r.Linhas << l;
    }
    return r;
}

// ---------------------------------------------------------------------------------------------
// Enviar Agora

bool TAcoesEmail::EnviaAgora(const TLinhaEmail& Focada) {
    if (Focada.ID <= 0)
        return false;
    TEscopoSessao escopo(sessao_);
    orm::Rest& dados = DadosDe(sessao_);
    TSQLTicketsItem i;
    if (!dados.retrieve(i, Focada.ID))
        return false;
    if (i.Status == tisErroSMTP) {
        i.Status = tisNormal;
        if (!dados.update(i)) {
            ErroGravacao(dados.lastErrorText());
            return false;
        }
    }
    EnviaMensagemInterna(QStringLiteral("ENVIAR_EMAILS_AGORA"), QString::number(Focada.ID), Focada.IDCaixa, 0,
                         0);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Cliente e tickets

qint64 TAcoesEmail::ClienteDoItem(qint64 IDItem) {
    if (IDItem <= 0)
        return 0;
    TEscopoSessao escopo(sessao_);
    TSQLTicketsItem i;
    if (!DadosDe(sessao_).retrieve(i, IDItem) || i.ID_Ticket <= 0)
        return 0;
    const auto cliente = ClienteDoTicket(i.ID_Ticket);
    return cliente && cliente->ID > 0 ? cliente->ID : 0;
}

bool TAcoesEmail::AcompanhaCliente(const TLinhaEmail& Focada) {
    if (Focada.IDTicket <= 0)
        return false;
    TEscopoSessao escopo(sessao_);
    const auto cliente = ClienteDoTicket(Focada.IDTicket);
    if (!cliente || cliente->ID <= 0)
        return false;
    if (cliente->Acompanhar) {
        Mensagem(QStringLiteral("Esse cliente já está sendo acompanhado!"), QStringLiteral("Informação"),
                 MB_OK | MB_ICONINFORMATION);
        return false;
    }
    if (!Pergunta(QStringLiteral("Deseja acompanhar esse cliente?"), QStringLiteral("Confirme")))
        return false;
    cliente->Acompanhar = true;
    orm::Rest& dados = DadosDe(sessao_);
    if (!dados.update(*cliente)) {
        ErroGravacao(dados.lastErrorText());
        return false;
    }
    return true;
}
