#include "client/cases/logic/untCaixas_AlteracaoEmLoteLogica.h"

#include "client/cases/logic/untCaixasLogica.h"
#include "client/logic/dmDados_Cliente.h"
#include "client/logic/untAvisoCaixa.h"
#include "common/untFuncoesGerais.h"
#include "model/dbCaixas.h"

#include <map>

void TAlteracaoEmLoteCaixas::Carrega() {
    caixas_.clear();
    grupos_.clear();
    TEscopoSessao escopo(sessao_);
    auto caixa =
        TSQLCaixas::CriaEPopula(QStringLiteral("id>? order by grupo"), {0}, QStringLiteral("ID,Nome,Grupo"));
    while (caixa->fillOne()) {
        caixas_.append(TCaixaLote{caixa->ID, caixa->NomeComGrupo(), false});
        if (!caixa->Grupo.trimmed().isEmpty() && !grupos_.contains(caixa->Grupo))
            grupos_ << caixa->Grupo;
    }
}

void TAlteracaoEmLoteCaixas::MarcaTodas(bool Marcada) {
    for (TCaixaLote& c : caixas_)
        c.Marcada = Marcada;
}

bool TAlteracaoEmLoteCaixas::Aplica() {
    alteradas_.clear();
    if (!TemDireito(sessao_, IDTelaCaixas, acAltera)) {
        Mensagem(QStringLiteral("Seu usuário não tem permissão para editar os registros!"),
                 QStringLiteral("Informação"), MB_OK | MB_ICONINFORMATION);
        return false;
    }
    QList<qint64> marcadas;
    for (const TCaixaLote& c : std::as_const(caixas_))
        if (c.Marcada)
            marcadas << c.ID;

    orm::Batch lote;
    QList<qint64> mudaram;
    if (!marcadas.isEmpty()) {
        // As linhas marcadas numa consulta só; uma caixa que não existe mais fica de fora.
        QStringList marcas;
        QVariantList params;
        for (qint64 id : std::as_const(marcadas)) {
            marcas << QStringLiteral("?");
            params << id;
        }
        std::map<qint64, std::unique_ptr<TSQLCaixas>> linhas;
        {
            TEscopoSessao escopo(sessao_);
            auto caixa = TSQLCaixas::CriaEPopula(QStringLiteral("id in (%1)").arg(marcas.join(u',')), params);
            if (!caixa->fillTable()) {
                Mensagem(QStringLiteral("Não foi possível ler as caixas!\n\n") +
                             ModuloDados().PegaUltimoErro(),
                         QStringLiteral("Erro"), MB_OK | MB_ICONERROR);
                return false;
            }
            while (caixa->fillOne()) {
                auto copia = std::make_unique<TSQLCaixas>();
                copia->copyFieldsFrom(*caixa);
                linhas[copia->ID] = std::move(copia);
            }
        }
        const QString dias = DiasParaTexto(Dias);
        static const TTipoDistribuicao tipos[] = {tdNenhuma, tdBalanceada, tdFila};
        for (qint64 id : std::as_const(marcadas)) {
            const auto it = linhas.find(id);
            if (it == linhas.end())
                continue;
            TSQLCaixas& c = *it->second;
            TSQLCaixas antes;
            antes.copyFieldsFrom(c);
            if (LigaPesquisa) {
                c.EnviaAuditoria = EnviaPesquisa;
                c.Auditoria_DiasEnvio = dias;
                c.Auditoria_Intervalo = Intervalo;
            }
            if (LigaEmail) {
                c.POP3_Ativo = POP3Ativo;
                c.SMTP_Ativo = SMTPAtivo;
            }
            if (LigaGrupo)
                c.Grupo = Grupo;
            if (LigaDistribuicao && Distribuicao >= 0 && Distribuicao < 3)
                c.TipoDistribuicao = tipos[Distribuicao];
            lote.update(c);
            for (const orm::FieldDef* f : c.tableDef().columns())
                if (c.value(*f) != antes.value(*f)) {
                    mudaram << id;
                    break;
                }
        }
    }

    if (!lote.empty()) {
        bool ok = false;
        QString erro;
        {
            TEscopoSessao escopo(sessao_);
            try {
                ok = ModuloDados().Dados().sendBatch(lote, nullptr);
                if (!ok)
                    erro = ModuloDados().Dados().lastErrorText();
            } catch (const std::exception& e) {
                erro = QString::fromUtf8(e.what());
            }
        }
        if (!ok) {
            Loga(QStringLiteral("Alteração em lote das caixas: %1").arg(erro));
            Mensagem(QStringLiteral("Não foi possível salvar as alterações! Nenhuma caixa foi alterada.") +
                         (erro.isEmpty() ? QString() : QStringLiteral("\n\n") + erro),
                     QStringLiteral("Erro"), MB_OK | MB_ICONERROR);
            return false;
        }
    }
    alteradas_ = mudaram;
    for (qint64 id : std::as_const(alteradas_))
        EnviaAtualizaCaixa(sessao_, QStringLiteral("UPD"), id);
    Mensagem(QStringLiteral("Alterações salvas com sucesso !!"), QStringLiteral("Aviso"),
             MB_OK | MB_ICONINFORMATION);
    return true;
}
