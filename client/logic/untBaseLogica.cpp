/*
 * Cleans subject text and runs the small database and access steps that client screens share, with
 * the session passed in by the caller. The functions that query the model first open a
 * TEscopoSessao on that session and hold it until they return. Usage counts are written by one
 * function and read back by another through the same table, keyed by user and reply. The screen
 * title goes from TTituloSessao through a job to SetaVisualizando, which does the write.
 */
#include "client/logic/untBaseLogica.h"

#include "common/untFuncoesGerais.h"
#include "model/dbGruposAcesso.h"
#include "model/dbRespostasProntas.h"
#include "model/dbUsuariosLogados.h"

// Each pass skips leading blanks, removes one prefix and starts again, so stacked prefixes go one
// at a time. Every further pass needs a removal of 3 or 4 characters, which is why the loop ends.
QString TiraPrefixosResposta(const QString& Assunto) {
    QString s = Assunto;
    for (;;) {
        int i = 0;
        while (i < s.size() && s.at(i).isSpace())
            ++i;
        const QStringView resto = QStringView(s).mid(i);
        int tamanho = 0;
        if (resto.startsWith(QLatin1String("RES:"), Qt::CaseInsensitive))
            tamanho = 4;
        else if (resto.startsWith(QLatin1String("RE:"), Qt::CaseInsensitive))
            tamanho = 3;
        if (tamanho == 0)
            return s;
        // Removing at i rather than at 0 keeps the blanks: "RE: RES: Oi" becomes " RES: Oi", then
        // "  Oi" with two spaces.
        s.remove(i, tamanho);
    }
}

QString TiraProtocolos(const QString& Texto, bool LimpaNome) {
    QString s = Texto;
    for (;;) {
        const qsizetype i = s.indexOf(QLatin1Char('{'));
        // The closing brace must sit exactly 10 places after the opening one; the nine characters
        // between are not checked. "{123456789} Oi" becomes " Oi", while "{a} {123456789}" stays
        // whole. The length test must come before at(), which needs a valid index.
        if (i < 0 || i + 10 >= s.size() || s.at(i + 10) != QLatin1Char('}'))
            break;
        s.remove(i, 11);
    }
    // The cut does not depend on a mark having been removed, and a text of exactly 7 characters
    // becomes empty.
    if (LimpaNome && s.size() >= 7)
        s.chop(7);
    return s;
}

QString TiraProtocolos(const QString& Texto) {
    return TiraProtocolos(Texto, TslCFG(QStringLiteral("LimpaNomeImportadoTandem"), QString()) ==
                                     QLatin1String("1"));
}

std::unique_ptr<TSQLCaixas> PegaCaixasUsuario(TSessaoCliente& Sessao) {
    TEscopoSessao escopo(Sessao);
    if (Sessao.Administrador())
        return TSQLCaixas::CriaEPopula(QStringLiteral("ID>0 order by Grupo, Nome"));
    TCaixas ids;
    if (Sessao.GrupoAcessoAtivo)
        ids = Sessao.GrupoAcessoAtivo->AcessaCaixasArray();
    // A user with no active group also lands here, since ids was never filled. Returning early
    // avoids building "ID in ()", which is not valid standard SQL.
    if (ids.empty())
        return TSQLCaixas::CriaEPopula(QStringLiteral("ID<0"));
    QStringList marcas;
    QVariantList params;
    // Markers and values grow together, so three ids give "ID in (?,?,?)" with three parameters in
    // the same order.
    for (qint64 id : ids) {
        marcas << QStringLiteral("?");
        params << id;
    }
    return TSQLCaixas::CriaEPopula(QStringLiteral("ID in (%1)").arg(marcas.join(QLatin1Char(','))), params);
}

void RegistraUsoResposta(TSessaoCliente& Sessao, qint64 IDResposta) {
    TEscopoSessao escopo(Sessao);
    orm::Rest& dados = ModuloDados().Dados();
    const orm::TableDef& tabela = TSQLRespostasMaisUsadas::Def();
    TSQLRespostasMaisUsadas uso;
    try {
        auto linhas = dados.select(tabela, {}, QStringLiteral("IDResposta=? and IDUsuario=?"),
                                   {IDResposta, Sessao.IDUsuario()});
        if (linhas && linhas->rowCount() > 0) {
            // The result is moved into the record, so linhas must not be read after this; fillOne
            // then loads the row whose count goes up, say from 4 to 5.
            uso.setFillTable(std::move(linhas));
            uso.fillOne();
            uso.Quantidade += 1;
            dados.update(uso);
        } else if (linhas) {
            // First use of this reply by the user. A null result reaches neither branch, so a read
            // that gave no answer does not insert a second row for the pair.
            uso.IDResposta = int(IDResposta);
            uso.IDUsuario = int(Sessao.IDUsuario());
            uso.Quantidade = 1;
            dados.add(uso, true, false);
        }
    } catch (const std::exception& e) {
        Loga(QStringLiteral("RegistraUsoResposta: %1").arg(QString::fromUtf8(e.what())));
    }
}

orm::ResultTable PegaRespostasMaisUsadas(TSessaoCliente& Sessao) {
    orm::ResultTable resultado({
        orm::Column{QStringLiteral("ID"), orm::FieldKind::Integer, ftInteger, 0, nullptr},
        orm::Column{QStringLiteral("Qtde"), orm::FieldKind::Id, ftInteger, 0, nullptr},
        orm::Column{QStringLiteral("Nome"), orm::FieldKind::Text, ftMemo, 0, nullptr},
        orm::Column{QStringLiteral("Texto"), orm::FieldKind::Text, ftMemo, 0, nullptr},
    });
    TEscopoSessao escopo(Sessao);
    std::unique_ptr<orm::ResultTable> linhas;
    try {
        linhas = ModuloDados().Dados().select(TSQLRespostasMaisUsadas::Def(), {},
                                              QStringLiteral("IDUsuario=?"), {Sessao.IDUsuario()});
    } catch (const std::exception& e) {
        Loga(QStringLiteral("PegaRespostasMaisUsadas: %1").arg(QString::fromUtf8(e.what())));
    }
    // After a failed read the caller still gets a table with its four columns, just without rows.
    if (!linhas)
        return resultado;
    TSQLRespostasMaisUsadas uso;
    uso.setFillTable(std::move(linhas));
    while (uso.fillOne()) {
        auto resposta = TSQLRespostasProntas::CriaEPopula(QStringLiteral("ID=?"), {uso.IDResposta});
        resposta->fillOne();
        orm::ResultTable::Row& r = resultado.appendRow();
        // The ID column carries the reply's ID, not that of the usage row.
        r[0] = qint64(uso.IDResposta);
        r[1] = qint64(uso.Quantidade);
        r[2] = resposta->Descricao;
        r[3] = resposta->Texto;
    }
    return resultado;
}

bool SetaVisualizando(TSessaoCliente& Sessao, const QString& Titulo) {
    TEscopoSessao escopo(Sessao);
    TSQLUsuariosLogados linha;
    if (Sessao.IDSessao > 0) {
        linha.ID = Sessao.IDSessao;
    } else {
        // Without a known session ID, the row is looked up by user, and the first one found is
        // taken.
        auto achada = TSQLUsuariosLogados::CriaEPopula(QStringLiteral("IDUsuario=?"), {Sessao.IDUsuario()},
                                                       QStringLiteral("ID"));
        if (!achada->fillOne())
            return false;
        linha.ID = achada->ID;
    }
    linha.Visualizando = Titulo;
    // Só o título: o resto da linha (a pausa, o último sinal de vida) é de outros.
    orm::Batch lote;
    lote.update(linha, {QStringLiteral("Visualizando")});
    return ModuloDados().Dados().sendBatch(lote, nullptr);
}

void TTituloSessao::Seta(const QString& Titulo) {
    PedeTituloSessao(trabalhos_, sessao_, Titulo);
}

void PedeTituloSessao(TTrabalhos& Trabalhos, TSessaoCliente& Sessao, const QString& Titulo) {
    // The job captures this pointer and its own copy of the title, so the session must outlive the
    // job, but the caller's string need not.
    TSessaoCliente* sessao = &Sessao;
    Trabalhos.Roda<bool>(
        QStringLiteral("titulo"),
        [sessao, Titulo]() -> TResultadoDe<bool> {
            if (!SetaVisualizando(*sessao, Titulo))
                Loga(QStringLiteral("Não foi possível gravar o título da tela: ") +
                     ModuloDados().PegaUltimoErro());
            return true;
        },
        [](TResultadoDe<bool>) {});
}

QObject* PegaFormTela(TSessaoCliente& Sessao, TRegistroTelas& Registro, int IDTela) {
    // The right is checked before the registry is asked, so a refused user never causes a window
    // to be fetched or created.
    if (!Sessao.AcessaTela(IDTela))
        return nullptr;
    return Registro.PegaFormTela(IDTela);
}
