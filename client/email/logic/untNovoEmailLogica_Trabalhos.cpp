// As operações da composição em trabalhos: o que cada uma pede ao servidor, fora da linha da tela;
// o resultado volta aplicado à composição antes do aviso à janela.
#include "client/email/logic/untNovoEmailLogica.h"

#include "client/logic/untTransacaoSessao.h"
#include "common/untFuncoesGerais.h"
#include "platform/ui/message_box.h"

#include <algorithm>
#include <memory>

using namespace ui;

namespace {
// O corpo de um trabalho que só diz se deu certo.
TResultadoDe<bool> Feito(const TResultado& R) {
    if (!R.Ok())
        return R;
    return true;
}
} // namespace

void TNovoEmail::AbreAsync(TTrabalhos& Trabalhos, qint64 RespostaParaEmail, qint64 SaindoDaCaixa,
                           TPronto Pronto) {
    std::shared_ptr<TNovoEmail> gemeo = Gemeo();
    std::weak_ptr<int> vida = vida_;
    TTrabalhos* trabalhos = &Trabalhos;
    Trabalhos.Roda<bool>(
        QString(),
        [gemeo, RespostaParaEmail, SaindoDaCaixa] {
            return Feito(gemeo->Abre(RespostaParaEmail, SaindoDaCaixa));
        },
        [this, vida, gemeo, trabalhos, Pronto = std::move(Pronto)](TResultadoDe<bool> r) {
            if (vida.expired()) {
                // A aba fechou antes da volta: o rascunho (e o ticket) que a abertura criou, ou o
                // item da caixa de saída reaberto, voltam como estavam.
                if (r.Ok())
                    trabalhos->Roda<bool>(
                        QString(),
                        [gemeo]() -> TResultadoDe<bool> {
                            const TResultado d = gemeo->Descarta(false);
                            if (!d.Ok())
                                Loga(d.Erro());
                            return true;
                        },
                        [](TResultadoDe<bool>) {});
                return;
            }
            if (r.Ok())
                AssumeAbertura(*gemeo);
            Pronto(r);
        });
}

bool TNovoEmail::gravaAsync(TTrabalhos& Trabalhos, bool Salva, bool LigaCli, TPronto Pronto) {
    std::shared_ptr<TNovoEmail> gemeo = Gemeo();
    std::weak_ptr<int> vida = vida_;
    Trabalhos.Roda<bool>(
        QString(), [gemeo, Salva, LigaCli] { return Feito(gemeo->GravaRascunho(Salva, LigaCli)); },
        [this, vida, gemeo, Pronto = std::move(Pronto)](TResultadoDe<bool> r) {
            if (vida.expired())
                return;
            // Enviado ou fechado enquanto isso: nada a aplicar.
            if (rascunho_)
                AssumeGravacao(*gemeo);
            Pronto(r);
        });
    return true;
}

bool TNovoEmail::SalvaRascunhoAsync(TTrabalhos& Trabalhos, bool Salva, bool Valida, TPronto Pronto) {
    if (!ConfereRascunho(Valida))
        return false;
    return gravaAsync(Trabalhos, Salva, Valida, std::move(Pronto));
}

bool TNovoEmail::SalvaAutomaticoAsync(TTrabalhos& Trabalhos, TPronto Pronto) {
    if (!rascunho_ || !ticket_)
        return false;
    return gravaAsync(Trabalhos, true, false, std::move(Pronto));
}

bool TNovoEmail::EnviaEmailAsync(TTrabalhos& Trabalhos, bool FecharCaso, TPronto Pronto) {
    if (enviando_ || !rascunho_)
        return false;
    enviando_ = true;
    if (!ConfereEnvio()) {
        enviando_ = false;
        return false;
    }
    std::shared_ptr<TNovoEmail> gemeo = Gemeo();
    std::weak_ptr<int> vida = vida_;
    const qint64 idRespondido = IDRespondido();
    const int caixaRespondido = CaixaRespondido();
    Trabalhos.Roda<bool>(
        QString(), [gemeo, FecharCaso] { return Feito(gemeo->GravaEnvio(FecharCaso)); },
        [this, vida, gemeo, FecharCaso, idRespondido, caixaRespondido,
         Pronto = std::move(Pronto)](TResultadoDe<bool> r) {
            if (vida.expired())
                return;
            AssumeGravacao(*gemeo);
            if (!r.Ok()) {
                // O texto fica; outro envio pode ser pedido.
                enviando_ = false;
                Pronto(r);
                return;
            }
            // Depois de enviar, a composição não guarda mais nada (enviando_ fica: outro envio não
            // sai). AoEnviar pode fechar a aba.
            AposEnvio(idRespondido, caixaRespondido, FecharCaso);
            if (!vida.expired())
                Pronto(r);
        });
    return true;
}

bool TNovoEmail::FechaAsync(TTrabalhos& Trabalhos, bool GuardarRascunho, TPronto Pronto) {
    if (!rascunho_)
        return false;
    if (GuardarRascunho)
        ConfereRascunho(false);
    std::shared_ptr<TNovoEmail> gemeo = Gemeo();
    std::weak_ptr<int> vida = vida_;
    Trabalhos.Roda<bool>(
        QString(), [gemeo, GuardarRascunho] { return Feito(gemeo->Descarta(GuardarRascunho)); },
        [this, vida, gemeo, GuardarRascunho, Pronto = std::move(Pronto)](TResultadoDe<bool> r) {
            if (vida.expired())
                return;
            if (!r.Ok()) {
                if (GuardarRascunho)
                    AssumeGravacao(*gemeo);
            } else {
                LimpaVariaveis();
            }
            Pronto(r);
        });
    return true;
}

void TNovoEmail::EncaminharEmailAsync(TTrabalhos& Trabalhos, qint64 IDEmail, TPronto Pronto) {
    std::weak_ptr<int> vida = vida_;
    Trabalhos.Roda<TEncaminhamento>(
        QString(), [IDEmail] { return LeEncaminhamento(IDEmail); },
        [this, vida, Pronto = std::move(Pronto)](TResultadoDe<TEncaminhamento> r) {
            if (vida.expired())
                return;
            if (r.Ok() && rascunho_) {
                if (LeCampos)
                    LeCampos();
                AplicaEncaminhamento(r.Valor());
            }
            Pronto(r);
        });
}

TNovoEmail::TSaidaPara TNovoEmail::SaiDoParaAsync(TTrabalhos& Trabalhos,
                                                  std::function<void(TSaidaPara)> Pronto) {
    QString endereco;
    if (!ConferePara(endereco))
        return TSaidaPara::Fica;
    if (endereco.isEmpty()) {
        ParaEditavel = false;
        return TSaidaPara::Sai;
    }
    // O dono do endereço vem num trabalho; o resultado só vale se o texto ainda for o consultado.
    const QString consultado = Para;
    std::weak_ptr<int> vida = vida_;
    Trabalhos.Roda<TDonoEndereco>(
        QString(), [endereco] { return ConsultaDono(endereco); },
        [this, vida, consultado, Pronto = std::move(Pronto)](TResultadoDe<TDonoEndereco> r) {
            if (vida.expired())
                return;
            if (LeCampos)
                LeCampos();
            if (Para != consultado || !rascunho_) {
                Pronto(TSaidaPara::Ignorada);
                return;
            }
            if (!r.Ok()) {
                ParaEditavel = false;
                Pronto(TSaidaPara::Sai);
                return;
            }
            Pronto(AplicaDono(r.Valor()) ? TSaidaPara::Sai : TSaidaPara::Fica);
        });
    return TSaidaPara::Consulta;
}

bool TNovoEmail::MudaCaixaAsync(TTrabalhos& Trabalhos, qint64 IDCaixa, TPronto Pronto) {
    if (abrindo_ || !ticket_)
        return false;
    de_ = IDCaixa;
    ticket_->ID_Caixa = static_cast<int>(IDCaixa);
    // Uma escolha nova passa a que ainda lia a caixa anterior (desta composição: os trabalhos podem
    // ser os de todas as abas).
    const QString assunto = QStringLiteral("caixa de envio %1").arg(quintptr(vida_.get()));
    const auto c = std::find_if(CaixasEnvio.cbegin(), CaixasEnvio.cend(),
                                [IDCaixa](const TCaixaEnvio& x) { return x.ID == IDCaixa; });
    if (EhResposta() || c != CaixasEnvio.cend() || IDCaixa <= 0) {
        // Nada a ler: a resposta mantém o seu assunto; a caixa da lista já trouxe o dela.
        Trabalhos.Descarta(assunto);
        PoeAssuntoConformeCaixa();
        if (Pronto)
            Pronto(TResultado());
        return true;
    }
    std::weak_ptr<int> vida = vida_;
    Trabalhos.Roda<QString>(
        assunto,
        [IDCaixa]() -> TResultadoDe<QString> {
            TSQLCaixas caixa;
            orm::Rest& dados = ModuloDados().Dados();
            if (!dados.retrieve(caixa, IDCaixa)) {
                // Uma caixa que não existe mais não tem assunto padrão.
                if (dados.lastErrorText().startsWith(QLatin1String("404")))
                    return QString();
                return FalhaDoServidor(QStringLiteral("Não foi possível ler a caixa"), dados.lastErrorText());
            }
            return caixa.AssuntoPadrao;
        },
        [this, vida, IDCaixa, Pronto = std::move(Pronto)](TResultadoDe<QString> r) {
            if (vida.expired())
                return;
            if (r.Ok() && de_ == IDCaixa)
                PoeAssuntoPadrao(r.Valor());
            if (Pronto)
                Pronto(r);
        });
    return true;
}
