#include "monitor/untDistribuicao.h"

#include "common/untFuncoesGerais.h"
#include "model/dbClientes.h"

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

    QString Valor(const QString& Nome) const {
        const int i = Indice(Nome);
        return i < 0 ? QString() : FLinhas.at(i).mid(Nome.size() + 1);
    }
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

} // namespace

QString ArquivoDistribuicao(qint64 IDCaixa) {
    return AddSlash(PathAppData()) + QStringLiteral("Controle/Cx") + QString::number(IDCaixa) +
           QStringLiteral(".cfg");
}

qint64 DefineAtendente(qint64 Cliente, const TSQLCaixas& Caixa, bool ContaDia) {
    auto cliente =
        TSQLClientes::CriaEPopula(QStringLiteral("ID=?"), {Cliente}, QStringLiteral("ID_AtendentePadrao"));
    if (cliente->fillOne() && cliente->ID_AtendentePadrao >= 1)
        return cliente->ID_AtendentePadrao;
    switch (Caixa.TipoDistribuicao) {
    case tdBalanceada:
    case tdFila:
        return ProximoAtendenteFila(Caixa.ID, ContaDia);
    case tdNenhuma:
        break;
    }
    return 0;
}

qint64 ProximoAtendenteFila(qint64 IDCaixa, bool ContaDia) {
    QMutexLocker trava(&TravaDistribuicao());
    const QString arquivo = ArquivoDistribuicao(IDCaixa);
    static const QString sql = QStringLiteral("select Usuarios.ID, RecebeCaixas from Usuarios inner join "
                                              "GruposAcesso on Usuarios.IDGrupo=GruposAcesso.ID "
                                              "where Usuarios.ID>? and Usuarios.EmPausa=0 and "
                                              "Usuarios.Inativo=0 and GruposAcesso.RecebeCaixas like ? "
                                              "order by Usuarios.ID limit 1");
    const QString padrao = QStringLiteral("%.") + QString::number(IDCaixa) + QStringLiteral(".%");

    // Duas voltas no máximo: a segunda começa do início depois de a vez ter dado a volta.
    for (int volta = 0; volta < 2; ++volta) {
        TValores valores(QFileInfo::exists(arquivo) ? FileToStringList(arquivo) : QStringList());
        bool ok = false;
        qint64 ultimo = valores.Valor(QStringLiteral("UltimoAtendente")).trimmed().toLongLong(&ok);
        if (!ok)
            ultimo = 0;

        auto resultado = ModuloDados().Dados().readOnlyQuery(sql, {ultimo, padrao});
        if (!resultado)
            throw std::runtime_error(
                ("Distribuição: " + ModuloDados().Dados().lastErrorText()).toStdString());
        if (resultado->rowCount() > 0) {
            const qint64 atendente = resultado->value(0, 0).toLongLong();
            valores.DefineValor(QStringLiteral("UltimoAtendente"), QString::number(atendente));
            if (ContaDia) {
                const QString chaveDia =
                    QDate::currentDate().toString(QStringLiteral("dd-MM-yyyy_")) + QString::number(atendente);
                valores.DefineValor(chaveDia, QString::number(valores.Valor(chaveDia).toLongLong() + 1));
            }
            GravaValores(arquivo, valores);
            return atendente;
        }
        if (ultimo == 0)
            return 0;
        valores.DefineValor(QStringLiteral("UltimoAtendente"), QStringLiteral("0"));
        GravaValores(arquivo, valores);
    }
    return 0;
}

void NaVezDaCaixa(qint64 IDCaixa, const std::function<TVezCaixa(qint64 Ultimo)>& Escolhe) {
    QMutexLocker trava(&TravaDistribuicao());
    const QString arquivo = ArquivoDistribuicao(IDCaixa);
    TValores valores(QFileInfo::exists(arquivo) ? FileToStringList(arquivo) : QStringList());
    bool ok = false;
    qint64 ultimo = valores.Valor(QStringLiteral("UltimoAtendente")).trimmed().toLongLong(&ok);
    if (!ok)
        ultimo = 0;
    const TVezCaixa vez = Escolhe(ultimo);
    if (!vez.Mudou)
        return;
    valores.DefineValor(QStringLiteral("UltimoAtendente"), QString::number(vez.UltimoAtendente));
    const QString dia = QDate::currentDate().toString(QStringLiteral("dd-MM-yyyy_"));
    for (qint64 atendente : vez.Escolhidos) {
        const QString chaveDia = dia + QString::number(atendente);
        valores.DefineValor(chaveDia, QString::number(valores.Valor(chaveDia).toLongLong() + 1));
    }
    GravaValores(arquivo, valores);
}
