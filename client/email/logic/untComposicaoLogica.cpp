/*
 * Works out, without a window, what the e-mail screen needs around its composition tabs: titles,
 * the mailbox behind a folder, the tab bound to an item and the agent's most used replies. The tab
 * list is the one piece of state, and its positions must follow the pages.
 */
#include "client/email/logic/untComposicaoLogica.h"

#include "client/cases/logic/untRespostasProntasLogica.h"
#include "client/email/logic/untEmailsLogica.h"
#include "client/logic/untBaseLogica.h"
#include "common/untTextosUsuario.h"

#include <algorithm>

namespace {

bool BrancoOuControle(QChar c) {
    return c.isSpace() || c.category() == QChar::Other_Control;
}

// A text made only of blanks ends with ini equal to fim, so the second loop does not run and the
// result is empty.
QString AparaControles(const QString& Texto) {
    qsizetype ini = 0, fim = Texto.size();
    while (ini < fim && BrancoOuControle(Texto[ini]))
        ++ini;
    while (fim > ini && BrancoOuControle(Texto[fim - 1]))
        --fim;
    return Texto.mid(ini, fim - ini);
}

} // namespace

QString TituloAbaResposta(const QString& Assunto, const QString& EmailParaResposta) {
    return AparaControles(TiraPrefixosResposta(TiraProtocolos(Assunto))) + QStringLiteral(" (") +
           EnderecoLegivel(EmailParaResposta) + QStringLiteral(")");
}

qint64 PegaIDCaixaAtual(int IDCaixaDaPasta, bool TiraEntrada) {
    // The offset plus 7 gives 7; the offset itself, and anything below it, comes back unchanged.
    if (TiraEntrada && IDCaixaDaPasta > DeslocamentoEntrada)
        return IDCaixaDaPasta - DeslocamentoEntrada;
    return IDCaixaDaPasta;
}

int TAbasComposicao::AbaDoItem(qint64 IDItem) const {
    // Several tabs can share tag 0, so an ID of zero or less must not match one of them.
    if (IDItem <= 0)
        return -1;
    return int(tags_.indexOf(IDItem));
}

QList<TRespostaMaisUsada> CarregaMaisUsadas(TSessaoCliente& Sessao) {
    orm::ResultTable t = PegaRespostasMaisUsadas(Sessao);
    QList<TRespostaMaisUsada> lista;
    for (int r = 0; r < t.rowCount(); ++r) {
        const auto& linha = t.row(r);
        TRespostaMaisUsada m;
        m.ID = linha[0].toLongLong();
        m.Qtde = linha[1].toLongLong();
        m.Nome = linha[2].toString();
        m.Texto = linha[3].toString();
        // Uma resposta apagada depois de usada não aparece.
        if (m.ID > 0 && !(m.Nome.isEmpty() && m.Texto.isEmpty()))
            lista.append(m);
    }
    std::stable_sort(lista.begin(), lista.end(),
                     [](const TRespostaMaisUsada& a, const TRespostaMaisUsada& b) {
                         // Counts 5, 5 and 8 for IDs 9, 3 and 4 come out as IDs 4, 3, 9.
                         return a.Qtde != b.Qtde ? a.Qtde > b.Qtde : a.ID < b.ID;
                     });
    return lista;
}

QStringList ArquivosMaisUsada(TSessaoCliente& Sessao, qint64 IDResposta) {
    return ArquivosDaPasta(PastaAnexosResposta(Sessao, IDResposta));
}
