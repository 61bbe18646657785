// untRapFunc001: as funções que o sistema acrescenta à linguagem de script dos relatórios
// (valores por extenso, variáveis temporárias, título e condições do relatório, consulta de um
// valor, arquivos).
//
// Cada renderização tem o seu TContextoRelatorio: os textos publicados pelo módulo de dados do
// relatório e as variáveis temporárias daquela renderização (duas renderizações ao mesmo tempo
// nunca se misturam). As funções ficam registradas no motor de relatórios enquanto o programa
// roda (RegistraFuncoesRelatorio na inicialização da unidade).
#pragma once

#include "platform/report/Engine.h"

#include <QString>
#include <QStringList>

#include <mutex>

namespace orm {
class Rest;
}

class TContextoRelatorio : public report::ScriptContext {
public:
    // Textos da renderização (módulo de dados do relatório).
    QString sNomeEmpresa;
    QString sRazaoEmpresa;
    QString sParametros_Descricao;
    QString sTitulo;
    // Banco para ExecSQL (nulo: ExecSQL devolve vazio); pasta do programa para PegaPathLogo
    // (vazia: PathExe()).
    orm::Rest* Dados = nullptr;
    QString sPastaPrograma;

    // Cada passada começa com as variáveis temporárias vazias.
    void startPass(int pass) override;

    void SetTempVar(const QString& VarName, const QString& Value);
    QString GetTempVar(const QString& VarName) const;
    QString GetTempVarPos(int Pos) const;

private:
    mutable std::mutex FTrava;
    QStringList FVariaveis; // linhas nome=valor
};

// Registra (e retira) as dezesseis funções no motor de relatórios.
void RegistraFuncoesRelatorio();
void RemoveFuncoesRelatorio();
// Nomes das funções, na ordem em que são registradas.
const QStringList& NomesFuncoesRelatorio();

// As rotinas por trás das funções, também usadas direto pelo código.
QString Extenso(const QString& S);
QString JustPPMemo(const QString& mCad, int mMax);
double VarToFloatDef(const QVariant& Valor);
double ValorToFloat(const QString& sValor); // lança std::invalid_argument num texto ilegível
