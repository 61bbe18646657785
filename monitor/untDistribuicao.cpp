/*
 * Chooses the attendant of a ticket and keeps each mailbox's turn in a small text file of
 * name=value lines. DefineAtendente prefers the client's default attendant and otherwise goes to
 * the rotation in ProximoAtendenteFila. NaVezDaCaixa does the same file work around a choice made
 * by its caller. Both hold one lock from reading the file to writing it, and write only when the
 * turn has changed.
 */
#include "monitor/untDistribuicao.h"

#include "common/untFuncoesGerais.h"
#include "model/dbClientes.h"
#include "model/untVezAtendentes.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>

#include <stdexcept>

namespace {

// Guarda a escolha inteira: as janelas POP3 e as tarefas da pasta de entrada disputam as mesmas caixas.
QMutex& TravaDistribuicao() {
    static QMutex trava;
    return trava;
}

// As linhas nome=valor do arquivo, na ordem em que estão.
class TValores {
public:
    explicit TValores(const QStringList& Linhas) : FLinhas(Linhas) {}

    // A missing name gives an empty string, which SomaNoDia reads as zero.
    QString Valor(const QString& Nome) const {
        const int i = Indice(Nome);
        return i < 0 ? QString() : FLinhas.at(i).mid(Nome.size() + 1);
    }
    // Replaces the line in place, so the other lines keep their text and order.
    void DefineValor(const QString& Nome, const QString& Valor) {
        const QString linha = Nome + QLatin1Char('=') + Valor;
        const int i = Indice(Nome);
        if (i < 0)
            FLinhas << linha;
        else
            FLinhas[i] = linha;
    }
    QString Texto() const {
        QString texto;
        for (const QString& l : FLinhas)
            texto += l + QStringLiteral("\r\n");
        return texto;
    }

private:
    int Indice(const QString& Nome) const {
        // The "=" belongs to the prefix so that a key ending in "_1" does not match the line of
        // one ending in "_12".
        const QString prefixo = Nome + QLatin1Char('=');
        for (int i = 0; i < FLinhas.size(); ++i)
            if (FLinhas.at(i).startsWith(prefixo, Qt::CaseInsensitive))
                return i;
        return -1;
    }
    QStringList FLinhas;
};

void GravaValores(const QString& Arquivo, const TValores& Valores) {
    if (!QDir().mkpath(QFileInfo(Arquivo).absolutePath()))
        throw std::runtime_error(("Não foi possível criar a pasta de " + Arquivo).toStdString());
    StringToFile(Arquivo, Valores.Texto());
}

// O último atendente que recebeu, guardado no arquivo (0: nenhum, ou um valor que não se lê).
qint64 UltimoAtendente(const TValores& Valores) {
    bool ok = false;
    const qint64 ultimo = Valores.Valor(QStringLiteral("UltimoAtendente")).trimmed().toLongLong(&ok);
    return ok ? ultimo : 0;
}

// Mais um ticket na chave do dia do atendente.
void SomaNoDia(TValores& Valores, qint64 Atendente) {
    const QString chaveDia =
        QDate::currentDate().toString(QStringLiteral("dd-MM-yyyy_")) + QString::number(Atendente);
    // The first ticket of the day finds no key, reads 0 and stores 1.
    Valores.DefineValor(chaveDia, QString::number(Valores.Valor(chaveDia).toLongLong() + 1));
}

} // namespace

QString ArquivoDistribuicao(qint64 IDCaixa) {
    return AddSlash(PathAppData()) + QStringLiteral("Controle/Cx") + QString::number(IDCaixa) +
           QStringLiteral(".cfg");
}

qint64 DefineAtendente(qint64 Cliente, const TSQLCaixas& Caixa, bool ContaDia) {
    auto cliente =
        TSQLClientes::CriaEPopula(QStringLiteral("ID=?"), {Cliente}, QStringLiteral("ID_AtendentePadrao"));
    // Returning here leaves the file untouched: a ticket for the default attendant neither
    // advances the turn nor counts in the day.
    if (cliente->fillOne() && cliente->ID_AtendentePadrao >= 1)
        return cliente->ID_AtendentePadrao;
    switch (Caixa.TipoDistribuicao) {
    // Both modes use the same rotation.
    case tdBalanceada:
    case tdFila:
        return ProximoAtendenteFila(Caixa.ID, ContaDia);
    case tdNenhuma:
        break;
    }
    return 0;
}

qint64 ProximoAtendenteFila(qint64 IDCaixa, bool ContaDia) {
    // Taken before the file is read; two threads reading the same last attendant would choose the
    // same next one.
    QMutexLocker trava(&TravaDistribuicao());
    const QString arquivo = ArquivoDistribuicao(IDCaixa);
    TValores valores(QFileInfo::exists(arquivo) ? FileToStringList(arquivo) : QStringList());
    const TVezAtendente vez = ProximoAtendenteDaVez(
        [](const QString& Sql, const QVariantList& Valores) {
            auto resultado = ModuloDados().Dados().readOnlyQuery(Sql, Valores);
            // Throwing here leaves the function before anything is written, so the turn stays as
            // it was.
            if (!resultado)
                throw std::runtime_error(
                    ("Distribuição: " + ModuloDados().Dados().lastErrorText()).toStdString());
            return resultado;
        },
        IDCaixa, UltimoAtendente(valores));
    if (!vez.Mudou)
        return vez.Atendente;
    // The turn is saved even when the ticket is not counted in the day.
    valores.DefineValor(QStringLiteral("UltimoAtendente"), QString::number(vez.Ultimo));
    if (vez.Atendente != 0 && ContaDia)
        SomaNoDia(valores, vez.Atendente);
    GravaValores(arquivo, valores);
    return vez.Atendente;
}

void NaVezDaCaixa(qint64 IDCaixa, const std::function<TVezCaixa(qint64 Ultimo)>& Escolhe) {
    QMutexLocker trava(&TravaDistribuicao());
    const QString arquivo = ArquivoDistribuicao(IDCaixa);
    TValores valores(QFileInfo::exists(arquivo) ? FileToStringList(arquivo) : QStringList());
    // Runs with the lock held, and the mutex is not recursive: Escolhe must not call
    // ProximoAtendenteFila or NaVezDaCaixa, or the thread would block itself.
    const TVezCaixa vez = Escolhe(UltimoAtendente(valores));
    if (!vez.Mudou)
        return;
    valores.DefineValor(QStringLiteral("UltimoAtendente"), QString::number(vez.UltimoAtendente));
    // An attendant listed twice is counted twice.
    for (qint64 atendente : vez.Escolhidos)
        SomaNoDia(valores, atendente);
    GravaValores(arquivo, valores);
}
